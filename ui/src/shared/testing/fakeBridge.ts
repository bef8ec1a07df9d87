// A typed stand-in for the host bridge in unit tests. It answers only the
// commands it was told about and fails loudly on any other, so a test notices
// a call it did not expect instead of hanging on it.
import {
  setBridgeForTests,
  type CommandArgs,
  type CommandName,
  type CommandResult,
  type HostBridge,
  type JsonValue,
} from '../bridge';

export type FakeHandler<C extends CommandName> = (
  args: CommandArgs<C>,
) => CommandResult<C> | Promise<CommandResult<C>>;
export type FakeHandlers = { [C in CommandName]?: FakeHandler<C> };

export interface FakeBridge extends HostBridge {
  readonly calls: { cmd: string; args: Record<string, unknown> }[];
  /** Commands that were called without a handler. */
  readonly unexpected: string[];
  on<C extends CommandName>(cmd: C, handler: FakeHandler<C>): void;
  emit(event: string, payload: unknown): void;
  callsOf(cmd: CommandName): Record<string, unknown>[];
}

export function createFakeBridge(handlers: FakeHandlers = {}): FakeBridge {
  const table: Record<string, (args: never) => unknown> = { ...handlers } as Record<
    string,
    (args: never) => unknown
  >;
  const listeners = new Map<string, Set<(e: { payload: unknown }) => void>>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const unexpected: string[] = [];
  return {
    calls,
    unexpected,
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = table[cmd];
      if (!handler) {
        unexpected.push(cmd);
        throw new Error(`fake bridge: unexpected command ${cmd}`);
      }
      // Answer asynchronously, as the host does, so interleavings are realistic.
      await Promise.resolve();
      // Round-trip through JSON like the real bridge, so shared objects never leak.
      const result = await handler(JSON.parse(JSON.stringify(args ?? {})) as never);
      return result === undefined ? null : JSON.parse(JSON.stringify(result));
    },
    async listen(event, handler) {
      let set = listeners.get(event);
      if (!set) {
        set = new Set();
        listeners.set(event, set);
      }
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    },
    on(cmd, handler) {
      table[cmd] = handler as (args: never) => unknown;
    },
    emit(event, payload) {
      for (const h of listeners.get(event) ?? []) h({ payload });
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
}

/** An in-memory store file behind the `store_*` commands. */
export function fakeStoreHandlers(files: Map<string, Map<string, JsonValue>> = new Map()): FakeHandlers & {
  files: Map<string, Map<string, JsonValue>>;
} {
  const handles = new Map<number, Map<string, JsonValue>>();
  let next = 1;
  const mapOf = (handle: number) => {
    const m = handles.get(handle);
    if (!m) throw new Error(`unknown store handle ${handle}`);
    return m;
  };
  return {
    files,
    store_load: ({ path }) => {
      let m = files.get(path);
      if (!m) {
        m = new Map();
        files.set(path, m);
      }
      const h = next++;
      handles.set(h, m);
      return h;
    },
    store_get: ({ handle, key }) => {
      const m = mapOf(handle);
      return m.has(key) ? { value: m.get(key) as JsonValue, exists: true } : { value: null, exists: false };
    },
    store_set: ({ handle, key, value }) => {
      mapOf(handle).set(key, value);
      return null;
    },
    store_delete: ({ handle, key }) => mapOf(handle).delete(key),
    store_save: ({ handle }) => {
      mapOf(handle);
      return null;
    },
  };
}

/** Secret protection that marks protected values visibly, so tests can see what reaches the disk. */
export function fakeSecretHandlers(): FakeHandlers {
  return {
    secret_protect: ({ value }) => `P:${value}`,
    secret_reveal: ({ value }) => (value.startsWith('P:') ? value.slice(2) : value),
  };
}

export function installFakeBridge(handlers: FakeHandlers = {}): FakeBridge {
  const fake = createFakeBridge(handlers);
  setBridgeForTests(fake);
  return fake;
}
