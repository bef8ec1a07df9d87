// Stable colours for classes and courses: the same name always gets the same
// family, so a class looks alike on every screen.
import type { CSSProperties } from 'react';

export interface ColorFamily {
  name: string;
  light: string;
  mid: string;
  dark: string;
}

export const COLOR_FAMILIES: readonly ColorFamily[] = [
  { name: 'blue', light: '#eff6ff', mid: '#60a5fa', dark: '#1e40af' },
  { name: 'rose', light: '#fff1f2', mid: '#fb7185', dark: '#9f1239' },
  { name: 'amber', light: '#fffbeb', mid: '#fbbf24', dark: '#92400e' },
  { name: 'violet', light: '#f5f3ff', mid: '#a78bfa', dark: '#5b21b6' },
  { name: 'emerald', light: '#ecfdf5', mid: '#34d399', dark: '#065f46' },
  { name: 'orange', light: '#fff7ed', mid: '#fb923c', dark: '#9a3412' },
  { name: 'cyan', light: '#ecfeff', mid: '#22d3ee', dark: '#155e75' },
  { name: 'purple', light: '#faf5ff', mid: '#c084fc', dark: '#6b21a8' },
  { name: 'pink', light: '#fdf2f8', mid: '#f472b6', dark: '#9d174d' },
  { name: 'indigo', light: '#eef2ff', mid: '#818cf8', dark: '#3730a3' },
  { name: 'teal', light: '#f0fdfa', mid: '#2dd4bf', dark: '#115e59' },
  { name: 'red', light: '#fef2f2', mid: '#f87171', dark: '#991b1b' },
];

export function colorIndex(key: string): number {
  const text = key.toUpperCase();
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h) % COLOR_FAMILIES.length;
}

export function colorFor(key: string): ColorFamily {
  return COLOR_FAMILIES[colorIndex(key)];
}

export const blockStyle = (f: ColorFamily): CSSProperties => ({
  background: f.light,
  borderColor: f.mid,
  color: f.dark,
});
export const textStyle = (f: ColorFamily): CSSProperties => ({ color: f.dark });

export const NEUTRAL_BLOCK: CSSProperties = {
  background: '#f1f5f9',
  borderColor: '#cbd5e1',
  color: '#334155',
};

/** Colour key of a course: its subject with its groups, so two groups of one subject differ. */
export function courseColorKey(subject: string | null | undefined, groups: string[] = []): string | null {
  if (!subject) return null;
  return groups.length ? `${subject} ${groups.join(', ')}` : subject;
}

export function courseBlockStyle(subject: string | null | undefined, groups: string[] = []): CSSProperties {
  const key = courseColorKey(subject, groups);
  return key === null ? NEUTRAL_BLOCK : blockStyle(colorFor(key));
}
