const HONORIFICS = new Set(['m.', 'mme', 'mme.', 'mlle', 'mlle.', 'mr', 'mr.', 'dr', 'dr.', 'pr', 'pr.']);

/** Two-letter badge text for a person's name, honorifics left out. */
export function initials(name: string | null | undefined): string {
  if (!name) return '??';
  const letters = name
    .split(/\s+/)
    .filter((w) => w && !HONORIFICS.has(w.toLowerCase()))
    .map((w) => w.charAt(0).toUpperCase());
  return letters.length ? letters.slice(0, 2).join('') : '??';
}
