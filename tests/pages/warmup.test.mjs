import assert from 'node:assert/strict';
import { test } from 'node:test';

import { NO_PROBLEMS, openPage, problemsOf, useBrowser } from './harness.mjs';

const shared = useBrowser();

test('the warm-up page makes no request and runs no script', async () => {
  const [server] = shared.servers;
  const context = await shared.browser.newContext({ viewport: { width: 1, height: 1 } });
  try {
    const page = await context.newPage();
    // The debugger sees every script the page compiles, whatever starts it.
    const cdp = await context.newCDPSession(page);
    const scripts = [];
    cdp.on('Debugger.scriptParsed', (event) => scripts.push(event.url));
    await cdp.send('Debugger.enable');
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    const errors = [];
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    const before = server.requests.length;

    await page.goto(server.origin + '/warmup.html', { waitUntil: 'load' });
    await page.waitForLoadState('networkidle');

    assert.deepEqual(requests, [server.origin + '/warmup.html']);
    assert.deepEqual(server.requests.slice(before), ['/warmup.html']);
    assert.deepEqual(
      scripts.filter((url) => url.startsWith(server.origin)),
      [],
    );
    assert.equal(await page.title(), 'Quendal warmup');
    assert.equal(await page.evaluate(() => document.body.innerHTML.trim()), '');
    assert.equal(await page.evaluate(() => document.scripts.length + document.styleSheets.length), 0);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the warm-up page loads with the bridge present and no policy violation', async () => {
  const opened = await openPage(shared.browser, shared.servers[0], '/warmup.html', {
    viewport: { width: 1, height: 1 },
  });
  try {
    assert.deepEqual(await opened.calls(), []);
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});
