// Checks a loaded page with axe-core. The checker's source goes in through the DevTools protocol,
// which the page's content-security policy does not govern, so the page runs under its real policy.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// The serious and critical findings of axe on `page`, as {id, impact, targets}. A colour-contrast
// finding is left out when every element it names matches one of `fixedColours` (selectors of
// elements whose text colour and background the page's design fixes).
export async function seriousAccessibilityProblems(page, { fixedColours = [] } = {}) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      targets: v.nodes.map((node) => node.target.join(' ')),
    }));
  });
  const fixed = async (target) =>
    page.evaluate(
      ({ target, selectors }) => {
        const element = document.querySelector(target);
        return !!element && selectors.some((selector) => element.matches(selector));
      },
      { target, selectors: fixedColours },
    );
  const serious = [];
  for (const violation of violations) {
    if (violation.impact !== 'serious' && violation.impact !== 'critical') continue;
    if (violation.id === 'color-contrast') {
      const open = [];
      for (const target of violation.targets) if (!(await fixed(target))) open.push(target);
      if (open.length === 0) continue;
      serious.push({ ...violation, targets: open });
      continue;
    }
    serious.push(violation);
  }
  return serious;
}
