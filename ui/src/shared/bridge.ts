// The page's side of the host bridge: a typed command table, the typed
// rebuilding of rejections, and the event listener. Every native call the page
// makes goes through `invoke` here so that names and argument shapes are
// checked by the compiler.

import type {
  AttendanceSheet,
  DiscussionList,
  DiscussionMessages,
  GradePage,
  Homework,
  LessonBookPage,
  LessonBookSaveResult,
  LessonResource,
  LessonSummary,
  NamedEntity,
  PendingTasks,
  PeriodSummary,
  Recipient,
  ReportCard,
  ServiceSummary,
  Timetable,
} from './screenData';
import type { ErrorKind } from './errorKinds';

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue };

/** What the host installs on `window` before the page's scripts run. */
export interface HostBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<() => void | Promise<void>>;
}

declare global {
  interface Window {
    ardelleBridge?: HostBridge;
  }
}

// ---------------------------------------------------------------------------
// Records exchanged with the host

export interface RawHttpResponse {
  status: number;
  headers: [string, string][] | Record<string, string>;
  body: string;
  url?: string;
  [key: string]: unknown;
}

export interface SignedInUser {
  name: string;
  establishment: string;
}

export interface RefreshInfo {
  token: string;
  username: string;
  deviceUUID: string;
  navigatorIdentifier?: string;
}

/** What the session summary of a native sign-in carries back to the page. */
export interface SessionInformation {
  url?: string;
  [key: string]: unknown;
}

export interface NativeLoginResult {
  /** Address of the instance the registered session belongs to. */
  url?: string;
  user: SignedInUser;
  refreshInfo?: RefreshInfo | null;
  /** Summary of the registered session (its address); the session itself stays in the core. */
  session?: SessionInformation | null;
  [key: string]: unknown;
}

/** The half-finished sign-in the core keeps while Pronote asks for its security step. */
export interface SecurityPending {
  /** The core's handle on the half-finished sign-in. */
  id?: string;
  deviceUUID?: string;
  isNewDevice?: boolean;
  shouldEnterPIN?: boolean;
  [key: string]: unknown;
}

export interface VaultRecord {
  salt: string;
  iv: string;
  ciphertext: string;
}

export interface AppSettings {
  companionUrl: string;
  companionApiKey: string;
  pronoteDomain: string;
  demoUrl: string;
  demoUsername: string;
  demoPassword: string;
  academyDomains: string[];
}

export interface InstanceInfo {
  [key: string]: unknown;
}

export interface ToolDefinition {
  type: string;
  function: { name: string; description?: string; parameters?: unknown };
}

type Cmd<A, R> = { args: A; result: R };
type NoArgs = Record<never, never>;

/**
 * Every command the page may send, with its argument object and its result.
 * The core's list is compared with this table by a test.
 */
export interface CommandTable {
  // HTTP and the ENT window
  raw_fetch: Cmd<
    {
      url: string;
      method?: string | null;
      headers?: [string, string][] | null;
      body?: string | null;
      maxRedirections?: number | null;
    },
    RawHttpResponse
  >;
  open_cas_webview: Cmd<{ pronoteUrl: string; incognito: boolean; initScript: string }, null>;
  show_cas_webview: Cmd<NoArgs, null>;
  cas_webview_log: Cmd<{ message: string }, null>;
  cas_form_captured: Cmd<{ step: JsonValue }, null>;
  cas_replay_failed: Cmd<{ reason: string }, null>;
  cas_ticket_captured: Cmd<{ ticket: string }, null>;
  cas_session_captured: Cmd<{ html: string }, null>;

  // Files of the Pronote session saved where the teacher chooses (native save dialog)
  file_save_download: Cmd<{ url: string; fileName: string }, { saved: boolean; fileName?: string }>;

  // Persistent store file
  store_load: Cmd<{ path: string; options?: JsonObject }, number>;
  store_get: Cmd<{ handle: number; key: string }, { value: JsonValue; exists: boolean }>;
  store_set: Cmd<{ handle: number; key: string; value: JsonValue }, null>;
  store_delete: Cmd<{ handle: number; key: string }, boolean>;
  store_save: Cmd<{ handle: number }, null>;
  store_has: Cmd<{ handle: number; key: string }, boolean>;
  store_keys: Cmd<{ handle: number }, string[]>;
  store_values: Cmd<{ handle: number }, JsonValue[]>;
  store_entries: Cmd<{ handle: number }, [string, JsonValue][]>;
  store_length: Cmd<{ handle: number }, number>;
  store_clear: Cmd<{ handle: number }, null>;
  store_reset: Cmd<{ handle: number }, null>;
  store_reload: Cmd<{ handle: number }, null>;

  // Native sign-ins
  auth_login_credentials: Cmd<
    { url: string; username: string; password: string; deviceUUID?: string; profileId?: string },
    NativeLoginResult
  >;
  auth_login_cas_html: Cmd<
    { url: string; html: string; deviceUUID: string; knownDevice: boolean; navigatorIdentifier?: string },
    NativeLoginResult
  >;
  auth_login_cas_ticket: Cmd<
    { url: string; ticket: string; deviceUUID: string; knownDevice: boolean; navigatorIdentifier?: string },
    NativeLoginResult
  >;
  auth_reconnect_token: Cmd<
    { url: string; username: string; token: string; deviceUUID: string; profileId: string },
    NativeLoginResult
  >;
  auth_complete_security: Cmd<{ pending: SecurityPending; pin?: string }, NativeLoginResult>;
  auth_logout: Cmd<NoArgs, null>;

  // Session registry
  session_adopt_default: Cmd<{ profileId: string }, null>;
  session_activate: Cmd<{ profileId: string }, null>;
  session_remove: Cmd<{ profileId: string }, null>;
  session_has: Cmd<{ profileId?: string; any?: boolean }, boolean>;
  session_clear: Cmd<NoArgs, null>;

  // Instance discovery
  pronote_normalize_url: Cmd<{ url: string }, string>;
  pronote_instance_info: Cmd<{ url: string }, InstanceInfo>;
  pronote_probe_ent: Cmd<{ url: string }, JsonValue>;

  // Data service (screen data)
  data_fetch_timetable: Cmd<{ date?: string }, Timetable>;
  data_fetch_classes: Cmd<NoArgs, NamedEntity[]>;
  data_fetch_periods: Cmd<NoArgs, PeriodSummary[]>;
  data_fetch_services: Cmd<{ class: string; period?: string }, ServiceSummary[]>;
  data_fetch_students: Cmd<{ class: string; period?: string }, NamedEntity[]>;
  data_fetch_grades: Cmd<{ class: string; service?: string; period?: string }, GradePage>;
  data_fetch_bulletin: Cmd<{ student: string; class: string; period?: string }, ReportCard>;
  data_fetch_resources: Cmd<{ from?: string; to?: string }, LessonSummary[]>;
  data_fetch_resource_by_id: Cmd<{ resourceId: string }, LessonResource>;
  data_fetch_resource_homework: Cmd<{ resourceId: string }, Homework[]>;
  data_cahier_load: Cmd<{ courseId: string; weekNumber: number }, LessonBookPage>;
  data_cahier_save: Cmd<{ save: JsonObject }, LessonBookSaveResult>;
  data_fetch_attendance_sheet: Cmd<{ courseId: string; date: string }, AttendanceSheet>;
  data_save_attendance_sheet: Cmd<{ save: JsonObject }, null>;
  data_fetch_pending_tasks: Cmd<NoArgs, PendingTasks>;
  data_fetch_discussions_list: Cmd<NoArgs, DiscussionList>;
  data_fetch_discussion_messages_by_index: Cmd<{ index: number; markAsRead?: boolean }, DiscussionMessages>;
  data_send_discussion_message_by_index: Cmd<{ index: number; content: string }, null>;
  data_fetch_recipients: Cmd<{ kind?: number }, Recipient[]>;
  data_create_new_discussion: Cmd<
    { subject: string; content: string; recipients: { id: string; kind: number; name?: string }[] },
    null
  >;

  // Assistant tools
  assistant_tools: Cmd<NoArgs, ToolDefinition[]>;
  assistant_tool_status: Cmd<{ name: string }, string>;
  assistant_execute_tool: Cmd<{ name: string; arguments?: JsonObject }, string>;

  // Sealed ENT automations and protected secrets
  vault_seal: Cmd<{ payload: JsonObject; code: string }, VaultRecord>;
  vault_open: Cmd<{ record: VaultRecord; code: string }, JsonObject>;
  secret_protect: Cmd<{ value: string }, string>;
  secret_reveal: Cmd<{ value: string }, string>;

  app_settings: Cmd<NoArgs, AppSettings>;
  app_error_kinds: Cmd<NoArgs, ErrorKind[]>;
}

export type CommandName = keyof CommandTable;
export type CommandArgs<C extends CommandName> = CommandTable[C]['args'];
export type CommandResult<C extends CommandName> = CommandTable[C]['result'];

/** Commands only the host's windows offer; the headless command line does not list them. */
export const WINDOW_COMMANDS: readonly CommandName[] = [
  'open_cas_webview',
  'show_cas_webview',
  'cas_webview_log',
  'cas_form_captured',
  'cas_replay_failed',
  'cas_ticket_captured',
  'cas_session_captured',
  'file_save_download',
];

/** Runtime copy of the table's names, so tests can compare it with the core's list. */
export const COMMAND_NAMES: readonly CommandName[] = Object.keys({
  raw_fetch: 1,
  open_cas_webview: 1,
  show_cas_webview: 1,
  cas_webview_log: 1,
  cas_form_captured: 1,
  cas_replay_failed: 1,
  cas_ticket_captured: 1,
  cas_session_captured: 1,
  file_save_download: 1,
  store_load: 1,
  store_get: 1,
  store_set: 1,
  store_delete: 1,
  store_save: 1,
  store_has: 1,
  store_keys: 1,
  store_values: 1,
  store_entries: 1,
  store_length: 1,
  store_clear: 1,
  store_reset: 1,
  store_reload: 1,
  auth_login_credentials: 1,
  auth_login_cas_html: 1,
  auth_login_cas_ticket: 1,
  auth_reconnect_token: 1,
  auth_complete_security: 1,
  auth_logout: 1,
  session_adopt_default: 1,
  session_activate: 1,
  session_remove: 1,
  session_has: 1,
  session_clear: 1,
  pronote_normalize_url: 1,
  pronote_instance_info: 1,
  pronote_probe_ent: 1,
  data_fetch_timetable: 1,
  data_fetch_classes: 1,
  data_fetch_periods: 1,
  data_fetch_services: 1,
  data_fetch_students: 1,
  data_fetch_grades: 1,
  data_fetch_bulletin: 1,
  data_fetch_resources: 1,
  data_fetch_resource_by_id: 1,
  data_fetch_resource_homework: 1,
  data_cahier_load: 1,
  data_cahier_save: 1,
  data_fetch_attendance_sheet: 1,
  data_save_attendance_sheet: 1,
  data_fetch_pending_tasks: 1,
  data_fetch_discussions_list: 1,
  data_fetch_discussion_messages_by_index: 1,
  data_send_discussion_message_by_index: 1,
  data_fetch_recipients: 1,
  data_create_new_discussion: 1,
  assistant_tools: 1,
  assistant_tool_status: 1,
  assistant_execute_tool: 1,
  vault_seal: 1,
  vault_open: 1,
  secret_protect: 1,
  secret_reveal: 1,
  app_settings: 1,
  app_error_kinds: 1,
} satisfies Record<CommandName, 1>) as CommandName[];

// ---------------------------------------------------------------------------
// Typed errors rebuilt from rejections

/** Kinds raised by the Pronote client; their messages are fixed English texts. */
export const PRONOTE_ERROR_KINDS = [
  'PageUnavailableError',
  'SuspendedIPError',
  'BusyPageError',
  'SessionExpiredError',
  'RateLimitedError',
  'AccessDeniedError',
  'ServerSideError',
  'UnreachableError',
  'BadCredentialsError',
  'AccountDisabledError',
  'AuthenticateError',
  'SecurityError',
  'SecuritySourceTooLongError',
  'DiscussionMessagesMissingError',
  'DiscussionActionError',
  'TimeoutError',
  'SessionClosedError',
] as const;
export type PronoteErrorKind = (typeof PRONOTE_ERROR_KINDS)[number];

/** A structured failure of a core command: its kind tells callers what happened. */
export class NativeCommandError extends Error {
  readonly kind: string;
  readonly details?: unknown;
  constructor(kind: string, message: string, details?: unknown) {
    super(message);
    this.name = kind;
    this.kind = kind;
    this.details = details;
  }
}

/** A Pronote client error, keeping its kind and its English message. */
export class PronoteError extends NativeCommandError {
  declare readonly kind: PronoteErrorKind;
}

/** Pronote asked for its security step; `pending` lets the page complete it. */
export class NativeSecurityError extends NativeCommandError {
  readonly pending: SecurityPending;
  constructor(message: string, pending: SecurityPending, details?: unknown) {
    super('NativeSecurityError', message || 'Pronote demande un PIN de sécurité', details);
    this.pending = pending;
  }
}

/** A data-service failure; its message is French and meant for the teacher. */
export class DataServiceError extends NativeCommandError {}

/** Host command that failed with plain text (window and HTTP commands). */
export class HostCommandError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'HostCommandError';
  }
}

function isPronoteKind(kind: string): kind is PronoteErrorKind {
  return (PRONOTE_ERROR_KINDS as readonly string[]).includes(kind);
}

/** Turns whatever a bridge promise rejected with into an `Error` the page can tell apart. */
export function rebuildBridgeError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === 'string') return new HostCommandError(reason);
  if (reason && typeof reason === 'object') {
    const r = reason as { kind?: unknown; message?: unknown; details?: unknown; pending?: unknown };
    const message = typeof r.message === 'string' ? r.message : '';
    if (typeof r.kind === 'string' && r.kind) {
      if (r.kind === 'NativeSecurityError') {
        const pending = r.pending && typeof r.pending === 'object' ? (r.pending as SecurityPending) : {};
        return new NativeSecurityError(message, pending, r.details);
      }
      if (isPronoteKind(r.kind)) return new PronoteError(r.kind, message, r.details);
      return new DataServiceError(r.kind, message, r.details);
    }
    if (message) return new HostCommandError(message);
  }
  return new HostCommandError(String(reason));
}

// ---------------------------------------------------------------------------
// Access

export class BridgeUnavailableError extends Error {
  constructor() {
    super('Pont natif indisponible');
    this.name = 'BridgeUnavailableError';
  }
}

let override: HostBridge | null = null;

/** Tests install a fake here; the program uses the host's object. */
export function setBridgeForTests(bridge: HostBridge | null): void {
  override = bridge;
}

export function currentBridge(): HostBridge | null {
  if (override) return override;
  if (typeof window !== 'undefined' && window.ardelleBridge) return window.ardelleBridge;
  return null;
}

export function hasBridge(): boolean {
  return currentBridge() !== null;
}

export async function invoke<C extends CommandName>(
  cmd: C,
  ...rest: keyof CommandArgs<C> extends never ? [args?: CommandArgs<C>] : [args: CommandArgs<C>]
): Promise<CommandResult<C>> {
  const bridge = currentBridge();
  if (!bridge) throw new BridgeUnavailableError();
  const args = (rest[0] ?? {}) as Record<string, unknown>;
  try {
    return (await bridge.invoke(cmd, args)) as CommandResult<C>;
  } catch (reason) {
    throw rebuildBridgeError(reason);
  }
}

export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const bridge = currentBridge();
  if (!bridge) throw new BridgeUnavailableError();
  const unlisten = await bridge.listen(event, (e) => handler(e.payload as T));
  return () => {
    void unlisten();
  };
}
