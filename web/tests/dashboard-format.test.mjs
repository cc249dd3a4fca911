// The dashboard's own arithmetic: histogram bins and the filters as the API reads them.
import { test } from 'node:test';
import assert from 'node:assert/strict';

process.env.TZ = 'Europe/Berlin';
const { bins, filterQuery } = await import('../dashboard/format.js');

test('bins cover every value once, at most the given number, whole widths', () => {
  const cases = [
    { pairs: [], most: 20, want: [] },
    { pairs: [[35, 4]], most: 20, want: [[35, 36, 4]] },
    { pairs: [[-2, 1], [0, 2], [3, 5]], most: 20, want: [[-2, -1, 1], [-1, 0, 0], [0, 1, 2], [1, 2, 0], [2, 3, 0], [3, 4, 5]] },
    { pairs: [[90, 1], [689, 2], [300, 3]], most: 20, want: null },
  ];
  for (const { pairs, most, want } of cases) {
    const got = bins(pairs, most);
    if (want) assert.deepEqual(got.map((b) => [b.from, b.to, b.count]), want);
    assert.ok(got.length <= most);
    assert.equal(got.reduce((a, b) => a + b.count, 0), pairs.reduce((a, [, n]) => a + n, 0));
    for (const [v, n] of pairs) assert.ok(got.find((b) => v >= b.from && v < b.to).count >= n);
  }
});

test('filter days are local days, sent as the UTC instants that bound them', () => {
  const q = filterQuery({ module: 'tamwick', from: '2026-03-28', to: '2026-03-29', initials: ' ab ' });
  // Berlin moves to summer time in the night of 28 to 29 March 2026.
  assert.equal(q.get('from'), '2026-03-27T23:00:00Z');
  assert.equal(q.get('to'), '2026-03-29T22:00:00Z');
  assert.equal(q.get('initials'), 'ab');
  assert.equal(q.get('module'), 'tamwick');
  assert.equal(filterQuery({ module: '', from: '', to: 'not a day', initials: '  ' }).toString(), '');
});
