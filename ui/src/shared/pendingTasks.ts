// What the day overview lists as still to do (roll calls not taken, lesson
// books not filled) changes when a screen saves one: such a save marks the
// list stale here, and the overview loads it again.
import { useSyncExternalStore } from 'react';

let version = 0;
const listeners = new Set<() => void>();

export function invalidatePendingTasks(): void {
  version += 1;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Changes each time the pending tasks are marked stale: a load keyed by it runs again. */
export function usePendingTasksVersion(): number {
  return useSyncExternalStore(subscribe, () => version);
}
