// Per-profile limit on wrong automation codes, kept in the page's local
// storage. Four wrong codes in a row lock the profile for ten minutes.
import { LOCKOUT_PREFIX } from './storage';

export const MAX_ATTEMPTS = 4;
export const LOCK_DURATION_MS = 600_000;

export interface LockoutRecord {
  attempts: number;
  lockedUntil?: number;
}

const keyOf = (profileId: string) => LOCKOUT_PREFIX + profileId;

function readRecord(profileId: string): LockoutRecord {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(keyOf(profileId)) ?? 'null');
    if (value && typeof value === 'object' && !Array.isArray(value)) {
      const v = value as { attempts?: unknown; lockedUntil?: unknown };
      const attempts = typeof v.attempts === 'number' && Number.isFinite(v.attempts) ? v.attempts : 0;
      return typeof v.lockedUntil === 'number' && Number.isFinite(v.lockedUntil)
        ? { attempts, lockedUntil: v.lockedUntil }
        : { attempts };
    }
  } catch {
    // An unreadable record counts as no attempts.
  }
  return { attempts: 0 };
}

export function checkLockout(profileId: string): { locked: boolean; remainingMs: number } {
  const record = readRecord(profileId);
  if (record.lockedUntil !== undefined) {
    const remaining = record.lockedUntil - Date.now();
    if (remaining > 0) return { locked: true, remainingMs: remaining };
    localStorage.removeItem(keyOf(profileId));
  }
  return { locked: false, remainingMs: 0 };
}

export function recordFailedAttempt(profileId: string): LockoutRecord {
  const previous = readRecord(profileId);
  const record: LockoutRecord = { attempts: previous.attempts + 1 };
  if (record.attempts >= MAX_ATTEMPTS) record.lockedUntil = Date.now() + LOCK_DURATION_MS;
  localStorage.setItem(keyOf(profileId), JSON.stringify(record));
  return record;
}

export function clearLockout(profileId: string): void {
  localStorage.removeItem(keyOf(profileId));
}

export function triesLeft(record: LockoutRecord): number {
  return Math.max(0, MAX_ATTEMPTS - record.attempts);
}

export function formatLockoutRemaining(ms: number): string {
  const s = Math.ceil(ms / 1000);
  const m = Math.floor(s / 60);
  const r = s % 60;
  return m > 0 ? `${m} min ${String(r).padStart(2, '0')} s` : `${s} s`;
}
