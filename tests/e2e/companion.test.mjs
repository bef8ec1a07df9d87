// The program's page and the companion service end to end: the page's own
// fetch reaches ardelle-companion (scripted) across origins, as the security
// policy and the service's origin check allow, and the native speech commands
// answer whether or not speech-dispatcher can be reached.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { invoke, startApp, startCompanion } from './lib/harness.mjs';

describe('the companion service from the page', () => {
  let app;
  let companion;
  let record;
  before(async () => {
    const scratch = process.env.ARDELLE_E2E_SCRATCH ?? fs.mkdtempSync('/tmp/ardelle-');
    record = path.join(scratch, 'companion.jsonl');
    companion = await startCompanion(['--scripted', '--record', record]);
    assert.ok(companion, 'ardelle-companion is not built');
    app = await startApp({ env: { ARDELLE_COMPANION_URL: companion.url } });
  });
  after(async () => {
    if (app) await app.close();
    if (companion) await companion.stop();
  });

  it('hands the page the companion address, which its policy lets it reach', async () => {
    const settings = await invoke(app.session, 'app_settings', {});
    assert.equal(settings.ok, true, JSON.stringify(settings));
    assert.equal(settings.value.companionUrl, companion.url);

    const answer = await app.session.executeAsync(
      `const [base, done] = arguments;
       fetch(base + '/api/chat/completion', {
         method: 'POST',
         headers: { 'X-Api-Key': '', 'Content-Type': 'application/json' },
         body: JSON.stringify({
           messages: [{ role: 'user', content: 'Quelle est la moyenne de Léa en 4B ?' }],
           tools: [],
           tool_choice: 'auto',
         }),
       }).then(async (r) => done({ status: r.status, body: await r.json() }),
               (e) => done({ error: String(e) }));`,
      [companion.url],
    );
    assert.equal(answer.status, 200, JSON.stringify(answer));
    const call = answer.body.choices[0].message.tool_calls[0];
    assert.equal(call.function.name, 'get_grades');
    assert.deepEqual(JSON.parse(call.function.arguments), { class: '4B' });
  });

  it('streams the spoken conversation and transcribes a recording', async () => {
    const result = await app.session.executeAsync(
      `const [base, done] = arguments;
       (async () => {
         const stream = await fetch(base + '/api/chat/stream', {
           method: 'POST',
           headers: { 'X-Api-Key': '', 'Content-Type': 'application/json' },
           body: JSON.stringify({
             message: 'Bonjour', sessionToken: '__hostside_login__', history: [], vocal: true,
           }),
         });
         const reader = stream.body.getReader();
         const decoder = new TextDecoder();
         let text = '';
         for (;;) {
           const { done: end, value } = await reader.read();
           if (end) break;
           text += decoder.decode(value, { stream: true });
         }
         const events = text.split('\\n')
           .filter((l) => l.startsWith('data: '))
           .map((l) => JSON.parse(l.slice(6)));
         const form = new FormData();
         const audio = new File([new Uint8Array([1, 2, 3])], 'audio.webm', { type: 'audio/mp4' });
         form.append('audio', audio);
         const stt = await fetch(base + '/api/vocal/stt', {
           method: 'POST',
           headers: { 'X-Api-Key': '', Authorization: 'Bearer __hostside_login__' },
           body: form,
         });
         return { events, stt: { status: stt.status, body: await stt.json() } };
       })().then(done, (e) => done({ error: String(e) }));`,
      [companion.url],
    );
    assert.ok(result.events, JSON.stringify(result));
    assert.equal(result.events.at(-1).type, 'done');
    assert.ok(result.events.some((e) => e.type === 'token'));
    assert.equal(result.stt.status, 200);
    assert.deepEqual(result.stt.body, { text: 'Quels cours ai-je demain ?' });

    const lines = fs.readFileSync(record, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(
      lines.map((l) => l.path),
      ['/api/chat/completion', '/api/chat/stream', '/api/vocal/stt'],
    );
    assert.deepEqual(lines[2].body.audio, {
      fileName: 'audio.webm',
      contentType: 'audio/mp4',
      bytes: 3,
    });
  });

  it('answers the native speech commands, with or without speech-dispatcher', async () => {
    const voices = await invoke(app.session, 'speech_voices', {});
    assert.equal(voices.ok, true, JSON.stringify(voices));
    assert.equal(typeof voices.value.available, 'boolean');
    assert.ok(Array.isArray(voices.value.voices));
    const spoken = await invoke(app.session, 'speech_speak', { text: 'Bonjour', rate: 1.05 });
    if (voices.value.available) {
      assert.equal(spoken.ok, true, JSON.stringify(spoken));
      assert.equal(typeof spoken.value.utteranceId, 'string');
    } else {
      assert.equal(spoken.ok, false);
    }
    assert.equal((await invoke(app.session, 'speech_stop', {})).ok, true);
    const refused = await invoke(app.session, 'speech_rate', { rate: 'vite' });
    assert.equal(refused.ok, false);
  });
});
