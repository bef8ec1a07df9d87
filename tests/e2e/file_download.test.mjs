// Saving a file of the Pronote session from the page: under automation the
// save dialog gives way to ARDELLE_TEST_SAVE_DIR, the core downloads through
// the signed-in session, and an address on another host is refused.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { invoke, makeHome, startApp, startSim } from './lib/harness.mjs';

const isoDay = (date) => date.toISOString().slice(0, 10);

describe('saving a file of the session', () => {
  let sim;
  let app;
  let saveDir;
  before(async () => {
    sim = await startSim();
    assert.ok(sim, 'pronote-sim is not built');
    const home = makeHome();
    saveDir = path.join(home, 'saved');
    fs.mkdirSync(saveDir);
    app = await startApp({ home, env: { ARDELLE_TEST_SAVE_DIR: saveDir } });
    const login = await invoke(app.session, 'auth_login_credentials', {
      url: sim.url,
      username: 'demo',
      password: 'demo',
    });
    assert.equal(login.ok, true, JSON.stringify(login.value));
  });
  after(async () => {
    if (app) await app.close();
    await sim?.stop();
  });

  // The link of a lesson-book attachment of the last two weeks.
  async function attachment() {
    const s = app.session;
    const now = Date.now();
    const from = isoDay(new Date(now - 14 * 86_400_000));
    const lessons = await invoke(s, 'data_fetch_resources', { from, to: isoDay(new Date(now)) });
    assert.equal(lessons.ok, true, JSON.stringify(lessons.value));
    for (const lesson of lessons.value.filter((l) => l.hasResource)) {
      const r = await invoke(s, 'data_fetch_resource_by_id', { resourceId: lesson.id });
      for (const content of r.ok ? r.value.contents : []) {
        if (content.files.length > 0) return content.files[0];
      }
    }
    assert.fail('no attachment in the lesson book');
  }

  it('writes the attachment under its plain name, and refuses another host', async () => {
    const s = app.session;
    const file = await attachment();
    const saved = await invoke(s, 'file_save_download', { url: file.url, fileName: `../${file.name}` });
    assert.deepEqual(saved, { ok: true, value: { saved: true, fileName: file.name } });
    assert.match(fs.readFileSync(path.join(saveDir, file.name), 'utf8'), /^Fiche de travail/);

    const elsewhere = file.url.replace('127.0.0.1', 'localhost');
    const refused = await invoke(s, 'file_save_download', { url: elsewhere, fileName: 'autre.txt' });
    assert.equal(refused.ok, false);
    assert.equal(refused.value.kind, 'DataError', JSON.stringify(refused.value));
    assert.deepEqual(fs.readdirSync(saveDir), [file.name]);
  });
});
