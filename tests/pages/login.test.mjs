import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS, SETTINGS, openPage, problemsOf, useBrowser } from './harness.mjs';

const shared = useBrowser();
const fontHost = { allowedOutside: [SETTINGS.font_css_host, new URL(SETTINGS.service_origin).hostname] };

const open = (answers, statusReplies = null) =>
  openPage(shared.browser, shared.servers[0], '/login.html', {
    stub: { answers },
    viewport: { width: 420, height: 620 },
    beforeGoto: async (page) => {
      // Paused: a clock that also flows with real time lets a slow run fire one tick more than the
      // test counts.
      await page.clock.install({ time: 0 });
      await page.clock.pauseAt(1000);
      if (statusReplies) await routeStatus(page, statusReplies);
    },
  });

// The service's status address answers from `replies` in turn (the last one repeats), cross-origin
// as the real service does. A reply {delay} is held back that many real milliseconds.
async function routeStatus(page, replies) {
  const state = { count: 0 };
  await page.route(`${SETTINGS.service_origin}/v1/quendal/oauth/status/**`, async (route) => {
    const reply = replies[Math.min(state.count, replies.length - 1)];
    state.count += 1;
    if (reply.delay) await new Promise((resolve) => setTimeout(resolve, reply.delay));
    await route.fulfill({
      status: reply.status || 200,
      headers: { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' },
      body: JSON.stringify(reply.body),
    });
  });
  page.statusRequests = state;
}

// Waits (in real time, the page's clock being fake) until `fn` holds in the page.
async function until(page, fn, arg) {
  for (let i = 0; i < 200; i += 1) {
    if (await page.evaluate(fn, arg)) return;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.fail(`condition never held: ${fn}`);
}

const visible = (page, id) => page.evaluate((i) => !document.getElementById(i).classList.contains('hidden'), id);
const invoked = async (opened, command) =>
  (await opened.calls()).filter((c) => c.method === 'invoke' && c.args[0] === command).map((c) => c.args[1]);

const SESSION = {
  session_token: 'o-tok',
  user_id: 'carol@example.com',
  extension: '401',
  group_id: 'g',
  company_id: 3,
  xsi_base_url: 'https://xsi',
  expires_at: '2031',
};

test('the password step signs in with the cleaned account and password and counts down to closing', async () => {
  const opened = await open({ invoke: { value: { social_signin: false } } });
  try {
    const { page } = opened;
    assert.equal(await page.title(), 'Quendal - Login');
    await page.fill('#userId', '  \u200Bdave@example.com ');
    await page.press('#userId', 'Enter');
    await until(page, () => !document.getElementById('passwordStep').classList.contains('hidden'));
    assert.equal(await page.textContent('#step2User'), 'dave@example.com');
    assert.deepEqual(await invoked(opened, 'quendal_check_auth'), [{ email: 'dave@example.com' }]);

    await page.fill('#password', ' se\u200Ccret\u0007 ');
    await page.press('#password', 'Enter');
    await until(page, () => !document.getElementById('successPanel').classList.contains('hidden'));
    assert.deepEqual(await invoked(opened, 'quendal_login'), [{ userId: 'dave@example.com', password: 'secret' }]);
    assert.equal(await visible(page, 'passwordStep'), false);

    const readings = [];
    for (let i = 0; i < 7; i += 1) {
      await page.clock.runFor(1000);
      readings.push(await page.textContent('#successCountdown'));
    }
    assert.deepEqual(readings, ['6', '5', '4', '3', '2', '1', '0']);
    const closes = (await opened.calls()).filter((c) => c.method === 'window.close');
    assert.equal(closes.length, 1);
    assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

test('an empty account and a refused sign-in show their texts', async () => {
  const opened = await open({ invoke: { error: 'Wrong e-mail or password.' } });
  try {
    const { page } = opened;
    await page.fill('#userId', ' \u200B ');
    await page.click('#continueBtn');
    assert.equal(await page.textContent('#errorMessage'), 'Please enter your email or User ID.');
    assert.equal(await visible(page, 'errorMessage'), true);

    // The method check fails too: the password step follows, without a message.
    await page.fill('#userId', 'erin');
    await page.click('#continueBtn');
    await until(page, () => !document.getElementById('passwordStep').classList.contains('hidden'));
    assert.equal(await visible(page, 'errorMessage'), false);
    await page.fill('#password', 'pw');
    await page.click('#loginBtn');
    await until(page, () => document.getElementById('passwordError').textContent !== '');
    assert.equal(await page.textContent('#passwordError'), 'Wrong e-mail or password.');
    assert.equal(await page.inputValue('#password'), 'pw');
    assert.equal(await page.isDisabled('#loginBtn'), false);
  } finally {
    await opened.close();
  }
});

async function toProviderStep(opened) {
  const { page } = opened;
  await page.fill('#userId', 'carol@example.com');
  await page.click('#continueBtn');
  await until(page, () => !document.getElementById('socialStep').classList.contains('hidden'));
}

// The stub answers every invoke the same: a truthy social_signin leads to the provider step.
const providerAnswers = { invoke: { value: { social_signin: true } } };

test('a provider sign-in opens the browser, polls the service and completes once', async () => {
  const opened = await open(providerAnswers, [
    { body: { status: 'pending' } },
    { body: { status: 'completed', session: SESSION } },
  ]);
  try {
    const { page } = opened;
    await toProviderStep(opened);
    assert.equal(await page.textContent('#step2UserSocial'), 'carol@example.com');
    await page.click('#googleSsoBtn');
    await until(page, () => document.getElementById('googleSsoBtn').textContent.includes('Waiting for browser...'));
    const opens = (await opened.calls()).filter((c) => c.method === 'shell.open');
    assert.equal(opens.length, 1);
    assert.match(opens[0].args[0], /^https:\/\/service\.test\/v1\/quendal\/oauth\/google\?request_id=[0-9a-f]{32}$/);
    assert.equal(await page.isDisabled('#microsoftSsoBtn'), true);

    await page.clock.runFor(2000);
    await until(page, () => true);
    await page.clock.runFor(2000);
    await until(page, () => !document.getElementById('successPanel').classList.contains('hidden'));
    assert.deepEqual(await invoked(opened, 'quendal_oauth_complete'), [
      {
        sessionToken: 'o-tok',
        userId: 'carol@example.com',
        extension: '401',
        groupId: 'g',
        companyId: 3,
        xsiBaseUrl: 'https://xsi',
        expiresAt: '2031',
      },
    ]);
  } finally {
    await opened.close();
  }
});

test('a slow status answer overlapping the next tick completes the sign-in once', async () => {
  const completed = { body: { status: 'completed', session: SESSION } };
  const opened = await open(providerAnswers, [{ ...completed, delay: 700 }, completed]);
  try {
    const { page } = opened;
    await toProviderStep(opened);
    await page.click('#microsoftSsoBtn');
    await page.clock.runFor(2000);
    await page.clock.runFor(2000);
    await until(page, () => !document.getElementById('successPanel').classList.contains('hidden'));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal((await invoked(opened, 'quendal_oauth_complete')).length, 1);
  } finally {
    await opened.close();
  }
});

test('a failed provider sign-in shows its message and frees the buttons', async () => {
  const opened = await open(providerAnswers, [{ body: { status: 'failed', message: 'Account not linked.' } }]);
  try {
    const { page } = opened;
    await toProviderStep(opened);
    await page.click('#googleSsoBtn');
    await page.clock.runFor(2000);
    await until(page, () => document.getElementById('socialError').textContent !== '');
    assert.equal(await page.textContent('#socialError'), 'Account not linked.');
    assert.equal(await page.isDisabled('#googleSsoBtn'), false);
    assert.match(await page.textContent('#googleSsoBtn'), /Sign in with Google/);
    assert.equal((await invoked(opened, 'quendal_oauth_complete')).length, 0);
  } finally {
    await opened.close();
  }
});

// Completing the session in the host can fail after the service said "completed": the polling has
// stopped, so the page must say why and let the user try again.
for (const [name, error, shown] of [
  ["the host's text", 'Incomplete session data from OAuth sign-in.', 'Incomplete session data from OAuth sign-in.'],
  ['a stock text when the host gives none', '', 'Sign-in failed. Please try again.'],
]) {
  test(`a refused sign-in completion shows ${name} and frees the buttons`, async () => {
    const answers = { ...providerAnswers, 'invoke:quendal_oauth_complete': { error } };
    const opened = await open(answers, [{ body: { status: 'completed', session: SESSION } }]);
    try {
      const { page } = opened;
      await toProviderStep(opened);
      await page.click('#googleSsoBtn');
      await page.clock.runFor(2000);
      await until(page, () => document.getElementById('socialError').textContent !== '');
      assert.equal(await page.textContent('#socialError'), shown);
      assert.equal(await visible(page, 'successPanel'), false);
      assert.equal(await page.isDisabled('#googleSsoBtn'), false);
      assert.equal(await page.isDisabled('#microsoftSsoBtn'), false);
      assert.match(await page.textContent('#googleSsoBtn'), /Sign in with Google/);
      assert.equal((await invoked(opened, 'quendal_oauth_complete')).length, 1);
    } finally {
      await opened.close();
    }
  });
}

test('150 pending answers end with the time-out text', async () => {
  const opened = await open(providerAnswers, [{ body: { status: 'pending' } }]);
  try {
    const { page } = opened;
    await toProviderStep(opened);
    await page.click('#googleSsoBtn');
    for (let i = 0; i < 150; i += 1) await page.clock.runFor(2000);
    assert.equal(await visible(page, 'socialError'), false);
    await page.clock.runFor(2000);
    await until(page, () => document.getElementById('socialError').textContent !== '');
    assert.equal(await page.textContent('#socialError'), 'Sign-in timed out. Please try again.');
    assert.equal(await page.isDisabled('#googleSsoBtn'), false);
    assert.ok(page.statusRequests.count <= 150);
  } finally {
    await opened.close();
  }
});

test('a refused browser shows its text', async () => {
  const opened = await open({ invoke: { value: { social_signin: true } }, 'shell.open': { error: 'no browser' } });
  try {
    const { page } = opened;
    await toProviderStep(opened);
    await page.click('#googleSsoBtn');
    await until(page, () => document.getElementById('socialError').textContent !== '');
    assert.equal(await page.textContent('#socialError'), 'Could not open the browser. Please try again.');
    assert.equal(await page.isDisabled('#googleSsoBtn'), false);
  } finally {
    await opened.close();
  }
});

test('the health-check link opens the diagnostics window', async () => {
  const opened = await open({ invoke: { value: null } });
  try {
    const { page } = opened;
    await page.click('#healthCheckLink');
    await until(page, () => window.__quendalStub.calls.some((c) => c.args[0] === 'open_diagnostics_window'));
  } finally {
    await opened.close();
  }
});
