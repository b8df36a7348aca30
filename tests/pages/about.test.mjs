import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS, SETTINGS, openPage, problemsOf, useBrowser } from './harness.mjs';

const shared = useBrowser();
const open = (stub) => openPage(shared.browser, shared.servers[0], '/about.html', { stub });

// Resolves after the page has run every reaction to its already settled promises.
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

const fontHost = { allowedOutside: [SETTINGS.font_css_host] };

test('the about page shows the version read through the bridge', async () => {
  const opened = await open({ answers: { 'app.getVersion': { value: '9.8.7' } } });
  try {
    const { page } = opened;
    await page.waitForFunction(() => document.getElementById('version').textContent !== 'Version —');
    assert.equal(await page.textContent('#version'), 'Version 9.8.7');
    assert.equal(await page.title(), 'About Halverin Quendal');
    assert.equal(await page.textContent('h1'), 'Halverin Quendal');
    assert.equal(await page.textContent('h1 .accent'), 'dal');
    assert.equal(
      await page.innerText('.desc'),
      'Know who is calling before you pick up.\nCalls, contacts and settings, on your desk.',
    );
    assert.equal(await page.textContent('#siteLink'), SETTINGS.maker_site_host);
    assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    // The web fonts come from the font host the policy allows.
    assert.ok(opened.problems.outsideRequests.some((href) => new URL(href).hostname === SETTINGS.font_css_host));
  } finally {
    await opened.close();
  }
});

for (const [name, stub] of [
  ['a refused version query', { answers: { 'app.getVersion': { error: 'not allowed' } } }],
  ['an empty version', { answers: { 'app.getVersion': { value: '' } } }],
  ['a page without the bridge', { noBridge: true }],
]) {
  test(`${name} leaves the version placeholder`, async () => {
    const opened = await open(stub);
    try {
      const { page } = opened;
      if (!stub.noBridge)
        await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'app.getVersion'));
      await settle(page);
      assert.equal(await page.textContent('#version'), 'Version —');
      assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });
}

test('the site link opens the maker site through the shell and does not navigate', async () => {
  const opened = await open({ answers: { 'app.getVersion': { value: '9.8.7' } } });
  try {
    const { page } = opened;
    const before = page.url();
    const server = shared.servers[0];
    const documentsBefore = server.requests.length;
    await page.click('#siteLink');
    await page.waitForFunction(() => window.__quendalStub.calls.some((c) => c.method === 'shell.open'));
    await settle(page);
    assert.equal(page.url(), before);
    const opens = (await opened.calls()).filter((c) => c.method === 'shell.open');
    assert.deepEqual(opens, [{ method: 'shell.open', args: [`https://${SETTINGS.maker_site_host}/`] }]);
    assert.equal(server.requests.length, documentsBefore);
    assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

for (const [name, stub] of [
  ['without the shell facility', { omit: ['shell'] }],
  ['when the shell refuses', { answers: { 'shell.open': { error: 'not allowed' } } }],
]) {
  test(`the site link ${name} stays inert`, async () => {
    const opened = await open(stub);
    try {
      const { page } = opened;
      const before = page.url();
      await page.click('#siteLink');
      await settle(page);
      await settle(page);
      assert.equal(page.url(), before);
      assert.deepEqual(await problemsOf(opened, fontHost), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });
}
