import type { JsonValue } from './bridge';
import type { StoredAutomation } from './vault';

/** One captured ENT form step (recorded and replayed in the ENT window). */
export interface LoginStep {
  signature: string;
  [key: string]: JsonValue;
}

/** A saved account, as kept in the host store file. Absent members are missing, never null. */
export interface Profile {
  id: string;
  name: string;
  pronoteUrl: string;
  username: string;
  pronoteToken: string;
  deviceUUID: string;
  navigatorIdentifier?: string;
  userName: string;
  establishment: string;
  /** The sealed automation; wrapped by the secret protection since it exists. */
  automationBlob?: StoredAutomation;
  autoFillENT?: boolean;
  entFormSteps?: LoginStep[];
  pronotePin?: string;
}

export type ProfileStatus = 'connecting' | 'connected' | 'disconnected';

export const DEFAULT_PROFILE_NAME = 'Mon établissement';
export const NATIVE_SESSION_MARKER = '__hostside_login__';
