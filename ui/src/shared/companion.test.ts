import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from './apiError';
import {
  callApi,
  fetchApi,
  postApi,
  readJsonAnswer,
  setAppSettingsForTests,
  transcribeAudio,
  transcribeAudioPublic,
  type ApiAuth,
} from './companion';

const fetchMock = vi.fn<typeof fetch>();

beforeEach(() => {
  vi.stubGlobal('fetch', fetchMock);
  setAppSettingsForTests({
    companionUrl: 'https://companion.example',
    companionApiKey: '',
    pronoteDomain: 'index-education.net',
    demoUrl: '',
    demoUsername: '',
    demoPassword: '',
    academyDomains: [],
  });
});
afterEach(() => {
  fetchMock.mockReset();
  vi.unstubAllGlobals();
  setAppSettingsForTests(null);
});

const failure = (p: Promise<unknown>) =>
  p.then(
    () => {
      throw new Error('expected a failure');
    },
    (e: unknown) => e as ApiError,
  );

const answer = (body: string, status = 200, headers: Record<string, string> = {}) =>
  new Response(new TextEncoder().encode(body), { status, headers });

describe('readJsonAnswer', () => {
  it('decodes JSON and describes a gateway page by its title', async () => {
    expect(await readJsonAnswer(answer('{"text":"ok"}'))).toEqual({ text: 'ok' });
    const page = '<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>';
    expect(await readJsonAnswer(answer(page, 502, { 'content-type': 'text/html' }))).toEqual({
      error: 'Réponse invalide du serveur',
      details:
        'Le serveur a renvoyé une réponse inattendue (HTTP 502 — 502 Bad Gateway). Réessayez dans quelques instants.',
      debugLog: [
        '[ERROR] Réponse non-JSON du serveur (HTTP 502)',
        '[HTTP] Content-Type: text/html',
        `[HTTP] Body (500 premiers caractères): ${page}`,
      ],
    });
  });

  it('keeps at most 120 characters of an untitled body as the hint and 500 in the log', async () => {
    const body = `<div><p>${'x'.repeat(200)}</p></div>`;
    const record = (await readJsonAnswer(answer(body, 500))) as { details: string; debugLog: string[] };
    expect(record.details).toBe(
      `Le serveur a renvoyé une réponse inattendue (HTTP 500 — ${'x'.repeat(112)}). Réessayez dans quelques instants.`,
    );
    expect(record.debugLog[1]).toBe('[HTTP] Content-Type: absent');
    expect(record.debugLog[2]).toBe(`[HTTP] Body (500 premiers caractères): ${body.slice(0, 500)}`);
    const empty = (await readJsonAnswer(answer('', 502))) as { details: string };
    expect(empty.details).toBe(
      'Le serveur a renvoyé une réponse inattendue (HTTP 502). Réessayez dans quelques instants.',
    );
  });
});

describe('speech-to-text', () => {
  it('sends the recording as audio.webm with its own type, the API key and the bearer token', async () => {
    fetchMock.mockResolvedValueOnce(answer('{"text":"bonjour"}'));
    const text = await transcribeAudio({ blob: new Blob(['a']), mimeType: 'audio/mp4' }, 'tok');
    expect(text).toBe('bonjour');
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('https://companion.example/api/vocal/stt');
    expect(init?.headers).toEqual({ 'X-Api-Key': '', Authorization: 'Bearer tok' });
    const file = (init?.body as FormData).get('audio') as File;
    expect([file.name, file.type]).toEqual(['audio.webm', 'audio/mp4']);
  });

  it('raises the server error, or "Echec de transcription" when it gave none', async () => {
    fetchMock.mockResolvedValueOnce(answer('{"error":"Fichier trop long","details":"max 60 s"}', 413));
    await expect(transcribeAudioPublic({ blob: new Blob(['a']) })).rejects.toEqual(
      new ApiError(413, 'Fichier trop long', 'max 60 s'),
    );
    expect(fetchMock.mock.calls[0][0]).toBe('https://companion.example/api/vocal/stt-public');
    expect(fetchMock.mock.calls[0][1]?.headers).toEqual({ 'X-Api-Key': '' });
    fetchMock.mockResolvedValueOnce(answer('{}', 500));
    const error = await failure(transcribeAudioPublic({ blob: new Blob(['a']) }));
    expect([error.status, error.message]).toEqual([500, 'Echec de transcription']);
    // A gateway page is reported as such, with its title in the details.
    fetchMock.mockResolvedValueOnce(answer('<title>Bad Gateway</title>', 502));
    const gateway = await failure(transcribeAudioPublic({ blob: new Blob(['a']) }));
    expect([gateway.message, gateway.details]).toEqual([
      'Réponse invalide du serveur',
      'Le serveur a renvoyé une réponse inattendue (HTTP 502 — Bad Gateway). Réessayez dans quelques instants.',
    ]);
  });
});

describe('page-relative calls', () => {
  const auth = (token: string | null = 't1'): ApiAuth & { log: string[] } => {
    const log: string[] = [];
    return {
      token,
      log,
      refreshTokenAction: (t) => log.push(`refresh ${t}`),
      logoutAction: () => log.push('logout'),
    };
  };

  it('refuses to send anything without a token', async () => {
    await expect(fetchApi(auth(null), '/api/x')).rejects.toEqual(new ApiError(401, 'Non authentifié'));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('resolves against the page origin, drops empty query entries and keeps 0', async () => {
    fetchMock.mockResolvedValueOnce(answer(''));
    expect(
      await fetchApi(auth(), '/api/attendance/pending', { a: '', b: undefined, c: 0, d: 'x y' }),
    ).toEqual({});
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(`${window.location.origin}/api/attendance/pending?c=0&d=x+y`);
    expect(init?.headers).toEqual({ Authorization: 'Bearer t1' });
  });

  it('maps statuses and bodies to values and errors', async () => {
    fetchMock.mockResolvedValueOnce(answer('', 500));
    await expect(fetchApi(auth(), '/a')).rejects.toEqual(new ApiError(500, 'Erreur 500', ''));
    fetchMock.mockResolvedValueOnce(answer('<html>index</html>', 200));
    expect(await postApi(auth(), '/a', { x: 1 })).toEqual({});
    expect(fetchMock.mock.calls[1][1]).toMatchObject({
      method: 'POST',
      body: '{"x":1}',
      headers: { Authorization: 'Bearer t1', 'Content-Type': 'application/json' },
    });
    fetchMock.mockResolvedValueOnce(answer('{"error":"Cours introuvable","details":"id 4"}', 404));
    await expect(fetchApi(auth(), '/a')).rejects.toEqual(
      new ApiError(404, 'Cours introuvable', 'id 4', { error: 'Cours introuvable', details: 'id 4' }),
    );
    fetchMock.mockResolvedValueOnce(answer('plain failure', 503));
    await expect(fetchApi(auth(), '/a')).rejects.toEqual(new ApiError(503, 'Erreur 503', 'plain failure'));
  });

  it('refreshes the token before logging out on a 401 that carries a new one', async () => {
    const a = auth();
    fetchMock.mockResolvedValueOnce(answer('', 401, { 'X-Refreshed-Token': 't2' }));
    await expect(fetchApi(a, '/a')).rejects.toEqual(new ApiError(401, 'Session expirée'));
    expect(a.log).toEqual(['refresh t2', 'logout']);
  });

  it("lets the caller's own Authorization header win", async () => {
    fetchMock.mockResolvedValueOnce(answer('{"ok":true}'));
    await callApi(auth(), '/a', { method: 'PUT', headers: { authorization: 'Basic x' } });
    expect(fetchMock.mock.calls[0][1]?.headers).toEqual({ authorization: 'Basic x' });
  });
});
