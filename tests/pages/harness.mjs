// Serves the pages of src/ the way the program does and opens them in Debian's chromium with a
// stubbed `window.quendal`, collecting every policy violation, console error and outside request.
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, sep } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const FRONT_END = join(here, '..', '..', 'src');
export const FIXTURES = join(here, 'fixtures');

export const STYLE_NONCE_PLACEHOLDER = '__QUENDAL_STYLE_NONCE__';

// The build settings the pages see in these tests.
export const SETTINGS = {
  service_base_url: 'https://service.test/v1/quendal/',
  service_origin: 'https://service.test',
  service_host: 'service.test',
  maker_site_host: 'maker.test',
  font_css_host: 'fonts-css.test',
  font_file_host: 'fonts-files.test',
  settings_portal_host: 'portal.test',
  known_xsi_host: 'xsi.test',
  release_store_host: 'releases.test',
  webview2_download_url: 'https://webview.test/download/',
  version: '9.8.7',
};

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// Every file below `root` as "/relative/path", in path order.
function listFiles(root, prefix = '') {
  const out = [];
  for (const name of readdirSync(join(root, prefix))) {
    if (name.startsWith('.')) continue;
    const relative = prefix + '/' + name;
    if (statSync(join(root, relative)).isDirectory()) out.push(...listFiles(root, relative));
    else out.push(relative);
  }
  return out.sort();
}

export function frontEndFiles() {
  return listFiles(FRONT_END);
}

// "'sha256-…'" of a script's text with CR LF turned to LF, as the build computes it.
export function scriptHashSource(text) {
  return "'sha256-" + createHash('sha256').update(text.replace(/\r\n/g, '\n'), 'utf8').digest('base64') + "'";
}

export function scriptHashSources(root = FRONT_END) {
  return listFiles(root)
    .filter((path) => path.endsWith('.js'))
    .map((path) => scriptHashSource(readFileSync(join(root, path), 'utf8')));
}

// The policy with the serving layer's additions, in the program's order of directives.
export function contentSecurityPolicy(settings, scriptHashes, nonce) {
  const scripts = scriptHashes.length ? ' ' + scriptHashes.join(' ') : '';
  return (
    `default-src 'self'; connect-src 'self' ${settings.service_origin} https://${settings.known_xsi_host}; ` +
    `style-src 'self' 'unsafe-inline' 'nonce-${nonce}' https://${settings.font_css_host}; ` +
    `font-src 'self' https://${settings.font_file_host}; img-src 'self' data: https:; script-src 'self'${scripts}; ` +
    `object-src 'none'; base-uri 'self'; form-action 'self'`
  );
}

// A page as the program answers it: the build's rewriting of inline style elements and line ends,
// then per response a fresh nonce, the settings, and the policy as the first child of <head>.
export function servePage(html, { settings = SETTINGS, scriptHashes = [], nonce }) {
  let page = html.replace(/\r\n/g, '\n');
  page = page.replace(/<style\b([^>]*)>/gi, (tag, attributes) => {
    const kept = attributes.replace(/\s+nonce\s*=\s*("[^"]*"|'[^']*'|[^\s>]*)/gi, '');
    return `<style${kept} nonce="${STYLE_NONCE_PLACEHOLDER}">`;
  });
  page = page.replaceAll(STYLE_NONCE_PLACEHOLDER, nonce);
  page = page.replace(/\{\{(\w+)\}\}/g, (token, name) => (name in settings ? settings[name] : token));
  const policy = contentSecurityPolicy(settings, scriptHashes, nonce).replace(/"/g, '&quot;');
  return page.replace(
    /<head\b[^>]*>/i,
    (head) => `${head}<meta http-equiv="Content-Security-Policy" content="${policy}">`,
  );
}

// A loopback server for the files below `root`; pages get the program's rewriting.
export async function startServer(root = FRONT_END, settings = SETTINGS) {
  const scriptHashes = scriptHashSources(root);
  const requests = [];
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    requests.push(url.pathname + url.search);
    const key = decodeURIComponent(url.pathname);
    const file = normalize(join(root, key));
    let body;
    try {
      if (!file.startsWith(root + sep) || statSync(file).isDirectory()) throw new Error('outside');
      body = readFileSync(file);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    const type = CONTENT_TYPES[extname(file)] ?? 'application/octet-stream';
    if (extname(file) === '.html') {
      const nonce = randomBytes(16).toString('base64');
      body = servePage(body.toString('utf8'), { settings, scriptHashes, nonce });
    }
    response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// For a test file: one browser and one server per folder in `roots`, started before its tests and
// closed after them. The returned object's `browser` and `servers` are filled in by then.
export function useBrowser(...roots) {
  const shared = { browser: null, servers: [] };
  before(async () => {
    for (const root of roots.length ? roots : [FRONT_END]) shared.servers.push(await startServer(root));
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    for (const server of shared.servers) await server.close();
  });
  return shared;
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUENDAL_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

// Installed before any page script runs: the page script interface of the program, each method
// recording its call and answering from `options.answers[method]` ({value} or {error}); an invoke
// answers from `options.answers['invoke:' + command]` first.
function installStub(options) {
  const calls = [];
  const listeners = new Map();
  const violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    violations.push({ directive: event.violatedDirective, blocked: event.blockedURI, sample: event.sample });
  });
  const answer = (method, args, key = method) => {
    calls.push({ method, args: JSON.parse(JSON.stringify(args)) });
    const answers = options.answers || {};
    const reply = key in answers ? answers[key] : answers[method];
    if (reply && 'error' in reply) return Promise.reject(reply.error);
    return Promise.resolve(reply ? reply.value : undefined);
  };
  const quendal = {
    invoke: (command, args = {}) => answer('invoke', [command, args], 'invoke:' + command),
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return answer('listen', [event]).then(() => () => listeners.get(event).delete(handler));
    },
    app: { getVersion: () => answer('app.getVersion', []) },
    shell: { open: (address) => answer('shell.open', [address]) },
    window: {
      label: options.label || 'test',
      close: () => answer('window.close', []),
      innerSize: () => answer('window.innerSize', []),
      outerPosition: () => answer('window.outerPosition', []),
      setSize: (size) => answer('window.setSize', [size]),
      setPosition: (position) => answer('window.setPosition', [position]),
      scaleFactor: () => answer('window.scaleFactor', []),
      currentMonitor: () => answer('window.currentMonitor', []),
      onMoved: (handler) => quendal.listen('window:moved', (event) => handler(event.payload)),
      startDragging: () => answer('window.startDragging', []),
      setFocusable: (focusable) => answer('window.setFocusable', [focusable]),
    },
  };
  for (const part of options.omit || []) delete quendal[part];
  window.__quendalStub = {
    calls,
    violations,
    emit: (event, payload) => {
      for (const handler of listeners.get(event) || []) handler({ event, payload });
    },
  };
  if (!options.noBridge) window.quendal = quendal;
}

// Opens `path` of `server` in a fresh browser context. `stub`: {answers, omit, noBridge, label};
// `beforeGoto(page)` runs just before the page loads (fake timers, init scripts of a test's own).
// Returns the page and what went wrong while it ran.
export async function openPage(
  browser,
  server,
  path,
  { stub = {}, viewport = { width: 300, height: 200 }, beforeGoto = null } = {},
) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const problems = { consoleErrors: [], pageErrors: [], outsideRequests: [] };
  page.on('console', (message) => {
    if (message.type() === 'error') problems.consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => problems.pageErrors.push(String(error)));
  // Nothing leaves the machine: the font style sheet answers empty, anything else outside is refused.
  await context.route(
    (url) => !url.href.startsWith(server.origin + '/'),
    (route) => {
      const url = new URL(route.request().url());
      if (url.protocol === 'data:') return route.continue();
      problems.outsideRequests.push(url.href);
      if (url.hostname === SETTINGS.font_css_host)
        return route.fulfill({ status: 200, contentType: 'text/css', body: '' });
      return route.abort();
    },
  );
  await page.addInitScript(installStub, stub);
  if (beforeGoto) await beforeGoto(page);
  await page.goto(server.origin + path);
  return {
    page,
    context,
    problems,
    calls: () => page.evaluate(() => window.__quendalStub.calls),
    violations: () => page.evaluate(() => window.__quendalStub.violations),
    close: () => context.close(),
  };
}

// The page loaded and ran without a policy violation, console error, script error or outside
// request other than the ones listed in `allowedOutside` (by host).
export async function problemsOf(opened, { allowedOutside = [] } = {}) {
  const violations = await opened.violations();
  const outside = opened.problems.outsideRequests.filter((href) => !allowedOutside.includes(new URL(href).hostname));
  return {
    violations,
    consoleErrors: opened.problems.consoleErrors,
    pageErrors: opened.problems.pageErrors,
    outsideRequests: outside,
  };
}

export const NO_PROBLEMS = { violations: [], consoleErrors: [], pageErrors: [], outsideRequests: [] };
