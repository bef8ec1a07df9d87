// The page-wide class and period lists of the signed-in account, shared by the
// timetable, gradebook and report card. Each list is fetched at most once at a
// time; a change of account, token or profile empties both, so one teacher never
// sees another's classes after a profile switch. The profile counts because the
// account key alone is the teacher's name and an establishment the native
// sign-in leaves empty: a teacher with a profile in each of two schools has the
// same account key in both.
import { invoke } from './bridge';
import type { NamedEntity, PeriodSummary } from './screenData';

export type ClassItem = NamedEntity;
export type PeriodItem = PeriodSummary;

interface CacheState {
  account: string | null;
  token: string | null;
  profileId: string | null;
  classes: ClassItem[] | null;
  periods: PeriodItem[] | null;
  pendingClasses: Promise<ClassItem[]> | null;
  pendingPeriods: Promise<PeriodItem[]> | null;
  generation: number;
}

// Documented page-wide singleton: it lives as long as the page.
const cache: CacheState = {
  account: null,
  token: null,
  profileId: null,
  classes: null,
  periods: null,
  pendingClasses: null,
  pendingPeriods: null,
  generation: 0,
};

/** Empties the cache when the account changes; a token or profile id counts only when given. */
export function syncScreenCache(
  account: string | null,
  token?: string | null,
  profileId?: string | null,
): void {
  const tokenChanged = token !== undefined && token !== cache.token;
  const profileChanged = profileId !== undefined && profileId !== cache.profileId;
  if (account === cache.account && !tokenChanged && !profileChanged) return;
  cache.account = account;
  if (token !== undefined) cache.token = token;
  if (profileId !== undefined) cache.profileId = profileId;
  cache.classes = null;
  cache.periods = null;
  cache.pendingClasses = null;
  cache.pendingPeriods = null;
  cache.generation += 1;
}

type ListKey = 'classes' | 'periods';
type PendingKey = 'pendingClasses' | 'pendingPeriods';

function loadList<T>(key: ListKey, pendingKey: PendingKey, fetch: () => Promise<T[]>): Promise<T[]> {
  const cached = cache[key] as T[] | null;
  if (cached) return Promise.resolve(cached);
  const running = cache[pendingKey] as Promise<T[]> | null;
  if (running) return running;
  const generation = cache.generation;
  const pending: Promise<T[]> = fetch()
    .then((list) => {
      // An answer for an account the page has left is handed back but not kept.
      if (generation === cache.generation) (cache[key] as T[] | null) = list;
      return list;
    })
    .finally(() => {
      if (cache[pendingKey] === pending) cache[pendingKey] = null;
    });
  (cache[pendingKey] as Promise<T[]> | null) = pending;
  return pending;
}

export const loadClasses = (): Promise<ClassItem[]> =>
  loadList('classes', 'pendingClasses', () => invoke('data_fetch_classes'));

export const loadPeriods = (): Promise<PeriodItem[]> =>
  loadList('periods', 'pendingPeriods', () => invoke('data_fetch_periods'));

export const cachedClasses = (): ClassItem[] | null => cache.classes;
export const cachedPeriods = (): PeriodItem[] | null => cache.periods;
