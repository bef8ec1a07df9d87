// The ENT window from a test. WebKitWebDriver drives only the main window's
// view, so the ENT window (a second, hidden web view with remote pages) is
// reached through the bridge command `automation_cas_window`, which the
// program registers only under --automation (as every test starts it):
//   {script?: string, close?: boolean} → {open, visible, shown, opened, url, value?}
// `script` is the body of an async function run in the ENT window's current
// page; `value` is what it returns, as JSON. `close` closes the window as its
// title bar's close button does (a hidden window has none: nothing happens). `shown` tells whether the current (or last)
// ENT window was ever shown; `opened` counts the ENT windows opened so far.
import { invoke, waitFor } from './harness.mjs';

export async function entWindow(session, { script, close } = {}) {
  const args = {};
  if (script !== undefined) args.script = script;
  if (close !== undefined) args.close = close;
  const r = await invoke(session, 'automation_cas_window', args);
  if (!r.ok) throw new Error(`automation_cas_window: ${JSON.stringify(r.value)}`);
  return r.value;
}

// Runs `script` in the ENT window once its page answers `ready` (a JavaScript
// expression) with something truthy; returns the script's value.
export async function inEntPage(session, ready, script, what = ready) {
  await waitFor(`the ENT page: ${what}`, async () => {
    const state = await entWindow(session, { script: `return !!(${ready});` });
    return state.open && state.value === true;
  });
  return (await entWindow(session, { script })).value;
}

// Fills the page's fields by name as typing would (the value setter of the
// element's own type, then input and change events) and presses the form's
// submit button, so the page sees a person's submission.
export function fillAndSubmit(session, fields) {
  const names = Object.keys(fields);
  const ready = names.map((n) => `document.querySelector('[name="${n}"]')`).join(' && ');
  return inEntPage(
    session,
    ready,
    `const fields = ${JSON.stringify(fields)};
     let form = null;
     for (const [name, value] of Object.entries(fields)) {
       const el = document.querySelector('[name="' + name + '"]');
       const proto = Object.getPrototypeOf(el);
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
       el.dispatchEvent(new Event('input', { bubbles: true }));
       el.dispatchEvent(new Event('change', { bubbles: true }));
       form = el.form;
     }
     form.querySelector('button[type="submit"], input[type="submit"]').click();
     return true;`,
    `fields ${names.join(', ')}`,
  );
}

// Clicks the first link or button whose text holds `text`, as a person would.
export function clickText(session, text) {
  const find = `[...document.querySelectorAll('a, button')].find((e) => e.textContent.includes(${JSON.stringify(text)}))`;
  return inEntPage(session, find, `${find}.click(); return true;`, `"${text}"`);
}

export const waitEntClosed = (session) =>
  waitFor('the ENT window to close', async () => !(await entWindow(session)).open);
export const waitEntShown = (session) =>
  waitFor('the ENT window to show itself', async () => (await entWindow(session)).visible);

// The portal of pronote-sim, changed while it runs (see sim/ent_portal.hpp).
export async function setPortal(simUrl, options) {
  const res = await fetch(new URL('/cas/_sim/portal', simUrl), {
    method: 'POST',
    body: JSON.stringify(options),
  });
  if (!res.ok) throw new Error(`portal options refused: ${await res.text()}`);
  return res.json();
}
