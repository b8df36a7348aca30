// The one axe-core check of the page tests. The checker's source goes in through the DevTools
// protocol, which the page's content-security policy does not govern, so the page runs under its
// real policy.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The serious and critical violations axe-core finds on `page` as it stands, each as {id, targets}.
// `include`: selectors of the regions to check (the whole document when not given). `allowed`:
// {id, selector} pairs that are known and accepted (a colour the product's design fixes); a node is
// left out when it matches such a selector for that rule. `preload: false` keeps axe from fetching
// the style sheets again. axe waits on timers: on a page whose clock is paused, `advance` moves it
// on between looks at the result.
export async function seriousAxeViolations(page, { include, allowed = [], preload, advance } = {}) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  await page.evaluate(
    ({ include, preload }) => {
      const context = include ? { include: include.map((selector) => [selector]) } : document;
      const options = { resultTypes: ['violations'], ...(preload === undefined ? {} : { preload }) };
      window.__axeResult = null;
      window.axe.run(context, options).then(
        (result) =>
          (window.__axeResult = result.violations.map((v) => ({
            id: v.id,
            impact: v.impact,
            targets: v.nodes.map((node) => node.target.join(' ')),
          }))),
        (error) => (window.__axeResult = String(error)),
      );
    },
    { include, preload },
  );
  let violations = null;
  for (let i = 0; i < 400 && violations === null; i++) {
    violations = await page.evaluate(() => window.__axeResult);
    if (violations === null) await (advance ? advance() : pause(50));
  }
  if (violations === null) throw new Error('axe did not finish');
  if (typeof violations === 'string') throw new Error('axe failed: ' + violations);

  const out = [];
  for (const violation of violations) {
    if (violation.impact !== 'serious' && violation.impact !== 'critical') continue;
    const selectors = allowed.filter((a) => a.id === violation.id).map((a) => a.selector);
    const targets = [];
    for (const target of violation.targets) {
      const accepted =
        selectors.length > 0 &&
        (await page.evaluate(
          ({ target, selectors }) => {
            const element = document.querySelector(target);
            return !!element && selectors.some((selector) => element.matches(selector));
          },
          { target, selectors },
        ));
      if (!accepted) targets.push(target);
    }
    if (targets.length > 0) out.push({ id: violation.id, targets });
  }
  return out;
}
