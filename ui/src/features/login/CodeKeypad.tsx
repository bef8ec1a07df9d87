// The 4-digit code keypad: a read-only field showing one dot per digit and a
// grid of keys. Digits can be typed on the keyboard too (the field takes the
// focus). Holding the erase key repeats it, faster and faster, until no digit
// is left or the key is let go.
import { useEffect, useRef, type KeyboardEvent, type PointerEvent } from 'react';
import { Delete } from 'lucide-react';
import { CODE_LENGTH } from './loginState';

/** Delays between repeated erasures while the key is held (the last one repeats). */
export const ERASE_REPEAT_MS = [400, 200, 100, 60] as const;

interface Props {
  digits: string;
  onDigit(digit: string): void;
  onErase(): void;
  disabled?: boolean;
  /** Ties the field to the text explaining or refusing the code. */
  describedBy?: string;
  focusFirst?: boolean;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9'] as const;

export function CodeKeypad({
  digits,
  onDigit,
  onErase,
  disabled = false,
  describedBy,
  focusFirst = false,
}: Props) {
  const field = useRef<HTMLInputElement>(null);
  const count = useRef(digits.length);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const full = digits.length >= CODE_LENGTH;

  useEffect(() => {
    count.current = digits.length;
  }, [digits]);

  useEffect(() => {
    if (focusFirst) field.current?.focus();
  }, [focusFirst]);

  const stopRepeat = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stopRepeat, []);

  const repeatErase = (round: number) => {
    const delay = ERASE_REPEAT_MS[Math.min(round, ERASE_REPEAT_MS.length - 1)];
    timer.current = setTimeout(() => {
      if (count.current <= 0) {
        stopRepeat();
        return;
      }
      count.current -= 1;
      onErase();
      repeatErase(round + 1);
    }, delay);
  };

  const onErasePointerDown = (e: PointerEvent<HTMLButtonElement>) => {
    if (disabled || !digits.length || e.button !== 0) return;
    stopRepeat();
    count.current -= 1;
    onErase();
    repeatErase(0);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (disabled) return;
    if (/^[0-9]$/.test(e.key)) {
      e.preventDefault();
      if (!full) onDigit(e.key);
    } else if (e.key === 'Backspace') {
      e.preventDefault();
      if (digits.length) onErase();
    }
  };

  const digitKey = (d: string) => (
    <button
      key={d}
      type="button"
      className="login-keypad__key"
      disabled={disabled || full}
      onClick={() => onDigit(d)}
    >
      {d}
    </button>
  );

  return (
    <div className="login-keypad">
      <input
        ref={field}
        className="login-keypad__display"
        readOnly
        aria-label="Code secret"
        aria-describedby={describedBy}
        placeholder="Code à 4 chiffres"
        value={'●'.repeat(digits.length)}
        onKeyDown={onKeyDown}
      />
      <div className="login-keypad__grid" role="group" aria-label="Pavé numérique">
        {KEYS.map(digitKey)}
        <span aria-hidden="true" />
        {digitKey('0')}
        <button
          type="button"
          className="login-keypad__key"
          aria-label="Effacer"
          disabled={disabled || !digits.length}
          // A pointer erases on press and repeats while held; the keyboard erases on activation.
          onClick={(e) => {
            if (e.detail === 0) onErase();
          }}
          onPointerDown={onErasePointerDown}
          onPointerUp={stopRepeat}
          onPointerLeave={stopRepeat}
          onPointerCancel={stopRepeat}
        >
          <Delete aria-hidden="true" size={20} />
        </button>
      </div>
    </div>
  );
}
