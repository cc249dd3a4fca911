// Plays a trainee script (the program's own format) through the page as a person would: each
// click, toggle and key is a mouse press and release at the control's place on the screen.
import { readFileSync } from 'node:fs';
import { until } from './browser.mjs';

export function parseTrainee(file) {
  const steps = [];
  readFileSync(file, 'utf8').split('\n').forEach((raw, i) => {
    const line = raw.trim();
    if (!line || line.startsWith('#')) return;
    const sp = line.indexOf(' ');
    const command = sp < 0 ? line : line.slice(0, sp);
    const rest = sp < 0 ? '' : line.slice(sp + 1);
    steps.push({ command, rest, line: i + 1, text: line });
  });
  return steps;
}

// Waits until the control at `path` is clickable and fully on screen, then presses and releases
// the mouse over its centre; gives back its screen rectangle.
export async function pressControl(page, path, { timeout = 90000 } = {}) {
  const rect = await until(page, (p) => {
    const r = window.trainerPage.controlScreenRect(p);
    const w = window.innerWidth, h = window.innerHeight;
    return r && r.interactable && r.width > 2 && r.height > 2 && r.x >= 0 && r.y >= 0 && r.x + r.width <= w && r.y + r.height <= h ? r : null;
  }, path, { timeout, what: `the control "${path}" to be clickable on screen` });
  const x = rect.x + rect.width / 2;
  const y = rect.y + rect.height / 2;
  await page.mouse.move(x, y);
  await until(page, (p) => window.trainerPage.control(p)?.hovered, path, { timeout: 10000, what: `"${path}" to be under the pointer` });
  await page.mouse.down();
  await until(page, (p) => window.trainerPage.control(p)?.pressed, path, { timeout: 10000, what: `"${path}" to be pressed` });
  await page.mouse.up();
  return rect;
}

export function storeValue(page, key) {
  return page.evaluate((k) => {
    const v = localStorage.getItem(`trainer/pref/${k}`);
    return v === null ? null : v[0] === 'i' ? Number(v.slice(1)) : v.slice(1);
  }, key);
}

// Runs the steps; `at` is called with (step, page) after each, for checks along the way.
export async function playRoute(page, steps, { at } = {}) {
  for (const step of steps) {
    const where = `line ${step.line}: ${step.text}`;
    try {
      switch (step.command) {
        case 'scene':
          await until(page, (n) => window.trainerPage.state().scene === n, step.rest, { timeout: 120000, what: `scene "${step.rest}"` });
          break;
        case 'click':
        case 'toggle':
          await pressControl(page, step.rest);
          break;
        case 'type':
          for (const ch of step.rest) {
            const path = await until(page, (c) => window.trainerPage.controlWithLabel(c), ch, { what: `a key labelled "${ch}"` });
            await pressControl(page, path);
          }
          break;
        case 'wait': {
          const t0 = await page.evaluate(() => window.trainerPage.state().time);
          await until(page, (t) => window.trainerPage.state().time >= t, t0 + Number(step.rest), { timeout: 120000, what: `${step.rest} s of scene time` });
          break;
        }
        case 'expect-pref': {
          const [key, ...value] = step.rest.split(' ');
          const want = value.join(' ');
          const got = await storeValue(page, key);
          if (String(got) !== want) throw new Error(`the store holds ${JSON.stringify(got)} under ${key}, not ${want}`);
          break;
        }
        case 'end':
          return;
        default:
          throw new Error(`the page cannot play "${step.command}"`);
      }
    } catch (e) {
      e.message = `${where}: ${e.message}`;
      throw e;
    }
    await at?.(step, page);
  }
}
