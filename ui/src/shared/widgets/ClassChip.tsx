import { colorFor } from '../classColors';

export interface ClassChipProps {
  name: string;
  /** Colours by this key instead of the name (for example a class id shared by renamed groups). */
  colorKey?: string;
  size?: 'sm' | 'md';
}

export function ClassChip({ name, colorKey, size = 'md' }: ClassChipProps) {
  const family = colorFor(colorKey ?? name);
  return (
    <span
      className={`class-chip class-chip-${size}`}
      style={{ color: family.dark, background: family.light }}
    >
      {name}
    </span>
  );
}
