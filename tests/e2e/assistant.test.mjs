// The assistant against pronote-sim and a scripted companion service: a typed
// question is answered with a tool run on this machine, and what reaches the
// companion (its --record log) names no student of the school.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { assertAccessible, axeMissing } from './lib/axe.mjs';
import { startDemo } from './lib/demo.mjs';
import { findByName } from './lib/elements.mjs';
import { buildDir, makeHome, repoRoot, startCompanion, waitFor } from './lib/harness.mjs';

const companionBinary = path.join(buildDir, 'bin/ardelle-companion');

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
  let demo;
  let companion;
  let app;
  const home = makeHome('assistant');
  const recordFile = path.join(home, 'companion-record.jsonl');

  before(async () => {
    companion = await startCompanion(['--scripted', '--record', recordFile]);
    demo = await startDemo({ home, env: { ARDELLE_COMPANION_URL: companion.url }, signIn: true });
    app = demo.app;
  });

  after(async () => {
    await demo?.stop('assistant-last');
    await companion?.stop();
  });

  const botReplies = (s) =>
    s.execute(
      "return [...document.querySelectorAll('.assistant-message.from-bot .assistant-markdown')].map((e) => e.textContent);",
    );

  async function ask(s, question) {
    const before = (await botReplies(s)).length;
    const input = await findByName(s, 'textarea', 'Votre question', { exact: true });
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
    await s.click(await findByName(s, 'button', 'Assistant', { exact: true }));
    await findByName(s, 'div', 'Assistant chatbot', { exact: true });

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
    await s.click(await findByName(s, 'button', 'Options', { exact: true }));
    await s.click(await findByName(s, 'button', 'Mode vocal', { exact: true }));
    await findByName(s, 'button', 'Maintenir pour parler', { exact: true });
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
