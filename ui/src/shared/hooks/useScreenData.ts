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
  load(): Promise<T>;
  /** False holds the load back (the data then stays absent and nothing is loading). */
  enabled?: boolean;
  /** Called once per failed load that is still current, for a toast or a log. */
  onError?(error: unknown): void;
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
}: ScreenDataRequest<T>): ScreenData<T> {
  const [attempt, setAttempt] = useState(0);
  const [settled, setSettled] = useState<Settled<T> | null>(null);
  const key = JSON.stringify([account, ...args, attempt]);

  const start = useEffectEvent(() => load());
  const failed = useEffectEvent((error: unknown) => onError?.(error));

  useEffect(() => {
    if (!enabled) return undefined;
    let current = true;
    start().then(
      (value) => {
        if (current) setSettled({ key, ok: true, value });
      },
      (reason: unknown) => {
        if (!current) return;
        // A rejection without a reason still counts as a failure the screen can show.
        const error = reason ?? new Error('Chargement impossible');
        setSettled({ key, ok: false, error });
        failed(error);
      },
    );
    return () => {
      current = false;
    };
  }, [key, enabled]);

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
