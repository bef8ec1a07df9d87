// The streamed conversation, for a companion that runs the tools itself: the
// question goes to the stream endpoint and the reply comes back as "data: "
// lines of JSON events. (The program's own spoken turns use the local tool
// loop, since only this machine can reach the teacher's Pronote session.)
import { companionHeaders, companionUrl, loadAppSettings } from '../../shared/companion';
import { isAuthFailure } from '../../shared/errors';
import type { HistoryEntry } from '../../app/chat';
import { CONNECTION_ERROR_TEXT, type TurnCallbacks } from './toolLoop';

export interface StreamCallbacks extends TurnCallbacks {
  onAuthError(): void;
  onToolResults?(results: unknown[]): void;
  onTokenRefresh?(token: string): void;
}

export interface StreamOptions {
  vocal: boolean;
  /** Says an error aloud in the non-visual profile. */
  speakError?(message: string): void;
  /** The HTTP call (the page's fetch by default). */
  fetcher?: typeof fetch;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** Handles one complete line of the stream; anything that is no event is skipped. */
export function handleStreamLine(
  line: string,
  callbacks: StreamCallbacks,
  speakError: (m: string) => void,
): void {
  if (!line.startsWith('data: ') && !line.startsWith('data:')) return;
  const data = line.slice(line.startsWith('data: ') ? 6 : 5).trim();
  if (!data) return;
  let event: unknown;
  try {
    event = JSON.parse(data);
  } catch {
    return;
  }
  if (!isObject(event)) return;
  switch (event.type) {
    case 'status':
      callbacks.onStatus(text(event.text));
      break;
    case 'token':
      callbacks.onToken(text(event.text));
      break;
    case 'done':
      callbacks.onDone();
      break;
    case 'error':
      speakError(text(event.text));
      callbacks.onError(text(event.text));
      break;
    case 'toolResults':
      if (callbacks.onToolResults && Array.isArray(event.results)) callbacks.onToolResults(event.results);
      break;
    default:
      break;
  }
}

/** Feeds byte chunks in and hands out complete lines; a character cut between chunks stays whole. */
export class LineReader {
  private readonly decoder = new TextDecoder('utf-8');
  private buffer = '';

  push(chunk: Uint8Array): string[] {
    this.buffer += this.decoder.decode(chunk, { stream: true });
    const lines = this.buffer.split('\n');
    this.buffer = lines.pop() ?? '';
    return lines.map((l) => l.replace(/\r$/, ''));
  }
}

async function errorOf(answer: Response): Promise<string> {
  try {
    const body: unknown = JSON.parse(await answer.text());
    if (isObject(body) && typeof body.error === 'string' && body.error) return body.error;
  } catch {
    // Not JSON: the status alone.
  }
  return `Erreur ${answer.status}`;
}

async function readStream(
  question: string,
  token: string,
  history: readonly HistoryEntry[],
  callbacks: StreamCallbacks,
  options: StreamOptions,
  signal: AbortSignal,
): Promise<void> {
  const speakError = options.speakError ?? (() => undefined);
  const fetcher = options.fetcher ?? fetch;
  if (!options.fetcher) await loadAppSettings();
  const answer = await fetcher(companionUrl('/api/chat/stream'), {
    method: 'POST',
    headers: companionHeaders({ 'Content-Type': 'application/json' }),
    body: JSON.stringify({ message: question, sessionToken: token, history, vocal: options.vocal }),
    signal,
  });
  if (answer.status < 200 || answer.status > 299) {
    const message = await errorOf(answer);
    speakError(message);
    if (isAuthFailure(message, answer.status)) callbacks.onAuthError();
    else callbacks.onError(message);
    return;
  }
  const refreshed = answer.headers.get('X-Refreshed-Token');
  if (refreshed) callbacks.onTokenRefresh?.(refreshed);
  if (!answer.body) return;
  const reader = answer.body.getReader();
  const lines = new LineReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    for (const line of lines.push(value)) {
      if (signal.aborted) return;
      handleStreamLine(line, callbacks, speakError);
    }
  }
}

/** Runs one streamed turn; the returned controller aborts it. */
export function streamConversation(
  question: string,
  token: string,
  history: readonly HistoryEntry[],
  callbacks: StreamCallbacks,
  options: StreamOptions,
): AbortController {
  const controller = new AbortController();
  const { signal } = controller;
  readStream(question, token, history, callbacks, options, signal).catch((error: unknown) => {
    if (signal.aborted) return;
    const message = (error instanceof Error ? error.message : '') || CONNECTION_ERROR_TEXT;
    options.speakError?.(message);
    callbacks.onError(message);
  });
  return controller;
}
