// Finding the page's elements from a test through WebDriver scripts.
import { waitFor } from './harness.mjs';

// A script that returns an element gives its WebDriver reference under this key.
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const ref = (value) => (value && typeof value === 'object' ? value[ELEMENT] : null);
// An element reference to pass back into a script.
export const elementArg = (id) => ({ [ELEMENT]: id });

// The first element matching `css` whose accessible name (its aria-label, else its text) holds
// `text` (is `text` with `exact`), leaving out disabled ones with `enabled`.
export function findByName(s, css, text, { exact = false, enabled = false } = {}) {
  return waitFor(`${css} named "${text}"`, () =>
    s
      .execute(
        `const [css, text, exact, enabled] = arguments;
         const name = (e) => (e.getAttribute('aria-label') ?? e.textContent ?? '').replace(/\\s+/g, ' ').trim();
         const named = (e) => (exact ? name(e) === text : name(e).includes(text));
         return [...document.querySelectorAll(css)].find((e) => named(e) && !(enabled && e.disabled)) ?? null;`,
        [css, text, exact, enabled],
      )
      .then(ref),
  );
}

export const count = (s, css) => s.execute('return document.querySelectorAll(arguments[0]).length;', [css]);

export const textOf = (s, css) => s.execute("return document.querySelector(arguments[0])?.textContent ?? '';", [css]);
