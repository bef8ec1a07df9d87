import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from './testing/fakeBridge';
import { setBridgeForTests } from './bridge';
import { cachedClasses, loadClasses, loadPeriods, syncScreenCache } from './screenCache';

afterEach(() => setBridgeForTests(null));

describe('class and period cache', () => {
  it('shares one request among callers and keeps its answer per account', async () => {
    let calls = 0;
    installFakeBridge({
      data_fetch_classes: () => {
        calls += 1;
        return [{ id: 'c1', name: '3A', kind: 1 }];
      },
    });
    syncScreenCache('Mme Martin|', 'tok');
    const [a, b] = await Promise.all([loadClasses(), loadClasses()]);
    expect(a).toEqual([{ id: 'c1', name: '3A', kind: 1 }]);
    expect(b).toBe(a);
    await loadClasses();
    expect(calls).toBe(1);

    syncScreenCache('Mme Martin|'); // no token given: the token does not count
    expect(cachedClasses()).not.toBeNull();
    syncScreenCache('M. Durand|', 'tok');
    expect(cachedClasses()).toBeNull();
    await loadClasses();
    expect(calls).toBe(2);
  });

  it('empties on a switch between two profiles of the same teacher', async () => {
    installFakeBridge({ data_fetch_classes: () => [{ id: 'c1', name: '3A', kind: 1 }] });
    // Native sign-ins leave the establishment empty: both schools give one account key.
    syncScreenCache('M. Durand|', '__hostside_login__', 'lycee');
    await loadClasses();
    syncScreenCache('M. Durand|', '__hostside_login__'); // no profile given: it does not count
    expect(cachedClasses()).not.toBeNull();
    syncScreenCache('M. Durand|', '__hostside_login__', 'college');
    expect(cachedClasses()).toBeNull();
  });

  it('stores nothing after a failure, nor an answer for an account that was left', async () => {
    let fail = true;
    let release: () => void = () => {};
    installFakeBridge({
      data_fetch_periods: async () => {
        if (fail) throw new Error('Pas de session Pronote active');
        await new Promise<void>((r) => (release = r));
        return [{ name: 'Trimestre 1', start: '2025-09-01T00:00:00.000Z', end: '2025-11-30T00:00:00.000Z' }];
      },
    });
    syncScreenCache('A|', 't1');
    await expect(loadPeriods()).rejects.toThrow('Pas de session');
    fail = false;
    const pending = loadPeriods();
    await Promise.resolve();
    await Promise.resolve();
    syncScreenCache('B|', 't2');
    release();
    expect(await pending).toHaveLength(1);
    let second = 0;
    installFakeBridge({ data_fetch_periods: () => (second++, []) });
    await loadPeriods();
    expect(second).toBe(1);
  });
});
