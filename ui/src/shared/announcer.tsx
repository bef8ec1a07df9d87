// The one live region of the program. This web engine reports nothing when a
// live region's text changes, only when an element is inserted into it, so
// every announcement inserts a fresh element (the previous one is removed).
import { useEffect, useRef } from 'react';

type Politeness = 'polite' | 'assertive';

const regions: Partial<Record<Politeness, HTMLElement>> = {};
const pending: { text: string; politeness: Politeness }[] = [];

function insert(region: HTMLElement, text: string) {
  const node = document.createElement('p');
  node.textContent = text;
  region.replaceChildren(node);
}

/** Speaks a message through the screen reader (and keeps it as the region's last text). */
export function announce(text: string, politeness: Politeness = 'polite'): void {
  if (!text) return;
  const region = regions[politeness];
  if (region) insert(region, text);
  else pending.push({ text, politeness });
}

/**
 * Announces a message shown on the page each time it appears or changes: error
 * boxes and inline errors are drawn as plain text and spoken through here.
 */
export function useAnnouncement(text: string | null | undefined, politeness: Politeness = 'assertive'): void {
  useEffect(() => {
    if (text) announce(text, politeness);
  }, [text, politeness]);
}

function Region({ politeness }: { politeness: Politeness }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const node = ref.current;
    if (!node) return undefined;
    regions[politeness] = node;
    for (let i = 0; i < pending.length;) {
      if (pending[i].politeness === politeness) insert(node, pending.splice(i, 1)[0].text);
      else i += 1;
    }
    return () => {
      if (regions[politeness] === node) delete regions[politeness];
    };
  }, [politeness]);
  return (
    <div
      ref={ref}
      className="visually-hidden"
      aria-live={politeness}
      aria-atomic="true"
      role={politeness === 'assertive' ? 'alert' : 'status'}
      data-testid={`announcer-${politeness}`}
    />
  );
}

export function LiveAnnouncer() {
  return (
    <>
      <Region politeness="polite" />
      <Region politeness="assertive" />
    </>
  );
}
