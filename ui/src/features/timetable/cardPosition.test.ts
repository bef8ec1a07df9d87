import { describe, expect, it } from 'vitest';
import { cardPosition } from './cardPosition';

const screen = { width: 1000, height: 700 };

describe('course card position', () => {
  it.each([
    ['centred below the press', 500, 200, 150, { left: 340, top: 200 }],
    ['kept 8 px from the left edge', 20, 200, 150, { left: 8, top: 200 }],
    ['kept 8 px from the right edge', 990, 200, 150, { left: 672, top: 200 }],
    ['moved up to stay above the bottom', 500, 650, 150, { left: 340, top: 542 }],
    ['never above the top when taller than the window', 500, 650, 800, { left: 340, top: 8 }],
  ])('%s', (_name, x, y, h, expected) => {
    expect(cardPosition(x, y, h, screen)).toEqual(expected);
  });
});
