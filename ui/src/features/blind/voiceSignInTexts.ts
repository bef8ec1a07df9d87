// The voice sign-in's arithmetic and sentences: the code heard, what is said
// about it, and the lockout. The code itself is never spoken back or logged.

const NUMBER_WORDS: Record<string, string> = {
  zero: '0',
  zéro: '0',
  un: '1',
  une: '1',
  deux: '2',
  trois: '3',
  quatre: '4',
  cinq: '5',
  six: '6',
  sept: '7',
  huit: '8',
  neuf: '9',
};

/** The digits the recogniser's text holds; valid when there are exactly four. */
export function spokenDigits(text: string): { digits: string; valid: boolean } {
  const words = text
    .toLowerCase()
    .replace(/[.,;:!?'"()-]/g, ' ')
    .split(/\s+/)
    .filter((w) => w);
  let digits = '';
  for (const word of words) {
    if (/^\d+$/.test(word)) digits += word;
    else if (word in NUMBER_WORDS) digits += NUMBER_WORDS[word];
  }
  return { digits, valid: digits.length === 4 };
}

export function digitCountText(n: number): string {
  return `${n} ${n > 1 ? 'chiffres reconnus' : 'chiffre reconnu'}. Veuillez prononcer 4 chiffres.`;
}

/** Whole minutes left, a started minute counting as one. */
export function lockedText(remainingMs: number): string {
  const m = Math.max(1, Math.ceil(remainingMs / 60_000));
  return `Trop de tentatives. Veuillez patienter ${m} ${m > 1 ? 'minutes' : 'minute'}.`;
}

export const LOCKED_NOW_TEXT = 'Code incorrect. Trop de tentatives. Compte verrouillé pendant 10 minutes.';

export function wrongCodeText(triesLeft: number): string {
  return `Code incorrect. ${triesLeft} ${triesLeft > 1 ? 'essais restants' : 'essai restant'}.`;
}
