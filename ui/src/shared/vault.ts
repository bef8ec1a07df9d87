// Sealing and opening of ENT automations. The key derivation and the
// authenticated encryption run in the core; the page only sees "Code incorrect".
import { NativeCommandError, invoke, type JsonObject, type VaultRecord } from './bridge';
import type { LoginStep } from './profileTypes';

export interface AutomationPayload {
  entFormSteps: LoginStep[];
  pronotePin?: string;
}

const WRONG_CODE_KIND = 'VaultCodeError';

export class WrongCodeError extends Error {
  constructor() {
    super('Code incorrect');
    this.name = 'WrongCodeError';
  }
}

export async function sealAutomation(payload: AutomationPayload, code: string): Promise<VaultRecord> {
  const clean: JsonObject = { entFormSteps: JSON.parse(JSON.stringify(payload.entFormSteps ?? [])) };
  if (payload.pronotePin !== undefined) clean.pronotePin = payload.pronotePin;
  return invoke('vault_seal', { payload: clean, code });
}

export async function openAutomation(record: VaultRecord, code: string): Promise<AutomationPayload> {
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
