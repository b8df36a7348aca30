'use strict';

// The sign-in window: the account step asks the host which sign-in method the account uses, then
// either the password step signs in through the host or the provider step sends the user to the
// identity provider in the system browser and polls the service for the outcome.
(function () {
  const $ = (id) => document.getElementById(id);
  const serviceMeta = document.querySelector('meta[name="quendal-service"]');
  const serviceBase = serviceMeta ? serviceMeta.content : '';

  let currentEmail = '';

  function bridge() {
    return window.quendal;
  }

  function invoke(command, args = {}) {
    const b = bridge();
    if (!b || typeof b.invoke !== 'function') return Promise.reject('host bridge unavailable');
    try {
      return Promise.resolve(b.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // Invisible and control characters that paste along with an account or password.
  const INVISIBLE = /[\u200B-\u200F\u202A-\u202E\u2060-\u2064\uFEFF\u00A0\u180E]/g;
  // eslint-disable-next-line no-control-regex
  const CONTROL = /[\u0000-\u001F\u007F]/g;

  function sanitizeCredential(s) {
    return (s || '').replace(INVISIBLE, '').replace(CONTROL, '').trim();
  }

  function showError(box, text) {
    if (!box) return;
    box.textContent = text;
    box.classList.remove('hidden');
  }

  function hideError(box) {
    if (!box) return;
    box.textContent = '';
    box.classList.add('hidden');
  }

  function setBtnLoading(button, loading) {
    if (!button) return;
    button.disabled = loading;
    const text = button.querySelector('.btn-text');
    const spinner = button.querySelector('.btn-loading');
    if (text) text.classList.toggle('hidden', loading);
    if (spinner) spinner.classList.toggle('hidden', !loading);
  }

  const emailStep = $('emailStep');
  const passwordStep = $('passwordStep');
  const socialStep = $('socialStep');
  const errorMessage = $('errorMessage');
  const passwordError = $('passwordError');
  const socialError = $('socialError');
  const continueBtn = $('continueBtn');
  const loginBtn = $('loginBtn');

  function showPasswordStep(email) {
    emailStep.classList.add('hidden');
    socialStep.classList.add('hidden');
    passwordStep.classList.remove('hidden');
    $('step2User').textContent = email;
    $('password').focus();
  }

  function showSocialStep(email) {
    emailStep.classList.add('hidden');
    passwordStep.classList.add('hidden');
    socialStep.classList.remove('hidden');
    $('step2UserSocial').textContent = email;
  }

  function resetToEmailStep(event) {
    if (event) event.preventDefault();
    passwordStep.classList.add('hidden');
    socialStep.classList.add('hidden');
    emailStep.classList.remove('hidden');
    hideError(errorMessage);
    hideError(passwordError);
    hideError(socialError);
    $('password').value = '';
    $('userId').focus();
  }

  let successShown = false;

  function showSuccessPanel() {
    // Two completions (a password and a provider sign-in racing) show one panel and one countdown.
    if (successShown) return;
    successShown = true;
    emailStep.classList.add('hidden');
    passwordStep.classList.add('hidden');
    socialStep.classList.add('hidden');
    for (const footer of document.querySelectorAll('.footer-text')) footer.classList.add('hidden');
    $('successPanel').classList.remove('hidden');
    let remaining = 7;
    const countdown = $('successCountdown');
    const timer = setInterval(() => {
      remaining -= 1;
      countdown.textContent = String(Math.max(remaining, 0));
      if (remaining <= 0) {
        clearInterval(timer);
        const b = bridge();
        try {
          Promise.resolve(b && b.window && b.window.close()).catch(() => {});
        } catch (_) {
          // The window stays; nothing else to do.
        }
      }
    }, 1000);
  }

  async function continueWithEmail() {
    const email = sanitizeCredential($('userId').value);
    if (!email) {
      showError(errorMessage, 'Please enter your email or User ID.');
      return;
    }
    currentEmail = email;
    hideError(errorMessage);
    setBtnLoading(continueBtn, true);
    let social = false;
    try {
      const answer = await invoke('quendal_check_auth', { email });
      social = Boolean(answer && answer.social_signin);
    } catch (_) {
      social = false;
    }
    setBtnLoading(continueBtn, false);
    if (social) showSocialStep(email);
    else showPasswordStep(email);
  }

  async function signInWithPassword(event) {
    event.preventDefault();
    const password = sanitizeCredential($('password').value);
    if (!password) {
      showError(passwordError, 'Please enter your password.');
      return;
    }
    hideError(passwordError);
    setBtnLoading(loginBtn, true);
    try {
      await invoke('quendal_login', { userId: currentEmail, password });
      showSuccessPanel();
    } catch (error) {
      const text =
        typeof error === 'string' ? error : error && error.message ? error.message : 'Login failed. Please try again.';
      showError(passwordError, text);
    } finally {
      setBtnLoading(loginBtn, false);
    }
  }

  function generateRequestId() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  let pressedButton = null;
  let pressedLabel = '';

  function ssoLabel(button) {
    return button.querySelector('.sso-label') || button;
  }

  function resetSsoButtons() {
    for (const button of document.querySelectorAll('.btn-sso')) button.disabled = false;
    loginBtn.disabled = false;
    if (pressedButton) ssoLabel(pressedButton).textContent = pressedLabel;
  }

  async function startOAuthFlow(provider, button) {
    const POLL_INTERVAL = 2000;
    const MAX_POLLS = 150;
    for (const b of document.querySelectorAll('.btn-sso')) b.disabled = true;
    loginBtn.disabled = true;
    pressedButton = button;
    pressedLabel = ssoLabel(button).textContent;
    ssoLabel(button).textContent = 'Waiting for browser...';

    const requestId = generateRequestId();
    const providerAddress = serviceBase + 'oauth/' + provider + '?request_id=' + requestId;
    const statusAddress = serviceBase + 'oauth/status/' + requestId;

    try {
      const b = bridge();
      if (!b || !b.shell || typeof b.shell.open !== 'function') throw new Error('host shell unavailable');
      await b.shell.open(providerAddress);
    } catch (_) {
      showError(socialError, 'Could not open the browser. Please try again.');
      resetSsoButtons();
      return;
    }

    let polls = 0;
    // Ticks do not wait for each other: once one of them has reached an end, the answers of the
    // others still under way are dropped, so that a sign-in completes once.
    let stopped = false;
    const timer = setInterval(async () => {
      if (stopped) return;
      polls += 1;
      if (polls > MAX_POLLS) {
        stopped = true;
        clearInterval(timer);
        showError(socialError, 'Sign-in timed out. Please try again.');
        resetSsoButtons();
        return;
      }
      try {
        const response = await fetch(statusAddress);
        if (stopped || !response.ok) return;
        const reply = await response.json();
        if (stopped || !reply || reply.status === 'pending') return;
        stopped = true;
        clearInterval(timer);
        if (reply.status === 'failed') {
          showError(socialError, reply.message ? String(reply.message) : 'Sign-in failed. Please try again.');
          resetSsoButtons();
          return;
        }
        if (reply.status === 'completed' && reply.session && typeof reply.session === 'object') {
          const s = reply.session;
          try {
            await invoke('quendal_oauth_complete', {
              sessionToken: s.session_token,
              userId: s.user_id,
              extension: s.extension,
              groupId: s.group_id,
              companyId: s.company_id,
              xsiBaseUrl: s.xsi_base_url,
              expiresAt: s.expires_at,
            });
          } catch (error) {
            // The polling has stopped: the user must see why and be able to try again.
            const text = error == null ? '' : String(error && error.message ? error.message : error);
            showError(socialError, text || 'Sign-in failed. Please try again.');
            resetSsoButtons();
            return;
          }
          showSuccessPanel();
        }
      } catch (_) {
        // The next tick tries again while the timer runs.
      }
    }, POLL_INTERVAL);
  }

  continueBtn.addEventListener('click', continueWithEmail);
  $('userId').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      continueBtn.click();
    }
  });
  passwordStep.addEventListener('submit', signInWithPassword);
  $('backToEmail').addEventListener('click', resetToEmailStep);
  $('backToEmailSocial').addEventListener('click', resetToEmailStep);
  $('googleSsoBtn').addEventListener('click', (event) => startOAuthFlow('google', event.currentTarget));
  $('microsoftSsoBtn').addEventListener('click', (event) => startOAuthFlow('microsoft', event.currentTarget));

  const healthLink = $('healthCheckLink');
  const b = bridge();
  if (b && typeof b.invoke === 'function') {
    healthLink.addEventListener('click', (event) => {
      event.preventDefault();
      invoke('open_diagnostics_window').catch((error) => console.error('open diagnostics failed:', error));
    });
  }

  $('userId').focus();
})();
