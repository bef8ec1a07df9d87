import { describe, expect, it } from 'vitest';
import { digitCountText, lockedText, spokenDigits, wrongCodeText } from './voiceSignInTexts';

describe('spokenDigits', () => {
  it.each([
    ['un deux trois quatre', '1234', true],
    ['1 2 3 4', '1234', true],
    ['Zéro, une; Sept ! neuf.', '0179', true],
    ['12 34', '1234', true],
    ['douze trente', '', false],
    ['trente-quatre', '4', false],
    ['1234 5', '12345', false],
    ['', '', false],
  ])('%j gives %j', (text, digits, valid) => {
    expect(spokenDigits(text)).toEqual({ digits, valid });
  });
});

describe('the voice sign-in sentences', () => {
  it.each([
    [digitCountText(0), '0 chiffre reconnu. Veuillez prononcer 4 chiffres.'],
    [digitCountText(1), '1 chiffre reconnu. Veuillez prononcer 4 chiffres.'],
    [digitCountText(5), '5 chiffres reconnus. Veuillez prononcer 4 chiffres.'],
    [wrongCodeText(1), 'Code incorrect. 1 essai restant.'],
    [wrongCodeText(3), 'Code incorrect. 3 essais restants.'],
    [lockedText(600_000), 'Trop de tentatives. Veuillez patienter 10 minutes.'],
    [lockedText(61_000), 'Trop de tentatives. Veuillez patienter 2 minutes.'],
    [lockedText(59_000), 'Trop de tentatives. Veuillez patienter 1 minute.'],
  ])('%s', (got, wanted) => {
    expect(got).toBe(wanted);
  });
});
