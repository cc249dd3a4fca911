// Checks every statement the sample program prints with the xAPI validator, and that the
// statements are the ones expected of the sample runs (so an empty or cut list fails too).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import path from 'node:path';
import test from 'node:test';

const [samples, content, modules] = process.argv.slice(2);
const require = createRequire(path.resolve(modules) + '/');
const validate = require('@learninglocker/xapi-validation').default;

const statements = JSON.parse(execFileSync(samples, [content], { encoding: 'utf8' }));

test('every statement is valid xAPI', () => {
  for (const s of statements) assert.deepEqual(validate(s), [], JSON.stringify(s, null, 2));
});

test('the sample runs make the statements expected of them', () => {
  const verbs = statements.map((s) => s.verb.display['en-US']);
  // Three restaurant runs of three answers and a completion each, then the two other modules.
  assert.equal(verbs.filter((v) => v === 'answered').length, 9);
  assert.equal(verbs.filter((v) => v === 'completed').length, 5);
  assert.equal(new Set(statements.map((s) => s.id)).size, statements.length, 'ids are unique');
  const choice = statements.find((s) => s.result.response?.includes('[,]'));
  assert.equal(choice.object.definition.interactionType, 'choice');
  assert.ok(choice.object.definition.choices.length >= 2);
});
