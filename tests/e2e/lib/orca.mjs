// A real screen reader (Orca) run headless beside the program: speech is off
// and every utterance it would speak is appended to a file, one per line. Keys
// reach the focused window through xdotool, as a person's keyboard would.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, stopProcess, waitFor } from './harness.mjs';

// Loaded by Orca from its settings folder before it starts listening.
const customizations = (utterances) => `
import orca.settings as settings
import orca.speech as speech

settings.enableSpeech = False
_utterances = ${JSON.stringify(utterances)}
_speak = speech._speak


def _logged(text, acss, interrupt):
    with open(_utterances, 'a', encoding='utf-8') as out:
        out.write(text.replace('\\n', ' ') + '\\n')
    return _speak(text, acss, interrupt)


speech._speak = _logged
`;

function run(cmd, args, timeout = 10_000) {
  return execFileSync(cmd, args, { encoding: 'utf8', timeout, stdio: ['ignore', 'pipe', 'pipe'] });
}

// What the accessibility registry knows of the listeners: [[bus name, event], ...],
// events as the registry writes them ("Object:StateChanged:Focused", "Object::").
export function registeredEvents() {
  const address = run('dbus-send', [
    '--session',
    '--print-reply=literal',
    '--dest=org.a11y.Bus',
    '/org/a11y/bus',
    'org.a11y.Bus.GetAddress',
  ]).trim();
  const reply = run('dbus-send', [
    `--bus=${address}`,
    '--print-reply',
    '--dest=org.a11y.atspi.Registry',
    '/org/a11y/atspi/registry',
    'org.a11y.atspi.Registry.GetRegisteredEvents',
  ]);
  const strings = [...reply.matchAll(/string "([^"]*)"/g)].map((m) => m[1]);
  const pairs = [];
  for (let i = 0; i + 1 < strings.length; i += 2) pairs.push([strings[i], strings[i + 1]]);
  return pairs;
}

// Starts Orca and resolves once it listens to focus changes.
export async function startOrca() {
  const dir = makeHome('orca');
  const utterances = path.join(dir, 'utterances.txt');
  fs.writeFileSync(utterances, '');
  fs.writeFileSync(path.join(dir, 'orca-customizations.py'), customizations(utterances));
  const log = fs.openSync(path.join(dir, 'orca.log'), 'a');
  const child = spawn('orca', ['-u', dir], {
    env: { ...process.env, LANG: 'fr_FR.UTF-8', LANGUAGE: 'fr_FR:fr' },
    stdio: ['ignore', log, log],
  });
  fs.closeSync(log);
  const heard = () => fs.readFileSync(utterances, 'utf8').split('\n').filter(Boolean);
  const orca = {
    heard,
    // Orca ignores SIGTERM while it waits for events: one more key wakes it.
    stop: () =>
      stopProcess(child, 5_000, () => {
        try {
          key('shift');
        } catch {
          // the display may already be gone
        }
      }),
  };
  try {
    await waitFor(
      'Orca to listen to focus changes',
      () => {
        if (child.exitCode !== null) throw new Error(`orca exited (${child.exitCode})`);
        return registeredEvents().some(([, event]) => /^object:state-?changed:focused$/i.test(event));
      },
      30_000,
      200,
    );
  } catch (e) {
    await orca.stop();
    throw e;
  }
  return orca;
}

export function key(name) {
  run('xdotool', ['key', name]);
}

// Gives the keyboard focus to the visible top-level window titled `title`, or
// titled after one of its screens ("Connexion — Ardelle").
export async function focusWindow(title) {
  const id = await waitFor(
    `a visible window titled ${title}`,
    () => run('xdotool', ['search', '--onlyvisible', '--name', `^(.+ — )?${title}$`]).split('\n')[0] || null,
  );
  run('xdotool', ['windowfocus', id]);
  return id;
}

// Presses Tab until Orca has said every text of `wanted` (or `maxTabs` presses),
// waiting after each press for what it says. Returns everything heard.
export async function tabUntilHeard(orca, wanted, maxTabs = 10) {
  const allHeard = () => wanted.every((w) => orca.heard().some((u) => u.includes(w)));
  for (let i = 0; i < maxTabs && !allHeard(); ++i) {
    const before = orca.heard().length;
    key('Tab');
    // A Tab stop may be silent; what comes late is still collected.
    await waitFor('Orca to speak', () => orca.heard().length > before, 3_000).catch(() => {});
  }
  await waitFor(`Orca to say ${wanted.join(', ')}`, allHeard, 10_000).catch(() => {});
  return orca.heard();
}

// Waits until Orca has said something holding `text` (a string or a pattern)
// since utterance `start`, and returns that utterance; a failure tells what it
// said instead.
export function heardSince(orca, start, text) {
  const holds = (u) => (typeof text === 'string' ? u.includes(text) : text.test(u));
  return waitFor(`Orca to say "${text}"`, () => orca.heard().slice(start).find(holds)).catch((e) => {
    throw new Error(
      `${e.message}; heard ${JSON.stringify(orca.heard().slice(start))} after ${JSON.stringify(orca.heard().slice(Math.max(0, start - 6), start))}`,
    );
  });
}

// Presses a key and waits until Orca says something holding `text`.
export async function pressUntilHeard(orca, name, text) {
  const start = orca.heard().length;
  key(name);
  return heardSince(orca, start, text);
}

// The focused element in a few words, for a failure's message.
const FOCUSED = `const e = document.activeElement;
  return e ? (e.tagName + '.' + e.className + ' ' + (e.getAttribute('aria-label') ?? e.textContent ?? '')).replace(/\\s+/g, ' ').slice(0, 70) : null;`;

// Presses `name` (Tab by default) until the page's focus is where `script`
// (run in the page with `args`) says, a few presses at most. After each press
// it waits for the focus to leave the element it was on (at most 2 s: the last
// stop of a page may keep it), then asks once.
export async function tabTo(s, script, maxTabs = 6, args = [], name = 'Tab') {
  const trail = [];
  for (let i = 0; i < maxTabs; ++i) {
    const mark = `${Date.now()}-${i}`;
    await s.execute('if (document.activeElement) document.activeElement.dataset.tabFrom = arguments[0];', [mark]);
    key(name);
    await waitFor(
      'the focus to move',
      () => s.execute('return document.activeElement?.dataset.tabFrom !== arguments[0];', [mark]),
      2_000,
    ).catch(() => {});
    if (await s.execute(script, args)) return;
    trail.push(await s.execute(FOCUSED));
  }
  throw new Error(`the focus never reached it; it went through ${JSON.stringify(trail)}`);
}

// Types `text` into the focused field (the page's fields have no editable-text interface).
export function typeText(text) {
  run('xdotool', ['type', '--delay', '20', text]);
}
