import { describe, expect, it } from 'vitest';
import { stepTowards, timedLabel, timedProgress } from './progress';

describe('sign-in progress', () => {
  it('follows the clock: linear to 85 % at 7 s, then eases below 96 %', () => {
    expect(timedProgress(0)).toBe(0);
    expect(timedProgress(3.5)).toBeCloseTo(42.5);
    expect(timedProgress(7)).toBeCloseTo(85);
    expect(timedProgress(22)).toBeCloseTo(85 + 11 * (1 - Math.exp(-1)));
    expect(timedProgress(10_000)).toBeLessThanOrEqual(96);
    // Never moves backwards across the joint at 7 s.
    expect(timedProgress(7.1)).toBeGreaterThan(timedProgress(6.9));
  });

  it.each([
    [0, 'Connexion au serveur...'],
    [1.99, 'Connexion au serveur...'],
    [2, "Détection de l'ENT..."],
    [7.9, 'Authentification...'],
    [8, 'Validation en cours...'],
    [21, 'Récupération de la session...'],
    [60, 'Finalisation...'],
  ])('at %s s reads %s', (t, label) => {
    expect(timedLabel(t)).toBe(label);
  });

  it('closes 15 % of the gap to a reported value, then creeps at most 8 points past it', () => {
    expect(stepTowards(0, 85)).toBeCloseTo(12.75);
    expect(stepTowards(84.6, 85)).toBe(85); // less than 0.5 left: jump
    expect(stepTowards(85, 85)).toBeCloseTo(85.15);
    expect(stepTowards(93, 85)).toBe(93);
    expect(stepTowards(92.9, 85)).toBeCloseTo(93);
    expect(stepTowards(95.9, 95)).toBeCloseTo(96); // capped at 96, not 103
    expect(stepTowards(96, 95)).toBe(96);
    expect(stepTowards(40, 100)).toBe(100);
  });
});
