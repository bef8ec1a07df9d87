import { describe, expect, it } from 'vitest';
import { barWidth, gradeInputs, levelOf, noiseFloor, scoreOf, smoothScore } from './microphoneScore';

describe('microphone measurements', () => {
  it('takes the larger of the waveform and spectrum terms', () => {
    const silentWave = new Uint8Array(8).fill(128);
    expect(levelOf(silentWave, new Uint8Array(4).fill(128))).toBeCloseTo(50);
    // Full swing: rms 1 → 400.
    const loud = Uint8Array.from([0, 0, 0, 0]);
    expect(levelOf(loud, new Uint8Array(4))).toBeCloseTo(400);
    expect(barWidth(25)).toBe(50);
    expect(barWidth(400)).toBe(100);
  });

  it('learns the floor from the quietest 30%, at least 2', () => {
    expect(noiseFloor([10, 1, 2, 3, 50, 60, 70, 80, 90, 100])).toBe(2);
    expect(noiseFloor([10, 20, 30, 40, 50, 60, 70, 80, 90, 100])).toBe(20);
  });

  it('scores from the loud and typical levels of the last 200', () => {
    const levels = [...Array(300).fill(1000), ...Array(200).fill(12)];
    // Only the last 200 count: peak = median = 12 over a floor of 2.
    // clarity = min(100, (0.2*5 + 0.8*5)*10) = 50; loudness = min(100, 12*2) = 24.
    expect(scoreOf(levels, 2)).toBeCloseTo(0.7 * 50 + 0.3 * 24);
    expect(smoothScore(null, 40)).toBe(40);
    expect(smoothScore(40, 140)).toBeCloseTo(43);
  });

  it.each<[string, (number | null)[], (string | null)[]]>([
    ['none scored', [null, 0], [null, null]],
    ['one scored alone is strong, not recommended', [null, 30], [null, 'Fort']],
    ['spread, the highest recommended', [10, 40, 80, 90], ['Faible', 'Moyen', 'Fort', 'Fort*']],
    ['equal scores sit in the middle; the first is recommended', [50, 50], ['Moyen*', 'Moyen']],
  ])('%s', (_what, scores, expected) => {
    const shown = gradeInputs(scores).map((g) => (g ? `${g.label}${g.recommended ? '*' : ''}` : null));
    expect(shown).toEqual(expected);
  });
});
