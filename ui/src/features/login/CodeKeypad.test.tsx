import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { CodeKeypad } from './CodeKeypad';

function Keypad({ start, onErase }: { start: string; onErase: () => void }) {
  const [digits, setDigits] = useState(start);
  return (
    <CodeKeypad
      digits={digits}
      onDigit={(d) => setDigits((v) => v + d)}
      onErase={() => {
        onErase();
        setDigits((v) => v.slice(0, -1));
      }}
    />
  );
}

afterEach(() => vi.useRealTimers());

describe('code keypad', () => {
  it('shows one dot per digit, takes digits from the keyboard and disables the digit keys at four', () => {
    render(<Keypad start="12" onErase={() => {}} />);
    expect(screen.getByLabelText('Code secret')).toHaveProperty('value', '●●');
    fireEvent.click(screen.getByRole('button', { name: '7' }));
    fireEvent.click(screen.getByRole('button', { name: '8' }));
    expect(screen.getByRole('button', { name: '9' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(screen.getByLabelText('Code secret'), { key: 'Backspace' });
    fireEvent.keyDown(screen.getByLabelText('Code secret'), { key: '5' });
    expect(screen.getByLabelText('Code secret')).toHaveProperty('value', '●●●●');
  });

  it('repeats erase while held, after 400, 200, 100 then every 60 ms, and stops when released', () => {
    vi.useFakeTimers();
    const erased = vi.fn();
    render(<Keypad start="123456" onErase={erased} />);
    const erase = screen.getByRole('button', { name: 'Effacer' });
    fireEvent.pointerDown(erase, { button: 0 });
    expect(erased).toHaveBeenCalledTimes(1);
    for (const [ms, total] of [
      [399, 1],
      [1, 2],
      [200, 3],
      [100, 4],
      [60, 5],
    ])
      act(() => {
        vi.advanceTimersByTime(ms);
        expect(erased).toHaveBeenCalledTimes(total);
      });
    fireEvent.pointerUp(erase);
    act(() => vi.advanceTimersByTime(1000));
    expect(erased).toHaveBeenCalledTimes(5);
  });

  it('stops repeating once no digit is left', () => {
    vi.useFakeTimers();
    const erased = vi.fn();
    render(<Keypad start="12" onErase={erased} />);
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Effacer' }), { button: 0 });
    act(() => vi.advanceTimersByTime(5000));
    expect(erased).toHaveBeenCalledTimes(2);
  });
});
