import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setAppSettingsForTests } from '../../shared/companion';
import { LineReader, streamConversation, type StreamCallbacks } from './stream';

const bytes = (text: string) => new TextEncoder().encode(text);

function callbacks() {
  const events: string[] = [];
  const cb: StreamCallbacks = {
    onStatus: (t) => events.push(`status:${t}`),
    onToken: (t) => events.push(`token:${t}`),
    onDone: () => events.push('done'),
    onError: (m) => events.push(`error:${m}`),
    onAuthError: () => events.push('auth'),
    onToolResults: (r) => events.push(`results:${r.length}`),
    onTokenRefresh: (t) => events.push(`refresh:${t}`),
  };
  return { events, cb };
}

/** An answer whose body arrives in exactly these chunks. */
function chunked(chunks: Uint8Array[], init: ResponseInit = {}) {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const c of chunks) controller.enqueue(c);
      controller.close();
    },
  });
  return new Response(body, { status: 200, ...init });
}

beforeEach(() =>
  setAppSettingsForTests({
    companionUrl: 'http://compagnon.test',
    companionApiKey: '',
    pronoteDomain: '',
    demoUrl: '',
    demoUsername: '',
    demoPassword: '',
    academyDomains: [],
  }),
);
afterEach(() => setAppSettingsForTests(null));

describe('LineReader', () => {
  it('keeps a line cut between chunks whole, and a character cut between its bytes', () => {
    const all = bytes('data: {"type":"token","text":"élève"}\nfin');
    // Cut inside "é" (two bytes) and inside the line.
    const cut = all.indexOf(0xc3) + 1;
    const reader = new LineReader();
    expect(reader.push(all.slice(0, cut))).toEqual([]);
    expect(reader.push(all.slice(cut))).toEqual(['data: {"type":"token","text":"élève"}']);
  });
});

describe('streamConversation', () => {
  it('reports each event once, skips what is no event, and drops an unfinished last line', async () => {
    const text = [
      'data: {"type":"status","text":"Recherche..."}',
      ': commentaire',
      'data:',
      'data: pas du JSON',
      'data: {"type":"token","text":"Bon"}',
      'data: {"type":"token","text":"jour é"}',
      'data: {"type":"toolResults","results":[{"tool":"get_classes"}]}',
      'data: {"type":"done"}',
      'data: {"type":"token","text":"perdu"}',
    ].join('\n');
    const all = bytes(text);
    const chunks = [
      all.slice(0, 17),
      all.slice(17, 130),
      all.slice(130, all.length - 3),
      all.slice(all.length - 3),
    ];
    const fetcher = vi.fn(async () => chunked(chunks, { headers: { 'X-Refreshed-Token': 'neuf' } }));
    const { events, cb } = callbacks();
    streamConversation('Q', '__hostside_login__', [{ role: 'user', content: 'avant' }], cb, {
      vocal: true,
      fetcher,
    });
    await vi.waitFor(() => expect(events).toContain('done'));
    await new Promise((r) => setTimeout(r, 10));
    expect(events).toEqual([
      'refresh:neuf',
      'status:Recherche...',
      'token:Bon',
      'token:jour é',
      'results:1',
      'done',
    ]);
    const [url, init] = fetcher.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://compagnon.test/api/chat/stream');
    expect(JSON.parse(String(init.body))).toEqual({
      message: 'Q',
      sessionToken: '__hostside_login__',
      history: [{ role: 'user', content: 'avant' }],
      vocal: true,
    });
    expect((init.headers as Record<string, string>)['X-Api-Key']).toBe('');
  });

  it.each([
    [401, '{"error":"Token invalide"}', ['spoken:Token invalide', 'auth']],
    [500, '{"error":"Panne"}', ['spoken:Panne', 'error:Panne']],
    [503, 'indisponible', ['spoken:Erreur 503', 'error:Erreur 503']],
  ])('a refusal with status %i is reported once, spoken first', async (status, body, expected) => {
    const { events, cb } = callbacks();
    streamConversation('Q', 't', [], cb, {
      vocal: true,
      fetcher: async () => new Response(body, { status }),
      speakError: (m) => events.push(`spoken:${m}`),
    });
    await vi.waitFor(() => expect(events).toHaveLength(2));
    expect(events).toEqual(expected);
  });

  it('a cut connection is an error; an abort is silent', async () => {
    const first = callbacks();
    streamConversation('Q', 't', [], first.cb, {
      vocal: true,
      fetcher: async () => {
        throw new TypeError('Failed to fetch');
      },
    });
    await vi.waitFor(() => expect(first.events).toEqual(['error:Failed to fetch']));

    const second = callbacks();
    const controller = streamConversation('Q', 't', [], second.cb, {
      vocal: true,
      fetcher: (_url, init) =>
        new Promise((_resolve, reject) =>
          init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
        ),
    });
    controller.abort();
    await new Promise((r) => setTimeout(r, 10));
    expect(second.events).toEqual([]);
  });
});
