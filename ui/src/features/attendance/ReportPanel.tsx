// The reports of one student other than the absence (lateness, infirmary,
// observations…), opened beside the student's button. Each report is a switch
// with its label; a lateness also takes its minutes.
import { useEffect, useId, useRef, useState } from 'react';
import { useDismiss } from '../../shared/hooks/useDismiss';
import type { AttendanceSheet, AttendanceStudent } from '../../shared/screenData';
import {
  columnFlag,
  columnLabel,
  isSavable,
  lateMinutes,
  setRetardMinutes,
  shownFlags,
  toggleFlag,
} from './attendance';
import type { useRollCall } from './useRollCall';

const WIDTH = 288;
const MARGIN = 8;
const ROOM_BELOW = 200;
const MAX_ABOVE = 350;

interface Place {
  left: number;
  top: number;
  maxHeight: number;
}

/** At the button's right edge, under it when there is room, else above it. */
export function panelPlace(anchor: DOMRect, view: { width: number; height: number }): Place {
  const left = Math.max(MARGIN, Math.min(anchor.right - WIDTH, view.width - WIDTH - MARGIN));
  const below = view.height - anchor.bottom;
  const above = anchor.top;
  if (below >= ROOM_BELOW || below > above) {
    return { left, top: anchor.bottom + 4, maxHeight: Math.max(0, below - 4 - MARGIN) };
  }
  const maxHeight = Math.min(MAX_ABOVE, above - 4 - MARGIN);
  return { left, top: Math.max(MARGIN, anchor.top - 4 - maxHeight), maxHeight };
}

interface Props {
  student: AttendanceStudent;
  sheet: AttendanceSheet;
  columns: AttendanceSheet['saveMetadata']['columns'];
  anchor: HTMLElement;
  rollCall: ReturnType<typeof useRollCall>;
  onClose(): void;
}

export function ReportPanel({ student, sheet, columns, anchor, rollCall, onClose }: Props) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  // The panel opens for one button and closes when the page scrolls: it is placed once.
  const [place] = useState<Place>(() =>
    panelPlace(anchor.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }),
  );
  const change = rollCall.changes.get(student.id);
  const flags = shownFlags(student, change);

  useEffect(() => {
    box.current?.querySelector<HTMLElement>('input, button')?.focus();
    // Scrolling the page moves the button away from the panel: close it.
    const onScroll = (event: Event) => {
      if (event.target instanceof Node && box.current?.contains(event.target)) return;
      onClose();
    };
    window.addEventListener('scroll', onScroll, true);
    return () => window.removeEventListener('scroll', onScroll, true);
  }, [onClose]);

  useDismiss(box, { onEscape: () => onClose(), onOutsidePress: () => onClose(), escapeFirst: true });

  const shown = columns.filter((c) => columnFlag(c) !== null && isSavable(c));

  return (
    <div
      ref={box}
      role="dialog"
      aria-labelledby={titleId}
      className="at-panel"
      style={{ left: place.left, top: place.top, maxHeight: place.maxHeight, width: WIDTH }}
    >
      <h3 id={titleId} className="at-panel__title">
        Signalements <span className="at-panel__name">{student.name}</span>
      </h3>
      {flags.absence ? (
        <ul className="at-panel__chips">
          {shown
            .filter((c) => flags[columnFlag(c)!])
            .map((c) => (
              <li key={c.id} className="at-chip">
                {columnLabel(c)}
              </li>
            ))}
        </ul>
      ) : (
        <ul className="at-panel__list">
          {shown.map((c) => {
            const flag = columnFlag(c)!;
            const on = flags[flag];
            return (
              <li key={c.id}>
                <label className="at-switch">
                  <input
                    type="checkbox"
                    role="switch"
                    checked={on}
                    onChange={() => rollCall.setChanges((ch) => toggleFlag(ch, student, flag))}
                  />
                  <span>{columnLabel(c)}</span>
                  <span className="at-switch__state" aria-hidden="true">
                    {on ? 'oui' : 'non'}
                  </span>
                </label>
                {flag === 'retard' && on && (
                  <span className="at-minutes">
                    <input
                      type="number"
                      min={1}
                      max={120}
                      aria-label="Minutes de retard"
                      defaultValue={lateMinutes(sheet, change)}
                      onChange={(e) =>
                        rollCall.setChanges((ch) => setRetardMinutes(ch, student, e.target.value))
                      }
                    />{' '}
                    <span aria-hidden="true">min</span>
                  </span>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
