import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  checkLockout,
  clearLockout,
  formatLockoutRemaining,
  recordFailedAttempt,
  triesLeft,
} from './lockout';

describe('lockout', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2025-03-03T08:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('locks at the fourth wrong code, refuses without moving the end, and expires after 10 minutes', () => {
    expect(triesLeft(recordFailedAttempt('p'))).toBe(3);
    recordFailedAttempt('p');
    expect(recordFailedAttempt('p')).toEqual({ attempts: 3 });
    expect(checkLockout('p')).toEqual({ locked: false, remainingMs: 0 });
    const locked = recordFailedAttempt('p');
    expect(locked).toEqual({ attempts: 4, lockedUntil: Date.now() + 600_000 });

    vi.advanceTimersByTime(60_000);
    expect(checkLockout('p')).toEqual({ locked: true, remainingMs: 540_000 });
    expect(JSON.parse(localStorage.getItem('ardelle_lockout_p') ?? '')).toEqual(locked);

    vi.advanceTimersByTime(540_000);
    expect(checkLockout('p')).toEqual({ locked: false, remainingMs: 0 });
    expect(localStorage.getItem('ardelle_lockout_p')).toBeNull();
    expect(recordFailedAttempt('p')).toEqual({ attempts: 1 });
  });

  it('three wrong codes then the right one leave no record; profiles are independent', () => {
    for (let i = 0; i < 3; i += 1) recordFailedAttempt('a');
    recordFailedAttempt('b');
    clearLockout('a');
    expect(localStorage.getItem('ardelle_lockout_a')).toBeNull();
    expect(recordFailedAttempt('b')).toEqual({ attempts: 2 });
  });

  it('reads an unreadable record as no attempts', () => {
    localStorage.setItem('ardelle_lockout_p', '{broken');
    expect(checkLockout('p').locked).toBe(false);
    expect(recordFailedAttempt('p')).toEqual({ attempts: 1 });
  });

  it.each([
    [61_000, '1 min 01 s'],
    [59_001, '1 min 00 s'],
    [59_000, '59 s'],
    [545_000, '9 min 05 s'],
    [1, '1 s'],
  ])('formats %i ms as %j', (ms, text) => {
    expect(formatLockoutRemaining(ms)).toBe(text);
  });
});
