// The one way a screen loads its data. Every load is keyed by the account it
// was asked for and by its arguments: an answer is kept only while that key is
// still the screen's, so a week the teacher has left, or an account they have
// switched away from, never shows under the current title. The core answers
// from whichever session is active when the request runs, which is why the
// active profile is part of every key.
import { useCallback, useEffect, useEffectEvent, useState } from 'react';

type KeyPart = string | number | boolean | null | undefined;

export interface ScreenDataRequest<T> {
  /** The active profile id (null before one is chosen). A switch reloads. */
  account: string | null;
  /** What else the answer depends on; a change reloads. */
  args: readonly KeyPart[];
  /** The signal is aborted when the answer is no longer wanted. */
  load(signal: AbortSignal): Promise<T>;
  /** False holds the load back (the data then stays absent and nothing is loading). */
  enabled?: boolean;
  /** Called once per failed load that is still current, for a toast or a log. */
  onError?(error: unknown): void;
  /**
   * Waits this long before loading; a change of key during the wait cancels
   * it, so a quick series of choices loads only the last one.
   */
  delayMs?: number;
  /** Called when a load is given up, during its wait (true) or while it runs (false). */
  onCancel?(waiting: boolean): void;
}

export interface ScreenData<T> {
  /** The answer for the current key; absent while it loads or when it failed. */
  data: T | undefined;
  /** The failure of the current key's load, if any. */
  error: unknown;
  loading: boolean;
  /** Loads the current key again. */
  retry(): void;
}

type Settled<T> = { key: string; ok: true; value: T } | { key: string; ok: false; error: unknown };

export function useScreenData<T>({
  account,
  args,
  load,
  enabled = true,
  onError,
  delayMs = 0,
  onCancel,
}: ScreenDataRequest<T>): ScreenData<T> {
  const [attempt, setAttempt] = useState(0);
  const [settled, setSettled] = useState<Settled<T> | null>(null);
  const key = JSON.stringify([account, ...args, attempt]);

  const start = useEffectEvent((signal: AbortSignal) => load(signal));
  const failed = useEffectEvent((error: unknown) => onError?.(error));
  const cancelled = useEffectEvent((waiting: boolean) => onCancel?.(waiting));

  useEffect(() => {
    if (!enabled) return undefined;
    const controller = new AbortController();
    let phase: 'waiting' | 'running' | 'settled' = 'waiting';
    const run = () => {
      phase = 'running';
      start(controller.signal).then(
        (value) => {
          if (controller.signal.aborted) return;
          phase = 'settled';
          setSettled({ key, ok: true, value });
        },
        (reason: unknown) => {
          if (controller.signal.aborted) return;
          phase = 'settled';
          // A rejection without a reason still counts as a failure the screen can show.
          const error = reason ?? new Error('Chargement impossible');
          setSettled({ key, ok: false, error });
          failed(error);
        },
      );
    };
    const timer = delayMs > 0 ? setTimeout(run, delayMs) : null;
    if (timer === null) run();
    return () => {
      if (timer !== null) clearTimeout(timer);
      controller.abort();
      if (phase !== 'settled') cancelled(phase === 'waiting');
    };
  }, [key, enabled, delayMs]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  // What was settled for another key is not this key's answer, even for the
  // one render before the new load starts.
  const mine = settled?.key === key ? settled : null;
  return {
    data: mine?.ok ? mine.value : undefined,
    error: mine && !mine.ok ? mine.error : undefined,
    loading: enabled && mine === null,
    retry,
  };
}
