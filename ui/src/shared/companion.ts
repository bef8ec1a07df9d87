// Calls to the companion service (language model relay, speech-to-text) and
// to page-relative API paths. The companion base URL and API key are program
// settings read once from the host.
import { ApiError } from './apiError';
import { hasBridge, invoke, type AppSettings } from './bridge';

let settings: AppSettings | null = null;
let settingsLoad: Promise<AppSettings> | null = null;

/** Reads the host's settings once; every later call uses the same values. */
export function loadAppSettings(): Promise<AppSettings> {
  if (settings) return Promise.resolve(settings);
  settingsLoad ??= invoke('app_settings')
    .then((s) => {
      settings = { ...s, companionUrl: (s.companionUrl ?? '').replace(/\/+$/, '') };
      return settings;
    })
    .catch((error) => {
      settingsLoad = null;
      throw error;
    });
  return settingsLoad;
}

/** Settings as last loaded; tests and callers that already awaited `loadAppSettings`. */
export function currentAppSettings(): AppSettings | null {
  return settings;
}

export function setAppSettingsForTests(value: AppSettings | null): void {
  settings = value;
  settingsLoad = null;
}

function requireSettings(): AppSettings {
  if (!settings) throw new Error('Réglages du programme non chargés');
  return settings;
}

export function companionUrl(path: string): string {
  return requireSettings().companionUrl + path;
}

/** The API-key header (always present, empty when the key is), then the caller's entries. */
export function companionHeaders(extra: Record<string, string> = {}): Record<string, string> {
  const headers: Record<string, string> = { 'X-Api-Key': requireSettings().companionApiKey ?? '' };
  for (const [name, value] of Object.entries(extra)) {
    for (const existing of Object.keys(headers)) {
      if (existing.toLowerCase() === name.toLowerCase()) delete headers[existing];
    }
    headers[name] = value;
  }
  return headers;
}

export interface InvalidAnswer {
  error: string;
  details: string;
  debugLog: string[];
}

function hintOf(body: string): string {
  const title = /<title>([^\n]*?)<\/title>/i.exec(body);
  if (title) return title[1].trim();
  return body
    .slice(0, 120)
    .replace(/<[^>]*>/g, '')
    .trim();
}

/** The answer's JSON body, or a readable record when a proxy or gateway answered with something else. */
export async function readJsonAnswer(answer: Response): Promise<unknown> {
  const body = await answer.text();
  try {
    return JSON.parse(body);
  } catch {
    // Not JSON: described below.
  }
  const hint = hintOf(body);
  const status = answer.status;
  console.error(`[API] Non-JSON response (HTTP ${status}):`, body.slice(0, 500));
  const record: InvalidAnswer = {
    error: 'Réponse invalide du serveur',
    details: `Le serveur a renvoyé une réponse inattendue (HTTP ${status}${hint ? ` — ${hint}` : ''}). Réessayez dans quelques instants.`,
    debugLog: [
      `[ERROR] Réponse non-JSON du serveur (HTTP ${status})`,
      `[HTTP] Content-Type: ${answer.headers.get('content-type') ?? 'absent'}`,
      `[HTTP] Body (500 premiers caractères): ${body.slice(0, 500)}`,
    ],
  };
  return record;
}

export interface Recording {
  blob: Blob;
  /** Media type of the recording; the blob's own type when absent. */
  mimeType?: string;
}

const field = (value: unknown, name: string): unknown =>
  value && typeof value === 'object' ? (value as Record<string, unknown>)[name] : undefined;
const textField = (value: unknown, name: string): string | undefined => {
  const v = field(value, name);
  return typeof v === 'string' && v ? v : undefined;
};

async function transcribe(path: string, audio: Recording, headers: Record<string, string>): Promise<string> {
  await loadAppSettings();
  const form = new FormData();
  const type = audio.mimeType || audio.blob.type || 'application/octet-stream';
  // The service expects this file name whatever the recording's real format.
  form.append('audio', new File([audio.blob], 'audio.webm', { type }));
  const answer = await fetch(companionUrl(path), {
    method: 'POST',
    headers: companionHeaders(headers),
    body: form,
  });
  const value = await readJsonAnswer(answer);
  if (answer.status < 200 || answer.status > 299) {
    throw new ApiError(
      answer.status,
      textField(value, 'error') ?? 'Echec de transcription',
      textField(value, 'details') ?? '',
    );
  }
  const text = field(value, 'text');
  return typeof text === 'string' ? text : '';
}

export function transcribeAudio(audio: Recording, token: string): Promise<string> {
  return transcribe('/api/vocal/stt', audio, { Authorization: `Bearer ${token}` });
}

export function transcribeAudioPublic(audio: Recording): Promise<string> {
  return transcribe('/api/vocal/stt-public', audio, {});
}

// --- Page-relative API ---------------------------------------------------------

/** What the page-relative calls need from the auth context. */
export interface ApiAuth {
  token: string | null;
  refreshTokenAction(token: string): void;
  logoutAction(): void;
}

export interface CallInit {
  method?: string;
  headers?: Record<string, string>;
  body?: BodyInit | null;
  signal?: AbortSignal;
}

function pageUrl(path: string): URL {
  return new URL(path, window.location.origin);
}

async function send(auth: ApiAuth, url: URL, init: CallInit): Promise<unknown> {
  const token = auth.token;
  if (!token) throw new ApiError(401, 'Non authentifié');
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  for (const [name, value] of Object.entries(init.headers ?? {})) {
    if (name.toLowerCase() === 'authorization') delete headers.Authorization;
    headers[name] = value;
  }
  const answer = await fetch(url.toString(), {
    method: init.method ?? 'GET',
    headers,
    body: init.body ?? null,
    signal: init.signal,
  });
  const refreshed = answer.headers.get('X-Refreshed-Token');
  if (refreshed) auth.refreshTokenAction(refreshed);
  if (answer.status === 401) {
    auth.logoutAction();
    throw new ApiError(401, 'Session expirée');
  }
  const ok = answer.status >= 200 && answer.status <= 299;
  const body = await answer.text();
  let value: unknown = {};
  if (body !== '') {
    try {
      value = JSON.parse(body);
    } catch {
      if (!ok) throw new ApiError(answer.status, `Erreur ${answer.status}`, body);
      value = {};
    }
  }
  if (!ok) {
    throw new ApiError(
      answer.status,
      textField(value, 'error') ?? `Erreur ${answer.status}`,
      textField(value, 'details') ?? '',
      value,
    );
  }
  return value;
}

export function fetchApi<T = unknown>(
  auth: ApiAuth,
  path: string,
  query?: Record<string, string | number | boolean | null | undefined>,
  cancel?: AbortSignal,
): Promise<T> {
  const url = pageUrl(path);
  for (const [name, value] of Object.entries(query ?? {})) {
    if (value === undefined || value === null || value === '') continue;
    url.searchParams.append(name, String(value));
  }
  return send(auth, url, { method: 'GET', signal: cancel }) as Promise<T>;
}

export function postApi<T = unknown>(
  auth: ApiAuth,
  path: string,
  body: unknown,
  cancel?: AbortSignal,
): Promise<T> {
  return send(auth, pageUrl(path), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal: cancel,
  }) as Promise<T>;
}

export function callApi<T = unknown>(auth: ApiAuth, path: string, init: CallInit): Promise<T> {
  return send(auth, pageUrl(path), init) as Promise<T>;
}

/** Whether the host answered: in the desktop kind settings always come from it. */
export const companionAvailable = () => hasBridge();
