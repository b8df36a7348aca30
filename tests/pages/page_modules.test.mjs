// The pages' scripts as modules: no script reaches itself again through its imports, and no script
// keeps state of its own at module level outside its page's store. A circle makes the order in which
// modules run a matter of luck; state outside the store is state no transition owns.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { FRONT_END, frontEndFiles } from './harness.mjs';
import { importCircles, moduleLevelLets, relativeImports } from './page_modules.mjs';

const scripts = frontEndFiles().filter((path) => path.endsWith('.js') && !path.startsWith('/host/'));
const sources = new Map(scripts.map((path) => [path, readFileSync(join(FRONT_END, path), 'utf8')]));
const graph = new Map([...sources].map(([path, text]) => [path, relativeImports(path, text)]));

test('the import reader finds static and dynamic imports and resolves them from the importer', () => {
  const text = [
    "import { a } from './a.js';",
    'import {',
    '  b,',
    "} from './shared/b.js';",
    "import './side.js';",
    "export { c } from '../c.js';",
    "const late = await import('./late.js');",
    "// import { no } from './comment.js';",
  ].join('\n');
  assert.deepEqual(relativeImports('/pages/x.js', text), [
    '/pages/a.js',
    '/pages/shared/b.js',
    '/pages/side.js',
    '/c.js',
    '/pages/late.js',
  ]);
});

test('a circle is named module by module, however long it is', () => {
  const circles = importCircles(
    new Map([
      ['/a.js', ['/b.js']],
      ['/b.js', ['/c.js', '/d.js']],
      ['/c.js', ['/a.js']],
      ['/d.js', []],
      ['/e.js', ['/e.js']],
    ]),
  );
  assert.deepEqual(circles, ['/a.js -> /b.js -> /c.js -> /a.js', '/e.js -> /e.js']);
  assert.deepEqual(
    importCircles(
      new Map([
        ['/a.js', ['/b.js']],
        ['/b.js', []],
      ]),
    ),
    [],
  );
});

test('every import of a page script names a script that exists', () => {
  const missing = [];
  for (const [path, imports] of graph) {
    for (const target of imports) if (!sources.has(target)) missing.push(`${path} imports ${target}`);
  }
  assert.deepEqual(missing, []);
});

test('no page script imports itself again through a circle', () => {
  assert.deepEqual(importCircles(graph), []);
});

// Past that a script holds more than one thing; split it by what each part holds.
const MOST_LINES = 400;

test(`every page script stays under ${MOST_LINES} lines`, () => {
  const long = [];
  for (const [path, text] of sources) {
    const lines = text.split('\n').length - (text.endsWith('\n') ? 1 : 0);
    if (lines >= MOST_LINES) long.push(`${path}: ${lines}`);
  }
  assert.deepEqual(long, []);
});

test('module-level state lives only in a page store', () => {
  const found = [];
  for (const [path, text] of sources) {
    if (/_store\.js$/.test(path)) continue;
    for (const name of moduleLevelLets(text)) found.push(`${path}: ${name}`);
  }
  assert.deepEqual(found, []);
});
