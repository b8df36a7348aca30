// In the default look, where the desktop asks for more contrast (`prefers-contrast: more`) and where
// it forces its own colours (`forced-colors: active`), every text of the pages reaches the contrast
// axe-core asks for.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { seriousAxeViolations } from './accessibility.mjs';
import { openPage, useBrowser } from './harness.mjs';
import { report } from './diagnostics_page.mjs';
import { ANNA, FIELDS } from './search_page.mjs';
import { answersFor } from './settings_page.mjs';

const shared = useBrowser();

const json = (value) => ({ value: JSON.stringify(value) });

// A report that shows every kind of row: a blocked host, a warning, the wedge banner.
function troubledReport() {
  const r = report();
  r.runtime.app_uptime_seconds = 500;
  r.recent_state.stream.frames_received_since_connect = 0;
  r.recent_state.stream.stream_uptime_seconds = 0;
  r.recent_state.stream_errors_last_10_min = 1;
  r.identity.xsi_canonical_match = false;
  r.network.push({ label: 'blocked.test', status: 'fail', error: 'timed out' });
  return r;
}

// Each page in the states that show its secondary texts.
const SCREENS = [
  ['the about box', '/about.html', { 'app.getVersion': { value: '1.2.3' } }, async () => {}],
  ['the sign-in page with an error', '/login.html', {}, (page) => page.click('#continueBtn')],
  [
    'the settings screen after a save',
    '/settings.html',
    answersFor(),
    async (page) => {
      await page.waitForFunction(() => document.getElementById('defaultDevice').options.length > 1);
      await page.click('#saveBtn');
      await page.waitForSelector('#savedMsg:not(.hidden)');
    },
  ],
  [
    'the lookup with a contact',
    '/search.html',
    { 'invoke:search_contacts': json({ contacts: [ANNA] }) },
    async (page) => {
      await page.fill('#searchInput', 'anna');
      await page.press('#searchInput', 'Enter');
      await page.waitForSelector('.card');
    },
  ],
  [
    'the lookup with no match',
    '/search.html',
    { 'invoke:search_contacts': json({ contacts: [], default_links: [{ name: 'CRM', url: 'https://crm.test/' }] }) },
    async (page) => {
      await page.fill('#searchInput', 'nobody');
      await page.press('#searchInput', 'Enter');
      await page.waitForSelector('.add-query-btn');
    },
  ],
  [
    "the lookup's form with a message",
    '/search.html',
    { 'invoke:get_integration_fields': json({ fields: FIELDS }) },
    async (page) => {
      await page.click('#addContactBtn');
      await page.waitForSelector('.form-input');
      await page.click('#formSaveBtn');
      await page.waitForFunction(() => document.getElementById('formMsg').textContent !== '');
    },
  ],
  [
    'the health check with problems',
    '/diagnostics.html',
    { 'invoke:run_health_check': json(troubledReport()), 'invoke:test_popup': { value: 'Test popup shown' } },
    async (page) => {
      await page.click('#runBtn');
      await page.waitForSelector('#wedgeBanner .wedge');
      await page.click('#testPopupBtn');
      await page.waitForFunction(() => document.getElementById('probeResult').textContent.startsWith('✓'));
    },
  ],
];

for (const [mode, media] of [
  ['default look', { contrast: 'no-preference', forcedColors: 'none' }],
  ['more contrast', { contrast: 'more' }],
  ['forced colours', { forcedColors: 'active' }],
]) {
  for (const [name, path, answers, reach] of SCREENS) {
    test(`${mode}: ${name} has no serious accessibility finding`, async () => {
      const opened = await openPage(shared.browser, shared.servers[0], path, {
        stub: { answers },
        viewport: { width: 620, height: 720 },
      });
      try {
        const { page } = opened;
        await page.emulateMedia(media);
        await page.waitForLoadState('networkidle');
        await reach(page);
        assert.deepEqual(await seriousAxeViolations(page), []);
      } finally {
        await opened.close();
      }
    });
  }
}
