// The contact-lookup page against the stubbed bridge, shared by the search_*.test.mjs files. Each
// command answers from a queue of its own (`queue`), so one test can script a failure and then a
// success; what is not queued answers from the stub's fixed `answers`.
import { SETTINGS, openPage, useBrowser } from './harness.mjs';

export const fontHost = { allowedOutside: [SETTINGS.font_css_host] };

function installQueues() {
  const original = window.quendal.invoke;
  window.__queues = {};
  window.__held = [];
  window.quendal.invoke = (command, args = {}) => {
    const queue = window.__queues[command];
    if (!queue || queue.length === 0) return original(command, args);
    window.__quendalStub.calls.push({ method: 'invoke', args: [command, JSON.parse(JSON.stringify(args))] });
    const next = queue.shift();
    if (next.hold) return new Promise((resolve, reject) => window.__held.push({ command, resolve, reject }));
    return 'error' in next ? Promise.reject(next.error) : Promise.resolve(next.value);
  };
}

async function open(shared, answers = {}, path = '/search.html') {
  const opened = await openPage(shared.browser, shared.servers[0], path, {
    stub: { answers, label: 'search' },
    viewport: { width: 350, height: 440 },
    beforeGoto: (page) => page.addInitScript(installQueues),
  });
  const { page } = opened;
  await page.waitForFunction(() => window.__queues !== undefined && document.readyState === 'complete');
  return {
    ...opened,
    queue: (command, ...answers) =>
      page.evaluate(([c, a]) => (window.__queues[c] = (window.__queues[c] || []).concat(a)), [command, answers]),
    invokes: async (command) =>
      (await opened.calls()).filter((c) => c.method === 'invoke' && c.args[0] === command).map((c) => c.args[1]),
    shellOpens: async () => (await opened.calls()).filter((c) => c.method === 'shell.open').map((c) => c.args[0]),
    results: () => page.innerText('#resultsArea'),
    search: async (text) => {
      await page.fill('#searchInput', text);
      await page.press('#searchInput', 'Enter');
    },
  };
}

async function withLookup(shared, answers, body, path) {
  const lookup = await open(shared, answers, path);
  try {
    await body(lookup);
  } finally {
    await lookup.close();
  }
}

export const reply = (value) => ({ value: JSON.stringify(value) });

export const FIELDS = [
  { id: 1, name: 'Contact', display_name: 'Full name' },
  { id: 2, name: 'Phone', is_phone: true },
  { id: 3, name: 'Work Email' },
  { id: 4, name: 'Website' },
  { id: 5, name: 'Notes' },
  { id: 6, name: 'Salesforce', integration: { id: 'sf', display_name: 'Salesforce' } },
  { id: 7, name: 'Account', display_name: 'Account', integration: { id: 'hs', display_name: 'HubSpot' } },
];

export const ANNA = {
  id: 42,
  fields: [
    { name: 'Contact', value: 'Anna Berg' },
    { name: 'Company', value: 'Berg AB' },
    { name: 'Phone', value: '+46 70 123 45 67', is_phone: true },
    { name: 'Work Email', display_name: 'E-mail', value: 'anna@berg.test' },
    { name: 'Secret', value: 'hidden', show_in_fields: false },
    { name: 'Website', value: 'https://berg.test' },
    { name: 'Notes', value: 'fifth row' },
    { name: 'Zero', value: 0 },
  ],
  links: [
    { name: 'Salesforce', initials: 'SF', url: 'https://crm.test/c/42?a=1&b=2' },
    { name: 'Zendesk', url: '' },
  ],
};

// For a test file: its browser and server, and `withLookup(answers, body, path)` that opens the page
// (at `path`, "/search.html" unless given) with the stub's fixed `answers`, runs `body` with it and
// closes it.
export function useLookup() {
  const shared = useBrowser();
  return { shared, withLookup: (answers, body, path) => withLookup(shared, answers, body, path) };
}
