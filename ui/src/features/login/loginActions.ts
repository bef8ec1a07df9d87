// Steps of the sign-in page that talk to the core: address normalisation, ENT
// detection and the wording of a failed sign-in.
import { invoke, NativeCommandError, type JsonValue } from '../../shared/bridge';

export const normalizePronoteUrl = (url: string): Promise<string> => invoke('pronote_normalize_url', { url });

function casActive(info: unknown): boolean {
  if (!info || typeof info !== 'object') return false;
  const record = info as { casActif?: unknown; casURL?: unknown };
  if (typeof record.casActif === 'boolean') return record.casActif;
  return typeof record.casURL === 'string' && record.casURL.length > 0;
}

function probeSaysEnt(answer: JsonValue): boolean {
  if (typeof answer === 'boolean') return answer;
  if (answer && typeof answer === 'object' && !Array.isArray(answer)) {
    for (const key of ['ent', 'isEnt', 'casActif'])
      if (typeof answer[key] === 'boolean') return answer[key] as boolean;
    const status = answer.status;
    if (typeof status === 'number') return status >= 300 && status < 400;
  }
  return false;
}

/**
 * Whether the establishment sends its teachers through an ENT portal: the
 * instance information says so, else the teacher page redirects elsewhere.
 * When neither can be read the page offers the Pronote credentials.
 */
export async function detectEnt(url: string): Promise<boolean> {
  try {
    return casActive(await invoke('pronote_instance_info', { url }));
  } catch (error) {
    console.info('[Login] instance information unavailable, probing the teacher page', messageOf(error));
  }
  try {
    return probeSaysEnt(await invoke('pronote_probe_ent', { url }));
  } catch (error) {
    console.info('[Login] ENT probe failed, offering credentials', messageOf(error));
    return false;
  }
}

export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return '';
}

function detailsOf(error: unknown): string {
  const details =
    error instanceof NativeCommandError
      ? error.details
      : error && typeof error === 'object'
        ? (error as { details?: unknown }).details
        : undefined;
  if (details === undefined || details === null || details === '') return '';
  if (typeof details === 'string') return details;
  try {
    return JSON.stringify(details);
  } catch {
    return '';
  }
}

/** "message — details", the message alone, or the fallback when the error says nothing. */
export function loginErrorText(error: unknown, fallback: string): string {
  const message = messageOf(error);
  if (!message) return fallback;
  const details = detailsOf(error);
  return details ? `${message} — ${details}` : message;
}

export function logLoginError(error: unknown): void {
  console.error('[Login] Error:', messageOf(error), '| Details:', detailsOf(error));
}
