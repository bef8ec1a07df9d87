// The sign-in progress display. Until a step reports its own progress the bar
// follows the clock: quick to 85 % in the first seven seconds, then an easing
// that never quite reaches the end, so a slow school server still looks alive.
import { useEffect, useRef, useState } from 'react';

export const PROGRESS_TICK_MS = 100;

export const TIMED_LABELS: readonly { from: number; label: string }[] = [
  { from: 0, label: 'Connexion au serveur...' },
  { from: 2, label: "Détection de l'ENT..." },
  { from: 4, label: 'Authentification...' },
  { from: 8, label: 'Validation en cours...' },
  { from: 14, label: 'Récupération de la session...' },
  { from: 22, label: 'Finalisation...' },
];

/** Progress shown t seconds after the sign-in began, when no step has reported yet. */
export function timedProgress(t: number): number {
  if (t < 7) return (Math.max(0, t) / 7) * 85;
  return Math.min(96, 85 + 11 * (1 - Math.exp(-(t - 7) / 15)));
}

export function timedLabel(t: number): string {
  let label = TIMED_LABELS[0].label;
  for (const row of TIMED_LABELS) if (row.from <= t) label = row.label;
  return label;
}

/** One 100 ms step of the shown value towards a reported target. */
export function stepTowards(shown: number, target: number): number {
  if (target >= 100) return 100;
  if (shown < target) {
    const gap = target - shown;
    const next = shown + gap * 0.15;
    return target - next < 0.5 ? target : next;
  }
  const ceiling = Math.min(target + 8, 96);
  return shown < ceiling ? Math.min(ceiling, shown + 0.15) : shown;
}

export interface ProgressReport {
  percent: number;
  label: string;
}

export interface ProgressState {
  value: number;
  label: string;
}

/**
 * Drives the display while `busy` is set. `report` holds the last progress a
 * sign-in step announced (none: the clock decides); `done` jumps to 100 %.
 */
const IDLE: ProgressState = { value: 0, label: '' };

export function useLoginProgress(
  busy: boolean,
  report: ProgressReport | null,
  done = false,
  now: () => number = () => performance.now(),
): ProgressState {
  const [state, setState] = useState<ProgressState>(IDLE);
  const latest = useRef({ report, done, now });
  useEffect(() => {
    latest.current = { report, done, now };
  });

  useEffect(() => {
    if (!busy) return undefined;
    const startedAt = latest.current.now();
    const tick = () => {
      const { report: r, done: finished, now: clock } = latest.current;
      setState((prev) => {
        if (finished) return { value: 100, label: r?.label ?? prev.label };
        if (!r) {
          const t = (clock() - startedAt) / 1000;
          return { value: timedProgress(t), label: timedLabel(t) };
        }
        return { value: stepTowards(prev.value, r.percent), label: r.label };
      });
    };
    const first = setTimeout(tick, 0);
    const timer = setInterval(tick, PROGRESS_TICK_MS);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
      setState(IDLE);
    };
  }, [busy]);

  if (!busy) return IDLE;
  // A completed sign-in shows its end at once rather than at the next tick.
  return done ? { value: 100, label: state.label } : state;
}
