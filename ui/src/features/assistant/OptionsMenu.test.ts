import { describe, expect, it } from 'vitest';
import { menuPosition } from './OptionsMenu';

const button = (top: number, left = 100) => ({ top, bottom: top + 30, left }) as DOMRect;

describe('menuPosition', () => {
  it.each([
    ['room for the menu below', button(100), 800, { top: 134 }],
    ["just the menu's height below: lifted to stay 8 px inside", button(350), 600, { top: 372 }],
    ['more room above', button(700), 800, { bottom: 104 }],
    ['above in a short window, kept inside it', button(150), 190, { bottom: -38 }],
  ])('%s', (_what, rect, height, expected) => {
    expect(menuPosition(rect, height, 1000)).toMatchObject({ position: 'fixed', left: 100, ...expected });
  });

  it('keeps the menu 8 px inside the window sideways', () => {
    expect(menuPosition(button(100, 990), 800, 1000).left).toBe(752);
    expect(menuPosition(button(100, -20), 800, 1000).left).toBe(8);
  });
});
