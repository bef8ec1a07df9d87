import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { useScreenData } from './useScreenData';

afterEach(cleanup);

/** Loads whose answers the test releases by hand, in any order. */
function deferredLoads() {
  const waiting = new Map<string, { resolve(v: string): void; reject(e: unknown): void }>();
  const load = (name: string) =>
    new Promise<string>((resolve, reject) => {
      waiting.set(name, { resolve, reject });
    });
  const settle = async (name: string, how: 'resolve' | 'reject', value: unknown) => {
    await act(async () => {
      const w = waiting.get(name);
      if (!w) throw new Error(`no load for ${name}`);
      if (how === 'resolve') w.resolve(value as string);
      else w.reject(value);
    });
  };
  return { load, settle, started: () => [...waiting.keys()] };
}

describe('useScreenData', () => {
  it('reloads on an account switch and drops the answer of the account left', async () => {
    const loads = deferredLoads();
    const { result, rerender } = renderHook(
      ({ account, week }) =>
        useScreenData({ account, args: [week], load: () => loads.load(`${account}:${week}`) }),
      { initialProps: { account: 'a' as string | null, week: 'w1' } },
    );
    expect(result.current).toMatchObject({ loading: true, data: undefined });

    rerender({ account: 'b', week: 'w1' });
    await waitFor(() => expect(loads.started()).toEqual(['a:w1', 'b:w1']));
    await loads.settle('b:w1', 'resolve', 'courses of b');
    expect(result.current).toMatchObject({ loading: false, data: 'courses of b' });

    // The first account's answer arrives after the switch: it is not shown.
    await loads.settle('a:w1', 'resolve', 'courses of a');
    expect(result.current.data).toBe('courses of b');

    // Back to the first account: its data is loaded again, never the second's shown under it.
    rerender({ account: 'a', week: 'w1' });
    expect(result.current).toMatchObject({ loading: true, data: undefined });
  });

  it('drops an answer for arguments the screen has left, and a failure for them too', async () => {
    const loads = deferredLoads();
    const onError = vi.fn();
    const { result, rerender } = renderHook(
      ({ week }) => useScreenData({ account: 'a', args: [week], load: () => loads.load(week), onError }),
      { initialProps: { week: 'w1' } },
    );
    rerender({ week: 'w2' });
    await waitFor(() => expect(loads.started()).toEqual(['w1', 'w2']));
    await loads.settle('w1', 'reject', new Error('late failure'));
    await loads.settle('w2', 'resolve', 'week two');
    expect(result.current).toMatchObject({ data: 'week two', error: undefined, loading: false });
    expect(onError).not.toHaveBeenCalled();
  });

  it('reports a failure once and loads the same key again on retry', async () => {
    let fail = true;
    const load = vi.fn(async () => {
      if (fail) throw new Error('Pas de session Pronote active');
      return 'week';
    });
    const onError = vi.fn();
    const { result } = renderHook(() => useScreenData({ account: 'a', args: ['w1'], load, onError }));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect((result.current.error as Error).message).toBe('Pas de session Pronote active');
    expect(onError).toHaveBeenCalledTimes(1);

    fail = false;
    act(() => result.current.retry());
    expect(result.current).toMatchObject({ loading: true, error: undefined });
    await waitFor(() => expect(result.current.data).toBe('week'));
    expect(load).toHaveBeenCalledTimes(2);
    expect(onError).toHaveBeenCalledTimes(1);
  });

  it('loads nothing while disabled', async () => {
    const load = vi.fn(async () => 'x');
    const { result } = renderHook(() => useScreenData({ account: null, args: [], load, enabled: false }));
    await act(async () => {});
    expect(load).not.toHaveBeenCalled();
    expect(result.current).toMatchObject({ loading: false, data: undefined, error: undefined });
  });

  it('with a delay, loads only the key that stays for the whole wait and drops a result whose key was left', async () => {
    vi.useFakeTimers();
    try {
      const loads = deferredLoads();
      const cancels: boolean[] = [];
      const signals = new Map<string, AbortSignal>();
      const { result, rerender } = renderHook(
        ({ student }) =>
          useScreenData({
            account: 'a',
            args: [student],
            load: (signal) => {
              signals.set(student, signal);
              return loads.load(student);
            },
            delayMs: 400,
            onCancel: (waiting) => cancels.push(waiting),
          }),
        { initialProps: { student: 's1' } },
      );
      // Three changes within the wait: nothing starts until the last one has waited 400 ms.
      for (const student of ['s2', 's3', 's4']) {
        act(() => vi.advanceTimersByTime(150));
        rerender({ student });
      }
      expect(loads.started()).toEqual([]);
      expect(result.current.loading).toBe(true);
      act(() => vi.advanceTimersByTime(399));
      expect(loads.started()).toEqual([]);
      act(() => vi.advanceTimersByTime(1));
      expect(loads.started()).toEqual(['s4']);
      expect(cancels).toEqual([true, true, true]);

      // A change while s4 is in flight: its answer is dropped and its signal aborted.
      rerender({ student: 's5' });
      expect(signals.get('s4')?.aborted).toBe(true);
      expect(cancels).toEqual([true, true, true, false]);
      await loads.settle('s4', 'resolve', 'card of s4');
      expect(result.current).toMatchObject({ data: undefined, loading: true });
      act(() => vi.advanceTimersByTime(400));
      await loads.settle('s5', 'resolve', 'card of s5');
      expect(result.current).toMatchObject({ data: 'card of s5', loading: false });
    } finally {
      vi.useRealTimers();
    }
  });
});
