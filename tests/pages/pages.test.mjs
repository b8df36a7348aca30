import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  FIXTURES,
  FRONT_END,
  NO_PROBLEMS,
  SETTINGS,
  frontEndFiles,
  openPage,
  problemsOf,
  useBrowser,
} from './harness.mjs';

const shared = useBrowser(FRONT_END, FIXTURES);
const openFrontEnd = (path, options) => openPage(shared.browser, shared.servers[0], path, options);
const openFixture = (path) => openPage(shared.browser, shared.servers[1], path);

const pages = frontEndFiles().filter((path) => path.endsWith('.html'));

test('the front end has its pages', () => {
  for (const page of ['/about.html', '/dial.html', '/login.html', '/popup.html', '/search.html', '/warmup.html'])
    assert.ok(pages.includes(page), page);
});

for (const path of pages) {
  test(`${path} loads with no policy violation or error`, async () => {
    const opened = await openFrontEnd(path, { stub: { answers: { 'app.getVersion': { value: '1.2.3' } } } });
    try {
      await opened.page.waitForLoadState('networkidle');
      assert.deepEqual(await problemsOf(opened, { allowedOutside: [SETTINGS.font_css_host] }), NO_PROBLEMS);
    } finally {
      await opened.close();
    }
  });
}

test('every image can be fetched from a page, including the ones no page shows', async () => {
  const opened = await openFrontEnd('/popup.html');
  try {
    const images = frontEndFiles().filter((path) => path.startsWith('/assets/'));
    assert.ok(images.length >= 3);
    const answers = await opened.page.evaluate(async (paths) => {
      const out = [];
      for (const path of paths) {
        const response = await fetch(path);
        out.push([path, response.status, response.headers.get('content-type')]);
      }
      return out;
    }, images);
    for (const [path, status, type] of answers) {
      assert.equal(status, 200, path);
      assert.equal(type, path.endsWith('.png') ? 'image/png' : 'image/svg+xml', path);
    }
    assert.deepEqual(await problemsOf(opened, { allowedOutside: [SETTINGS.font_css_host] }), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});

// The checks above would pass on a harness that sees nothing: these show that it does.
test('an inline script and a style attribute are refused and reported', async () => {
  const opened = await openFixture('/inline.html');
  try {
    const { page } = opened;
    await page.waitForFunction(() => window.__quendalStub.violations.length >= 2);
    const directives = (await opened.violations()).map((v) => v.directive).sort();
    assert.deepEqual(directives, ['script-src-elem', 'style-src-attr']);
    assert.notEqual(await page.title(), 'ran');
    assert.equal(await page.$eval('#styled', (p) => getComputedStyle(p).color), 'rgb(0, 0, 0)');
    assert.ok(opened.problems.consoleErrors.length >= 2);
  } finally {
    await opened.close();
  }
});

test('an inline style element applies through the response nonce', async () => {
  const opened = await openFixture('/styled.html');
  try {
    assert.equal(await opened.page.$eval('#styled', (p) => getComputedStyle(p).color), 'rgb(1, 2, 3)');
    assert.deepEqual(await problemsOf(opened), NO_PROBLEMS);
  } finally {
    await opened.close();
  }
});
