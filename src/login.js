// The sign-in window: the account step asks the host which sign-in method the account uses, then
// either the password step signs in through the host or the provider step sends the user to the
// identity provider in the system browser and polls the service for the outcome.
import { $, metaContent, setShown } from './shared/dom.js';
import { hostOffers, invoke, openInSystem, reasonOf, windowCall } from './shared/host.js';

const serviceBase = metaContent('quendal-service');

const POLL_INTERVAL_MS = 2000;
const MAX_POLLS = 150;
const CLOSE_AFTER_S = 7;

const state = {
  step: 'email', // 'email' | 'password' | 'social' | 'success'
  email: '',
  errors: { email: '', password: '', social: '' },
  checking: false,
  signingIn: false,
  // The provider button pressed while its sign-in runs in the browser, or null.
  ssoButton: null,
  countdown: CLOSE_AFTER_S,
};

const ssoButtons = Array.from(document.querySelectorAll('.btn-sso'));
const ssoLabel = (button) => button.querySelector('.sso-label') || button;
const ssoLabels = new Map(ssoButtons.map((button) => [button, ssoLabel(button).textContent]));

function renderError(id, text) {
  $(id).textContent = text;
  setShown($(id), text !== '');
}

function renderLoading(button, loading) {
  setShown(button.querySelector('.btn-text'), !loading);
  setShown(button.querySelector('.btn-loading'), loading);
}

function render() {
  setShown($('emailStep'), state.step === 'email');
  setShown($('passwordStep'), state.step === 'password');
  setShown($('socialStep'), state.step === 'social');
  setShown($('successPanel'), state.step === 'success');
  for (const footer of document.querySelectorAll('.footer-text')) setShown(footer, state.step !== 'success');
  $('step2User').textContent = state.email;
  $('step2UserSocial').textContent = state.email;
  renderError('errorMessage', state.errors.email);
  renderError('passwordError', state.errors.password);
  renderError('socialError', state.errors.social);
  $('continueBtn').disabled = state.checking;
  renderLoading($('continueBtn'), state.checking);
  $('loginBtn').disabled = state.signingIn || state.ssoButton !== null;
  renderLoading($('loginBtn'), state.signingIn);
  for (const button of ssoButtons) {
    button.disabled = state.ssoButton !== null;
    ssoLabel(button).textContent = button === state.ssoButton ? 'Waiting for browser...' : ssoLabels.get(button);
  }
  $('successCountdown').textContent = String(state.countdown);
}

function update(changes) {
  Object.assign(state, changes);
  render();
}

const setError = (which, text) => update({ errors: { ...state.errors, [which]: text } });

// Invisible and control characters that paste along with an account or password.
const INVISIBLE = /[\u200B-\u200F\u202A-\u202E\u2060-\u2064\uFEFF\u00A0\u180E]/g;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001F\u007F]/g;

function sanitizeCredential(s) {
  return (s || '').replace(INVISIBLE, '').replace(CONTROL, '').trim();
}

async function continueWithEmail() {
  const email = sanitizeCredential($('userId').value);
  if (!email) {
    setError('email', 'Please enter your email or User ID.');
    return;
  }
  update({ email, errors: { ...state.errors, email: '' }, checking: true });
  let social = false;
  try {
    const answer = await invoke('quendal_check_auth', { email });
    social = Boolean(answer && answer.social_signin);
  } catch {
    // An account the service cannot place signs in with its password.
  }
  update({ checking: false, step: social ? 'social' : 'password' });
  if (!social) $('password').focus();
}

function resetToEmailStep(event) {
  event.preventDefault();
  update({ step: 'email', errors: { email: '', password: '', social: '' } });
  $('password').value = '';
  $('userId').focus();
}

function showSuccessPanel() {
  // Two completions (a password and a provider sign-in racing) show one panel and one countdown.
  if (state.step === 'success') return;
  update({ step: 'success' });
  const timer = setInterval(() => {
    const remaining = state.countdown - 1;
    update({ countdown: Math.max(remaining, 0) });
    if (remaining <= 0) {
      clearInterval(timer);
      windowCall('close').catch(() => {});
    }
  }, 1000);
}

async function signInWithPassword(event) {
  event.preventDefault();
  const password = sanitizeCredential($('password').value);
  if (!password) {
    setError('password', 'Please enter your password.');
    return;
  }
  update({ errors: { ...state.errors, password: '' }, signingIn: true });
  try {
    await invoke('quendal_login', { userId: state.email, password });
    update({ signingIn: false });
    showSuccessPanel();
  } catch (error) {
    update({
      signingIn: false,
      errors: { ...state.errors, password: reasonOf(error) || 'Login failed. Please try again.' },
    });
  }
}

function generateRequestId() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

const ssoFailed = (text) => update({ ssoButton: null, errors: { ...state.errors, social: text } });

// The session the service hands over, passed to the host under the names it takes.
function completeWith(session) {
  return invoke('quendal_oauth_complete', {
    sessionToken: session.session_token,
    userId: session.user_id,
    extension: session.extension,
    groupId: session.group_id,
    companyId: session.company_id,
    xsiBaseUrl: session.xsi_base_url,
    expiresAt: session.expires_at,
  });
}

async function startOAuthFlow(provider, button) {
  update({ ssoButton: button });
  const requestId = generateRequestId();
  const providerAddress = serviceBase + 'oauth/' + provider + '?request_id=' + requestId;
  const statusAddress = serviceBase + 'oauth/status/' + requestId;

  try {
    await openInSystem(providerAddress);
  } catch {
    ssoFailed('Could not open the browser. Please try again.');
    return;
  }

  let polls = 0;
  // Ticks do not wait for each other: once one of them has reached an end, the answers of the
  // others still under way are dropped, so that a sign-in completes once.
  let stopped = false;
  const stop = () => {
    stopped = true;
    clearInterval(timer);
  };
  const timer = setInterval(async () => {
    if (stopped) return;
    polls += 1;
    if (polls > MAX_POLLS) {
      stop();
      ssoFailed('Sign-in timed out. Please try again.');
      return;
    }
    try {
      const response = await fetch(statusAddress);
      if (stopped || !response.ok) return;
      const reply = await response.json();
      if (stopped || !reply || reply.status === 'pending') return;
      stop();
      if (reply.status === 'failed') {
        ssoFailed(reply.message ? String(reply.message) : 'Sign-in failed. Please try again.');
        return;
      }
      if (reply.status === 'completed' && reply.session && typeof reply.session === 'object') {
        try {
          await completeWith(reply.session);
        } catch (error) {
          // The polling has stopped: the user must see why and be able to try again.
          ssoFailed(reasonOf(error) || 'Sign-in failed. Please try again.');
          return;
        }
        showSuccessPanel();
      }
    } catch {
      // The next tick tries again while the timer runs.
    }
  }, POLL_INTERVAL_MS);
}

$('continueBtn').addEventListener('click', continueWithEmail);
$('userId').addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    $('continueBtn').click();
  }
});
$('passwordStep').addEventListener('submit', signInWithPassword);
$('backToEmail').addEventListener('click', resetToEmailStep);
$('backToEmailSocial').addEventListener('click', resetToEmailStep);
$('googleSsoBtn').addEventListener('click', (event) => startOAuthFlow('google', event.currentTarget));
$('microsoftSsoBtn').addEventListener('click', (event) => startOAuthFlow('microsoft', event.currentTarget));

// Without the host the link stays an ordinary link.
if (hostOffers('invoke')) {
  $('healthCheckLink').addEventListener('click', (event) => {
    event.preventDefault();
    invoke('open_diagnostics_window').catch((error) => console.error('open diagnostics failed:', error));
  });
}

render();
$('userId').focus();
