// Plays a trainee script (the program's own format) through the page as a person would: each
// click, toggle and key is a press and release where the control is, with the mouse, a finger on
// a touch screen or the gaze and a tap in a headset.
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

// Waits until the control at `path` is clickable and fully on screen; gives back its rectangle.
export function clickableOnScreen(page, path, { timeout = 90000 } = {}) {
  return until(page, (p) => {
    const r = window.trainerPage.controlScreenRect(p);
    const w = window.innerWidth, h = window.innerHeight;
    return r && r.interactable && r.width > 2 && r.height > 2 && r.x >= 0 && r.y >= 0 && r.x + r.width <= w && r.y + r.height <= h ? r : null;
  }, path, { timeout, what: `the control "${path}" to be clickable on screen` });
}

// Presses and releases the mouse over the centre of the control at `path` once it is clickable
// and on screen; gives back its screen rectangle.
export async function pressControl(page, path, options) {
  const rect = await clickableOnScreen(page, path, options);
  const x = rect.x + rect.width / 2;
  const y = rect.y + rect.height / 2;
  await page.mouse.move(x, y);
  await until(page, (p) => window.trainerPage.control(p)?.hovered, path, { timeout: 10000, what: `"${path}" to be under the pointer` });
  await page.mouse.down();
  await until(page, (p) => window.trainerPage.control(p)?.pressed, path, { timeout: 10000, what: `"${path}" to be pressed` });
  await page.mouse.up();
  return rect;
}

// Taps the centre of the control at `path` on a touch screen once it is clickable and on screen:
// no hover comes before the touch. Returns once the host has had the touch and its release.
export async function tapControl(page, path, options) {
  const rect = await clickableOnScreen(page, path, options);
  await page.touchscreen.tap(rect.x + rect.width / 2, rect.y + rect.height / 2);
  await until(page, () => window.trainerPage.state().inputQueued === 0, null, { timeout: 10000, what: `the tap on "${path}" to reach the host` });
  return rect;
}

// Types `text` on the on-screen keyboard with `press` (pressControl, tapControl, ...), a key
// labelled with each character.
export async function typeOnScreen(page, text, press) {
  for (const ch of text) {
    const path = await until(page, (c) => window.trainerPage.controlWithLabel(c), ch, { what: `a key labelled "${ch}"` });
    await press(page, path);
  }
}

export function storeValue(page, key) {
  return page.evaluate((k) => {
    const v = localStorage.getItem(`trainer/pref/${k}`);
    return v === null ? null : v[0] === 'i' ? Number(v.slice(1)) : v.slice(1);
  }, key);
}

// Scenes whose content gives the trainee a short time, with the test speed they are played at
// most: the bonus scene moves on 3 s after its answer, and the tip jar must be pressed meanwhile,
// which takes a slow page several drawings.
export const TIMED_SCENES = { '4. Bonus Point Scene': 4 };

// Runs the steps; `at` is called with (step, page) after each, for checks along the way. Clicks
// and toggles are made with `press`, typing with `type`. A page asked for a higher speed plays
// the scenes of `timed` at theirs, and the rest of the route too.
export async function playRoute(page, steps, { at, press = pressControl, type = (p, text) => typeOnScreen(p, text, press), timed = TIMED_SCENES } = {}) {
  const asked = Number(new URL(page.url()).searchParams.get('speed')) || 1;
  for (const step of steps) {
    const where = `line ${step.line}: ${step.text}`;
    try {
      switch (step.command) {
        case 'scene':
          await until(page, (n) => window.trainerPage.state().scene === n, step.rest, { timeout: 120000, what: `scene "${step.rest}"` });
          if (timed[step.rest] < asked) await page.evaluate((x) => window.trainerPage.setSpeed(x), timed[step.rest]);
          break;
        case 'click':
        case 'toggle':
          await press(page, step.rest);
          break;
        case 'type':
          await type(page, step.rest);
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
