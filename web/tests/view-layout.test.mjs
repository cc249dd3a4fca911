// The page's reader of the view against the real module's layout: it reads what the layout says,
// and refuses a layout whose fields it cannot trust instead of reading garbage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { View, checkLayout } from '../src/view.js';
import { realLayout } from './support/layout.mjs';

const layout = realLayout();
const copy = () => structuredClone(layout);

test('a record laid out by the layout reads back by name, in the page\'s right-handed world', () => {
  const memory = new ArrayBuffer(1 << 16);
  const u32 = new Uint32Array(memory);
  const f32 = new Float32Array(memory);
  const u8 = new Uint8Array(memory);
  const H = layout.header.fields, R = layout.record.fields, S = layout.stringEntry.fields;
  const line = layout.kinds.line.fields, text = layout.kinds.text.fields;
  const header = 0, records = 1024, strings = 4096, bytes = 8192;
  u32[header + H.version.at] = layout.version;
  u32[header + H.recordCount.at] = 2;
  u32[header + H.records.at] = records * 4;
  u32[header + H.recordWords.at] = layout.record.words;
  u32[header + H.strings.at] = strings * 4;
  u32[header + H.stringCount.at] = 2;
  u32[header + H.stringWords.at] = layout.stringEntry.words;
  u8.set(new TextEncoder().encode('Hello'), bytes);
  u32[strings + layout.stringEntry.words + S.pointer.at] = bytes;
  u32[strings + layout.stringEntry.words + S.length.at] = 5;
  u32[strings + layout.stringEntry.words + S.revision.at] = 1;
  const second = records + layout.record.words;
  u32[records + R.kind.at] = layout.enums.DrawKind.values.line;
  f32.set([1, 2, 3], records + line.end.at);
  u32[second + R.kind.at] = layout.enums.DrawKind.values.text;
  u32[second + R.flags.at] = layout.enums.RecordFlags.values.shown;
  u32[second + text.text.at] = 1;
  u32[second + text.alignX.at] = layout.enums.AlignX.values.right;

  const view = new View(layout, () => memory);
  const [a, b] = view.read(header);
  assert.equal(a.kind, 'line');
  assert.deepEqual(Array.from(a.end), [1, 2, -3], 'z mirrored');
  assert.equal(b.kind, 'text');
  assert.equal(b.text, 'Hello');
  assert.equal(b.alignX, 'right');
  assert.ok(b.shown && !a.shown);
  u32[header + H.recordWords.at] = layout.record.words - 1;
  assert.throws(() => view.read(header), /words/, 'a record size other than the layout\'s');
});

test('a layout the page cannot trust is refused at start-up', () => {
  const cases = [
    ['another version', (l) => (l.version += 1), /version/],
    ['a matrix of 15 words', (l) => (l.record.fields.matrix.words = 15), /matrix/],
    ['two fields on one word', (l) => (l.kinds.mesh.fields.size.at = l.kinds.mesh.fields.shape.at), /overlaps/],
    ['a payload field past the record', (l) => (l.kinds.sound.fields.playCount.at = l.record.words), /outside/],
    ['an enum that is not published', (l) => delete l.enums.MeshShape, /MeshShape/],
    ['a bit that is two bits', (l) => (l.enums.RecordFlags.values.shown = 3), /shown/],
    ['a kind whose value is not its DrawKind', (l) => (l.kinds.text.value += 1), /text/],
  ];
  checkLayout(layout);
  for (const [what, spoil, message] of cases) {
    const l = copy();
    spoil(l);
    assert.throws(() => new View(l, () => new ArrayBuffer(8)), message, what);
  }
});

test('a drawer that reads a field in another size or type than the layout gives is refused', () => {
  const view = new View(layout, () => new ArrayBuffer(8));
  view.require('mesh', { tint: ['f32', 4], shape: ['enum', 1] });
  assert.throws(() => view.require('mesh', { size: ['f32', 4] }), /mesh.size/);
  assert.throws(() => view.require('text', { text: ['u32', 1] }), /text.text/);
  assert.throws(() => view.require('hologram', {}), /hologram/);
});
