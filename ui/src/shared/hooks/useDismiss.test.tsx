import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LiveAnnouncer } from '../announcer';
import { ErrorBox } from '../widgets/ErrorBox';
import { useDismiss, type DismissHandlers } from './useDismiss';

afterEach(cleanup);

function Overlay({ handlers, active = true }: { handlers: DismissHandlers; active?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, handlers, active);
  return (
    <>
      <div ref={ref} data-overlay>
        <button type="button">dedans</button>
      </div>
      <button type="button">dehors</button>
      <span className="claimed">menu ailleurs</span>
    </>
  );
}

describe('useDismiss', () => {
  it('calls Escape and outside presses, not presses inside or what the overlay claims', () => {
    const onEscape = vi.fn();
    const onOutsidePress = vi.fn();
    render(
      <Overlay
        handlers={{
          onEscape,
          onOutsidePress,
          isInside: (t) => t instanceof Element && t.closest('[data-overlay], .claimed') !== null,
        }}
      />,
    );
    fireEvent.mouseDown(screen.getByText('dedans'));
    fireEvent.mouseDown(screen.getByText('menu ailleurs'));
    expect(onOutsidePress).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText('dehors'));
    expect(onOutsidePress).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(screen.getByText('dehors'), { key: 'Enter' });
    fireEvent.keyDown(screen.getByText('dehors'), { key: 'Escape' });
    expect(onEscape).toHaveBeenCalledTimes(1);
  });

  it('listens only while active', () => {
    const onEscape = vi.fn();
    const onOutsidePress = vi.fn();
    render(<Overlay handlers={{ onEscape, onOutsidePress }} active={false} />);
    fireEvent.mouseDown(screen.getByText('dehors'));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onEscape).not.toHaveBeenCalled();
    expect(onOutsidePress).not.toHaveBeenCalled();
  });

  it('stops Escape before the page when it comes first', () => {
    const page = vi.fn();
    document.addEventListener('keydown', page);
    const onEscape = vi.fn();
    render(<Overlay handlers={{ onEscape, escapeFirst: true }} />);
    fireEvent.keyDown(screen.getByText('dedans'), { key: 'Escape' });
    document.removeEventListener('keydown', page);
    expect(onEscape).toHaveBeenCalledTimes(1);
    expect(page).not.toHaveBeenCalled();
  });
});

describe('ErrorBox', () => {
  it('is spoken through the one announcer, not a live region of its own', () => {
    render(
      <>
        <LiveAnnouncer />
        <ErrorBox message="Impossible de charger la semaine" />
      </>,
    );
    expect(screen.getByTestId('announcer-assertive').textContent).toBe('Impossible de charger la semaine');
    expect(document.querySelector('.error-box')?.getAttribute('role')).toBeNull();
  });
});
