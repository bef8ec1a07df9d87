// Sealing and opening of ENT automations. The key derivation and the
// authenticated encryption run in the core; the page only sees "Code incorrect".
import { NativeCommandError, invoke, type JsonObject, type VaultRecord } from './bridge';
import type { LoginStep } from './profileTypes';

export interface AutomationPayload {
  entFormSteps: LoginStep[];
  pronotePin?: string;
}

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
    // A wrong code and a damaged record must look alike; a host that could not
    // run the command at all is not a wrong code and must not cost a try.
    if (error instanceof NativeCommandError) throw new WrongCodeError();
    throw error;
  }
  if (!opened || typeof opened !== 'object' || !Array.isArray(opened.entFormSteps))
    throw new WrongCodeError();
  return opened as unknown as AutomationPayload;
}
