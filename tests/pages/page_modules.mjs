// Reads the pages' scripts as a graph of modules: who imports whom, the circles in that graph and the
// variables a script declares with `let` at module level.
import { posix } from 'node:path';

// Comments out, strings kept: an import in a comment is no import.
function withoutComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
}

// The scripts `text` (the script at `path`, "/dir/name.js") imports by a relative address, as paths of
// the same form, in the order written.
export function relativeImports(path, text) {
  const found = [];
  const pattern =
    /(?:^|[;\s])(?:import|export)\s*(?:[\w*{}\s,$]+?\s*from\s*)?['"](\.{1,2}\/[^'"]+)['"]|\bimport\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g;
  for (const match of withoutComments(text).matchAll(pattern)) {
    const target = match[1] ?? match[2];
    found.push(posix.normalize(posix.join(posix.dirname(path), target)));
  }
  return found;
}

// Every circle of `graph` (path -> imported paths) as "a -> b -> a", each named once, from the
// first of its modules in the graph's order.
export function importCircles(graph) {
  const circles = [];
  const seen = new Set();
  const done = new Set();
  const visit = (path, trail) => {
    const at = trail.indexOf(path);
    if (at >= 0) {
      const circle = trail.slice(at);
      const key = [...circle].sort().join(' ');
      if (!seen.has(key)) {
        seen.add(key);
        circles.push([...circle, path].join(' -> '));
      }
      return;
    }
    if (done.has(path)) return;
    for (const next of graph.get(path) ?? []) visit(next, [...trail, path]);
    done.add(path);
  };
  for (const path of graph.keys()) visit(path, []);
  return circles;
}

// The names a script declares with `let` outside any block: state that lives as long as the page.
export function moduleLevelLets(text) {
  const names = [];
  let depth = 0;
  for (const line of withoutComments(text).split('\n')) {
    const match = depth === 0 ? /^let\s+([\w$]+)/.exec(line) : null;
    if (match) names.push(match[1]);
    for (const char of line.replace(/(['"`])(?:\\.|(?!\1).)*\1/g, '')) {
      if (char === '{') depth += 1;
      else if (char === '}') depth -= 1;
    }
  }
  return names;
}
