// One conversation turn with the model and the local tools: the conversation
// goes to the companion's completion endpoint, every tool the model asks for
// runs here against the teacher's own Pronote session, and the final answer is
// played out piece by piece. At most ten completion requests per turn.
import { companionHeaders, companionUrl, loadAppSettings } from '../../shared/companion';
import { invoke, type ToolDefinition } from '../../shared/bridge';
import type { HistoryEntry } from '../../app/chat';

export const MAX_TOOL_ROUNDS = 10;
export const PLAY_OUT_PAUSE_MS = 20;
export const THINKING_STATUS = 'Réflexion en cours...';
export const AUTH_FAILURE_TEXT =
  "Le service IA est indisponible (erreur d'authentification). Vérifiez votre connexion réseau ou contactez l'administrateur.";
export const TOO_MANY_ROUNDS_TEXT = "Trop d'appels d'outils successifs. Reformulez votre demande.";
export const CONNECTION_ERROR_TEXT = 'Erreur de connexion';
export const UNREADABLE_ARGUMENTS_TEXT = "Arguments d'outil illisibles";

export interface TurnCallbacks {
  onStatus(text: string): void;
  onToken(piece: string): void;
  onDone(): void;
  onError(message: string): void;
}

/** What keeps names on the machine; absent when the teacher turned it off. */
export interface Privacy {
  /** Learns the names the page can know before the question leaves (class lists). */
  prepare?(): Promise<void>;
  /** Real names → labels, in text going out. */
  conceal(text: string): string;
  /** Labels → real names, in text coming back. */
  reveal(text: string): string;
  /** Learns the names in a tool's decoded result. */
  learn(value: unknown): void;
  /** `change` applied to every text of a decoded value. */
  mapTexts(value: unknown, change: (text: string) => string): unknown;
}

export interface ToolLoopDeps {
  systemPrompt(): string | Promise<string>;
  toolDefinitions(): Promise<ToolDefinition[]>;
  toolStatus(name: string): Promise<string>;
  executeTool(name: string, args: Record<string, unknown>): Promise<string>;
  complete(body: CompletionRequest, signal: AbortSignal): Promise<Response>;
  pause(ms: number, signal: AbortSignal): Promise<void>;
  privacy?: Privacy | null;
}

export interface ModelMessage {
  role: 'system' | 'user' | 'assistant' | 'tool';
  content?: string | null;
  name?: string;
  tool_call_id?: string;
  tool_calls?: ToolCall[];
  [key: string]: unknown;
}

export interface ToolCall {
  id: string;
  function: { name: string; arguments?: string | Record<string, unknown> };
  [key: string]: unknown;
}

export interface CompletionRequest {
  messages: ModelMessage[];
  tools: ToolDefinition[];
  tool_choice: 'auto';
}

/** A turn that was stopped: nothing more is reported. */
class Cancelled extends Error {}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

async function errorTextOf(answer: Response): Promise<string> {
  try {
    const body: unknown = JSON.parse(await answer.text());
    const error = isObject(body) ? body.error : undefined;
    if (typeof error === 'string' && error) return error;
    if (isObject(error) && typeof error.message === 'string' && error.message) return error.message;
  } catch {
    // Not JSON: the status alone.
  }
  return `Erreur ${answer.status}`;
}

function decodeArguments(raw: ToolCall['function']['arguments']): Record<string, unknown> {
  if (raw === undefined || raw === null) return {};
  if (typeof raw !== 'string') return raw;
  if (!raw.trim()) return {};
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    value = null;
  }
  if (!isObject(value) || Array.isArray(value)) throw new Error(UNREADABLE_ARGUMENTS_TEXT);
  return value;
}

/** The tool's result as sent to the model, with its names replaced when asked. */
function outgoingResult(result: string, privacy: Privacy | null | undefined): string {
  if (!privacy) return result;
  try {
    const value: unknown = JSON.parse(result);
    privacy.learn(value);
    return JSON.stringify(privacy.mapTexts(value, privacy.conceal));
  } catch {
    return privacy.conceal(result);
  }
}

async function playTurn(
  question: string,
  history: readonly HistoryEntry[],
  callbacks: TurnCallbacks,
  deps: ToolLoopDeps,
  signal: AbortSignal,
): Promise<void> {
  const check = () => {
    if (signal.aborted) throw new Cancelled();
  };
  const privacy = deps.privacy ?? null;
  callbacks.onStatus(THINKING_STATUS);
  await privacy?.prepare?.();
  check();
  const conceal = (text: string) => (privacy ? privacy.conceal(text) : text);
  const messages: ModelMessage[] = [
    { role: 'system', content: await deps.systemPrompt() },
    ...history
      .filter((e) => e.role === 'user' || e.role === 'assistant')
      .map((e) => ({ role: e.role, content: conceal(e.content) })),
    { role: 'user', content: conceal(question) },
  ];
  const tools = await deps.toolDefinitions();

  for (let round = 0; round < MAX_TOOL_ROUNDS; round++) {
    check();
    const answer = await deps.complete({ messages, tools, tool_choice: 'auto' }, signal);
    if (answer.status === 401) {
      check();
      callbacks.onError(AUTH_FAILURE_TEXT);
      return;
    }
    if (answer.status < 200 || answer.status > 299) throw new Error(await errorTextOf(answer));
    const body: unknown = await answer.json();
    const choices = isObject(body) ? body.choices : undefined;
    const choice: unknown = Array.isArray(choices) ? choices[0] : undefined;
    if (!isObject(choice) || !isObject(choice.message)) throw new Error('Réponse invalide du serveur');
    const message = choice.message as ModelMessage;
    messages.push(message);

    const calls = Array.isArray(message.tool_calls) ? message.tool_calls : [];
    if (choice.finish_reason === 'tool_calls' && calls.length > 0) {
      for (const call of calls) {
        check();
        const name = call.function?.name ?? '';
        let args = decodeArguments(call.function?.arguments);
        if (privacy) args = privacy.mapTexts(args, privacy.reveal) as Record<string, unknown>;
        callbacks.onStatus(await deps.toolStatus(name));
        const result = await deps.executeTool(name, args);
        check();
        messages.push({
          role: 'tool',
          name,
          content: outgoingResult(result, privacy),
          tool_call_id: call.id,
        });
      }
      continue;
    }

    check();
    callbacks.onStatus('');
    const raw = typeof message.content === 'string' ? message.content : '';
    const content = privacy ? privacy.reveal(raw) : raw;
    for (const piece of content.match(/\S+|\s+/g) ?? []) {
      check();
      callbacks.onToken(piece);
      await deps.pause(PLAY_OUT_PAUSE_MS, signal);
    }
    check();
    callbacks.onDone();
    return;
  }
  callbacks.onError(TOO_MANY_ROUNDS_TEXT);
}

/** Runs one typed turn; the returned controller cancels it (nothing more is reported then). */
export function runToolLoop(
  question: string,
  history: readonly HistoryEntry[],
  callbacks: TurnCallbacks,
  deps: ToolLoopDeps = defaultToolLoopDeps(),
): AbortController {
  const controller = new AbortController();
  const { signal } = controller;
  playTurn(question, history, callbacks, deps, signal).catch((error: unknown) => {
    if (signal.aborted || error instanceof Cancelled) return;
    const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    callbacks.onError(message || CONNECTION_ERROR_TEXT);
  });
  return controller;
}

// --- The program's own parts ---------------------------------------------------

let definitions: Promise<ToolDefinition[]> | null = null;

function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    signal.addEventListener(
      'abort',
      () => {
        clearTimeout(timer);
        resolve();
      },
      { once: true },
    );
  });
}

/** The companion's completion endpoint and the core's tools. */
export function defaultToolLoopDeps(overrides: Partial<ToolLoopDeps> = {}): ToolLoopDeps {
  return {
    systemPrompt: () => '',
    toolDefinitions: () => {
      definitions ??= invoke('assistant_tools', {}).catch((error: unknown) => {
        definitions = null;
        throw error;
      });
      return definitions;
    },
    toolStatus: (name) => invoke('assistant_tool_status', { name }).catch(() => 'Traitement en cours...'),
    executeTool: (name, args) =>
      invoke('assistant_execute_tool', { name, arguments: args as Record<string, never> }),
    complete: async (body, signal) => {
      await loadAppSettings();
      return fetch(companionUrl('/api/chat/completion'), {
        method: 'POST',
        headers: companionHeaders({ 'Content-Type': 'application/json' }),
        body: JSON.stringify(body),
        signal,
      });
    },
    pause,
    ...overrides,
  };
}
