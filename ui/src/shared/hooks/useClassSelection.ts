// The class and period choice of the class-based screens: read once from the
// address and the account's remembered choice, kept as the teacher changes it,
// and remembered again for the next visit.
import { useEffect, useState } from 'react';
import { useLocation, useSearchParams } from 'react-router';
import { pickClass, type WantedClass } from '../classChoice';
import { cachedClasses, loadClasses, loadPeriods, syncScreenCache, type ClassItem } from '../screenCache';
import type { PeriodSummary } from '../screenData';
import { accountKey, readSelection, updateSelection } from '../storage';
import { useScreenData } from './useScreenData';

export interface ClassSelection {
  classes: ClassItem[];
  classesLoading: boolean;
  classesError: unknown;
  retryClasses(): void;
  chosenClass: ClassItem | null;
  chooseClass(id: string): void;
  periods: PeriodSummary[];
  periodsLoading: boolean;
  /** The period list could not be loaded: no selector, loads go without a period. */
  periodsFailed: boolean;
  /** The chosen period's name; null for none; undefined while the first period is still unknown. */
  period: string | null | undefined;
  choosePeriod(name: string): void;
}

export interface ClassSelectionOptions {
  /** The signed-in account's token and active profile: a change empties the lists. */
  token: string | null;
  activeProfileId: string | null;
  /** Keeps only the classes of these kinds (1 class, 2 group). */
  kinds?: readonly number[];
}

/** A page-wide list of the signed-in account: the cache is emptied first if the account changed. */
export function ofAccount<T>(token: string | null, activeProfileId: string | null, load: () => Promise<T>) {
  syncScreenCache(accountKey(), token, activeProfileId);
  return load();
}

const text = (value: unknown): string | null => (typeof value === 'string' && value ? value : null);

export function useClassSelection({ token, activeProfileId, kinds }: ClassSelectionOptions): ClassSelection {
  const [searchParams] = useSearchParams();
  // What the screen was opened with; later changes to the address are the screen's own.
  const [wanted, setWanted] = useState<WantedClass>(() => {
    const remembered = readSelection();
    return {
      queryId: searchParams.get('classId'),
      queryName: searchParams.get('class'),
      rememberedId: text(remembered.classId),
      rememberedName: text(remembered.className),
    };
  });
  const [periodChoice, setPeriodChoice] = useState<string | null>(
    () => text(searchParams.get('period')) ?? text(readSelection().period),
  );
  const [initialList] = useState(() => {
    syncScreenCache(accountKey(), token, activeProfileId);
    return cachedClasses();
  });

  const classLoad = useScreenData({
    account: activeProfileId,
    args: [token],
    load: () => ofAccount(token, activeProfileId, loadClasses),
  });
  const periodLoad = useScreenData({
    account: activeProfileId,
    args: [token],
    load: () => ofAccount(token, activeProfileId, loadPeriods),
  });

  const all = classLoad.data ?? initialList ?? [];
  const classes = kinds ? all.filter((c) => kinds.includes(c.kind)) : all;
  const { chosen, byName } = pickClass(classes, wanted);

  // A class found by its name after the list came is remembered by its id.
  const loaded = classLoad.data !== undefined;
  useEffect(() => {
    if (loaded && byName && chosen) updateSelection({ classId: chosen.id });
  }, [loaded, byName, chosen]);

  const periods = periodLoad.data ?? [];
  const periodsFailed = periodLoad.error !== undefined;
  let period: string | null | undefined = periodChoice;
  if (period === null) {
    if (periodLoad.data) period = periodLoad.data[0]?.name ?? null;
    else if (!periodsFailed) period = undefined;
  }

  return {
    classes,
    classesLoading: classLoad.loading,
    classesError: classLoad.error,
    retryClasses: classLoad.retry,
    chosenClass: chosen,
    chooseClass: (id) => {
      const cls = classes.find((c) => c.id === id);
      if (!cls) return;
      updateSelection({ classId: cls.id, className: cls.name });
      setWanted({ queryId: cls.id });
    },
    periods,
    periodsLoading: periodLoad.loading,
    periodsFailed,
    period,
    choosePeriod: (name) => {
      updateSelection({ period: name });
      setPeriodChoice(name);
    },
  };
}

/** Marks the address changes a screen makes itself to follow its choices. */
const OWN_QUERY = { screenQuery: true };

/** Replaces the address's query (no new history entry) by the non-empty values, in order. */
export function useQuerySync(values: Record<string, string | null | undefined>, enabled = true): void {
  const [searchParams, setSearchParams] = useSearchParams();
  const next = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) if (value) next.set(key, value);
  const wantedText = next.toString();
  const currentText = searchParams.toString();
  useEffect(() => {
    if (enabled && wantedText !== currentText) {
      setSearchParams(new URLSearchParams(wantedText), { replace: true, state: OWN_QUERY });
    }
  }, [enabled, wantedText, currentText, setSearchParams]);
}

/**
 * Changes when the screen is opened again with another address while it is
 * shown (a link to another class from the assistant), not when it follows its
 * own choices: a screen keyed by it starts again from the new address.
 */
export function useVisitKey(): string {
  const location = useLocation();
  const [key, setKey] = useState(location.key);
  const own = (location.state as typeof OWN_QUERY | null)?.screenQuery === true;
  if (!own && location.key !== key) setKey(location.key);
  return own ? key : location.key;
}
