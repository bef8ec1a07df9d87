// How clearly a microphone hears the teacher: levels measured every 200 ms,
// a noise floor learnt over the first 20 seconds, then a score from the loud
// and the typical levels above that floor, and a grade among the inputs.

export const LEVELS_KEPT = 600;
export const LEARNING_MEASURES = 100;
const SCORED_WINDOW = 200;

/** The two level terms of one measurement: waveform energy and mean spectrum. */
export function levelTerms(waveform: Uint8Array, spectrum: Uint8Array): { wave: number; spectrum: number } {
  let squares = 0;
  for (const byte of waveform) {
    const v = (byte - 128) / 128;
    squares += v * v;
  }
  const rms = waveform.length ? Math.sqrt(squares / waveform.length) : 0;
  let sum = 0;
  for (const byte of spectrum) sum += byte;
  const mean = spectrum.length ? sum / spectrum.length : 0;
  return { wave: rms * 400, spectrum: (mean / 256) * 100 };
}

export function levelOf(waveform: Uint8Array, spectrum: Uint8Array): number {
  const t = levelTerms(waveform, spectrum);
  return Math.max(t.wave, t.spectrum);
}

/** Width of the live bar, in percent. */
export function barWidth(level: number): number {
  return Math.min(100, (level / 50) * 100);
}

/** The mean of the lowest 30% of the levels, at least 2. */
export function noiseFloor(levels: readonly number[]): number {
  const sorted = [...levels].sort((a, b) => a - b);
  const low = sorted.slice(0, Math.max(1, Math.floor(sorted.length * 0.3)));
  const mean = low.reduce((s, v) => s + v, 0) / low.length;
  return Math.max(2, Number.isFinite(mean) ? mean : 0);
}

/** The score of the last 200 levels over the floor: 70% clarity, 30% loudness. */
export function scoreOf(levels: readonly number[], floor: number): number {
  const sorted = levels.slice(-SCORED_WINDOW).sort((a, b) => a - b);
  if (sorted.length === 0) return 0;
  const peak = sorted[Math.min(sorted.length - 1, Math.floor(0.95 * sorted.length))];
  const median = sorted[Math.floor(sorted.length / 2)];
  const clarity = Math.min(100, (0.2 * ((peak - floor) / floor) + 0.8 * ((median - floor) / floor)) * 10);
  const loudness = Math.min(100, (0.2 * peak + 0.8 * median) * 2);
  return 0.7 * clarity + 0.3 * loudness;
}

/** The shown score moves slowly; the first score is taken as it is. */
export function smoothScore(previous: number | null, score: number): number {
  return previous === null ? score : 0.03 * score + 0.97 * previous;
}

export type Grade = { label: 'Faible' | 'Moyen' | 'Fort'; color: string; recommended: boolean };

/** Grades of the inputs with a score above 0; the others get none. */
export function gradeInputs(scores: readonly (number | null)[]): (Grade | null)[] {
  const scored = scores.filter((s): s is number => s !== null && s > 0);
  if (scored.length === 0) return scores.map(() => null);
  if (scored.length === 1) {
    return scores.map((s) =>
      s !== null && s > 0 ? { label: 'Fort', color: '#22c55e', recommended: false } : null,
    );
  }
  const low = Math.min(...scored);
  const high = Math.max(...scored);
  const best = scores.findIndex((s) => s === high);
  return scores.map((s, i) => {
    if (s === null || s <= 0) return null;
    const place = high === low ? 0.5 : (s - low) / (high - low);
    const recommended = i === best;
    if (place < 0.33) return { label: 'Faible', color: '#ef4444', recommended };
    if (place < 0.67) return { label: 'Moyen', color: '#f59e0b', recommended };
    return { label: 'Fort', color: '#22c55e', recommended };
  });
}
