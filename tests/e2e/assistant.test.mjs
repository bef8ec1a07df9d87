// The assistant against pronote-sim and a scripted companion service: a typed
// question is answered with a tool run on this machine, and what reaches the
// companion (its --record log) names no student of the school.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertAccessible, axeMissing } from './lib/axe.mjs';
import {
  buildDir,
  makeHome,
  repoRoot,
  saveScreenshot,
  startApp,
  startSim,
  stopProcess,
  waitFor,
} from './lib/harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const ref = (value) => (value && typeof value === 'object' ? value[ELEMENT] : null);
const companionBinary = path.join(buildDir, 'bin/ardelle-companion');

function findByName(s, css, text) {
  return waitFor(`${css} named "${text}"`, () =>
    s
      .execute(
        `const [css, text] = arguments;
         const name = (e) => (e.getAttribute('aria-label') ?? e.textContent ?? '').replace(/\\s+/g, ' ').trim();
         return [...document.querySelectorAll(css)].find((e) => name(e) === text) ?? null;`,
        [css, text],
      )
      .then(ref),
  );
}

async function startCompanion(recordFile) {
  const child = spawn(
    companionBinary,
    ['--scripted', '--record', recordFile, '--port', '0', '--host', '127.0.0.1'],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  let out = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (d) => {
    out += d;
  });
  const url = await waitFor('ardelle-companion to listen', () => {
    if (child.exitCode !== null) throw new Error(`ardelle-companion exited (${child.exitCode})`);
    return /listening on (http:\/\/\S+)/.exec(out)?.[1] ?? null;
  }).catch(async (e) => {
    await stopProcess(child);
    throw e;
  });
  return { url, stop: () => stopProcess(child) };
}

// Every student, parent and staff name of the fixture school, as words.
function schoolNameWords() {
  const school = JSON.parse(fs.readFileSync(path.join(repoRoot, 'sim/fixture/school_data.json'), 'utf8'));
  const names = [
    ...school.classes.flatMap((c) => (c.students ?? []).map((s) => s.name)),
    ...school.staff.map((p) => p.name),
    ...school.colleagues.map((p) => p.name),
    // Staff named in the timetable's events and changes.
    ...school.weekExtras.flatMap((x) => [...(x.accompagnateurs ?? []), x.staff ?? '']),
    ...Object.values(school.weekChanges).map((c) => c.teacher ?? ''),
  ];
  const words = new Set();
  for (const name of names) {
    for (const w of name.split(/\s+/)) {
      // Civilities stay: "Mme Personnel 2" tells the model no more than "Personnel 2".
      if (/^\p{L}[\p{L}'-]{2,}$/u.test(w) && !/^(Mme|Mlle)$/.test(w)) words.add(w);
    }
  }
  return [...words];
}

const missing = !fs.existsSync(companionBinary) ? 'ardelle-companion is not built' : axeMissing;

describe('assistant', { skip: missing }, () => {
  let sim;
  let companion;
  let app;
  const home = makeHome('assistant');
  const recordFile = path.join(home, 'companion-record.jsonl');

  before(async () => {
    sim = await startSim();
    assert.ok(sim, 'pronote-sim is not built');
    companion = await startCompanion(recordFile);
    app = await startApp({
      home,
      env: {
        ARDELLE_DEMO_URL: sim.url,
        ARDELLE_DEMO_USERNAME: 'demo',
        ARDELLE_DEMO_PASSWORD: 'demo',
        ARDELLE_COMPANION_URL: companion.url,
      },
    });
    const s = app.session;
    await s.click(await findByName(s, 'button', 'Demo'));
    await waitFor('the overview', async () => (await s.execute('return location.pathname;')) === '/apercu');
  });

  after(async () => {
    if (app) {
      await saveScreenshot(app.session, 'assistant-last').catch(() => {});
      await app.close();
    }
    await companion?.stop();
    await sim?.stop();
  });

  const botReplies = (s) =>
    s.execute(
      "return [...document.querySelectorAll('.assistant-message.from-bot .assistant-markdown')].map((e) => e.textContent);",
    );

  async function ask(s, question) {
    const before = (await botReplies(s)).length;
    const input = await findByName(s, 'textarea', 'Votre question');
    // WebDriver's Enter key.
    await s.sendKeys(input, `${question}\uE007`);
    return waitFor(`an answer to "${question}"`, async () => {
      const replies = await botReplies(s);
      // While the answer plays out the stop button stands beside the input.
      const typing = await s.execute('return document.querySelector(\'[aria-label="Arreter"]\') !== null;');
      return replies.length > before && !typing ? replies.at(-1) : null;
    });
  }

  it('answers typed questions from the teacher’s own data, with the names restored on screen only', async () => {
    const s = app.session;
    await s.click(await findByName(s, 'button', 'Assistant'));
    await findByName(s, 'div', 'Assistant chatbot');

    // The list comes back with labels in place of names; the panel shows the real names.
    const students = await ask(s, 'Donne-moi la liste des élèves de 4B');
    assert.match(students, /La classe 4B compte 31 élèves/);
    assert.match(students, /LEFÈVRE Léa/);
    assert.doesNotMatch(students, /Élève \d/);
    await assertAccessible(s, 'assistant panel');

    // The scripted model names no subject and 4B has two: the tool's own answer comes back.
    const grades = await ask(s, 'Quelle est la moyenne de la classe en 4B ?');
    assert.match(grades, /La moyenne de la classe en 4B est de [\d,.]+\/20|Paramètre service requis/);

    const lessons = await ask(s, 'Quels cours ai-je demain ?');
    assert.match(lessons, /cours/i);

    // The spoken view, reached from the options menu, passes the same check.
    await s.click(await findByName(s, 'button', 'Options'));
    await s.click(await findByName(s, 'button', 'Mode vocal'));
    await findByName(s, 'button', 'Maintenir pour parler');
    await assertAccessible(s, 'assistant voice view');

    const record = fs
      .readFileSync(recordFile, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line));
    const sent = JSON.stringify(record);
    // The tool ran here: its result went to the companion, with labels in place of names.
    assert.ok(sent.includes('get_grades') && sent.includes('get_students'), 'the tools were called');
    assert.ok(/Élève \d+/.test(sent), 'labels stand for the students');
    const leaked = schoolNameWords().filter((w) => sent.includes(w));
    assert.deepEqual(leaked, [], 'no name of the school reached the companion');
  });
});
