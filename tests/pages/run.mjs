// Runs every *.test.mjs of this folder and ends with the line "pages: N passed, N failed".
import { readdirSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import { run } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here)
  .filter((name) => name.endsWith('.test.mjs'))
  .sort()
  .map((name) => join(here, name));

let passed = 0;
let failed = 0;

const describeError = (error) => {
  const cause = error?.cause ?? error;
  return String(cause?.stack ?? cause?.message ?? cause)
    .split('\n')
    .map((line) => '    ' + line)
    .join('\n');
};

// Test files run side by side, one for every two processors the run may use: each has a browser of
// its own, which takes a processor of its own while it starts and draws (on 2 processors two files
// at once took longer than one after the other).
const concurrency = Math.max(1, Math.floor(availableParallelism() / 2));

// A file's limit is generous: the contrast file checks every page in three looks, and beside CTest
// on a busy machine it took more than two minutes.
for await (const event of run({ files, concurrency, timeout: 300_000 })) {
  const { type, data } = event;
  if (type === 'test:pass' && data.details?.type !== 'suite') {
    passed += 1;
    console.log(`ok - ${data.name}`);
  } else if (type === 'test:fail' && data.details?.type !== 'suite') {
    failed += 1;
    console.log(`not ok - ${data.name} (${data.file ?? ''})`);
    console.log(describeError(data.details?.error));
  } else if (type === 'test:stderr' || type === 'test:stdout') {
    process.stdout.write(data.message);
  }
}

if (passed + failed === 0) failed = 1; // a run that ran nothing is no pass
console.log(`pages: ${passed} passed, ${failed} failed`);
process.exitCode = failed > 0 ? 1 : 0;
