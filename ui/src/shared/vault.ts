// Sealing and opening of ENT automations. The key derivation and the
// authenticated encryption run in the core; the page only sees "Code incorrect".
//
// A 4-digit code is only 10 000 tries, and the wrong-code lockout lives in the
// page: a copied store file would fall to an offline search in minutes. So the
// sealed record is stored wrapped with the key that protects saved tokens
// (Secret Service, or the 0600 key file beside the store): the file alone opens
// nothing. The record inside keeps its own format. Records saved before the
// wrapping are still opened, and callers save them again wrapped.
import { NativeCommandError, invoke, type JsonObject, type VaultRecord } from './bridge';
import type { LoginStep } from './profileTypes';

export interface AutomationPayload {
  entFormSteps: LoginStep[];
  pronotePin?: string;
}

/** A vault record as stored in a profile: its JSON text, protected. */
export interface WrappedVaultRecord {
  protected: string;
}

export type StoredAutomation = VaultRecord | WrappedVaultRecord;

const WRONG_CODE_KIND = 'VaultCodeError';

export class WrongCodeError extends Error {
  constructor() {
    super('Code incorrect');
    this.name = 'WrongCodeError';
  }
}

/**
 * The key that protects the automation could not be read on this computer
 * (keyring locked or missing, key file gone). Not a wrong code: the attempt
 * must not count against the teacher.
 */
export class AutomationLockedError extends Error {
  constructor() {
    super(
      'Connexion automatique indisponible : la clé qui la protège est introuvable sur cet ordinateur. ' +
        'Utilisez la connexion manuelle.',
    );
    this.name = 'AutomationLockedError';
  }
}

export function isWrapped(record: unknown): record is WrappedVaultRecord {
  return (
    !!record &&
    typeof record === 'object' &&
    typeof (record as { protected?: unknown }).protected === 'string'
  );
}

/** Saved before records were wrapped: to be saved again wrapped once opened. */
export function needsWrapping(record: StoredAutomation | undefined): record is VaultRecord {
  return !!record && !isWrapped(record);
}

export async function wrapRecord(record: VaultRecord): Promise<WrappedVaultRecord> {
  return { protected: await invoke('secret_protect', { value: JSON.stringify(record) }) };
}

async function unwrapRecord(stored: StoredAutomation): Promise<VaultRecord> {
  if (!isWrapped(stored)) return stored;
  let text: string;
  try {
    text = await invoke('secret_reveal', { value: stored.protected });
  } catch (error) {
    console.error(
      '[Login] automation key unavailable:',
      error instanceof Error ? error.message : String(error),
    );
    throw new AutomationLockedError();
  }
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    record = null;
  }
  // Authenticated by the wrapping key, so this is damage, not a guess: it
  // reads like a wrong code, as a damaged record does.
  if (!record || typeof record !== 'object' || Array.isArray(record)) throw new WrongCodeError();
  return record as VaultRecord;
}

/** Seals the payload with the code and wraps the record for storage. */
export async function sealAutomation(payload: AutomationPayload, code: string): Promise<WrappedVaultRecord> {
  const clean: JsonObject = { entFormSteps: JSON.parse(JSON.stringify(payload.entFormSteps ?? [])) };
  if (payload.pronotePin !== undefined) clean.pronotePin = payload.pronotePin;
  return wrapRecord(await invoke('vault_seal', { payload: clean, code }));
}

export async function openAutomation(stored: StoredAutomation, code: string): Promise<AutomationPayload> {
  const record = await unwrapRecord(stored);
  let opened: JsonObject;
  try {
    opened = await invoke('vault_open', { record, code });
  } catch (error) {
    // A wrong code and altered ciphertext look alike ("Code incorrect"). A
    // record that is not even well-formed, or a host that could not run the
    // command, is reported as it is and must not pass for a wrong code.
    if (error instanceof NativeCommandError && error.kind === WRONG_CODE_KIND) throw new WrongCodeError();
    throw error;
  }
  if (!opened || typeof opened !== 'object' || !Array.isArray(opened.entFormSteps))
    throw new WrongCodeError();
  return opened as unknown as AutomationPayload;
}
