export const CARD_WIDTH = 320;
export const CARD_MARGIN = 8;

/**
 * Where the course card goes: centred on the press point and below it, kept
 * 8 px inside the window; moved up when it would run past the bottom.
 */
export function cardPosition(
  x: number,
  y: number,
  height: number,
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const maxLeft = viewport.width - CARD_WIDTH - CARD_MARGIN;
  const left = Math.max(CARD_MARGIN, Math.min(x - CARD_WIDTH / 2, maxLeft));
  let top = y;
  if (top + height > viewport.height - CARD_MARGIN) top = viewport.height - CARD_MARGIN - height;
  return { left, top: Math.max(CARD_MARGIN, top) };
}
