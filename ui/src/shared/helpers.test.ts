import { describe, expect, it } from 'vitest';
import { colorIndex, courseColorKey } from './classColors';
import { initials } from './initials';
import { sanitizeHtml } from './sanitizeHtml';

describe('initials', () => {
  it.each([
    ['Mme Claire Dupont Martin', 'CD'],
    ['M. Dr.', '??'],
    ['', '??'],
    [null, '??'],
    ['  pierre   durand ', 'PD'],
    ['MLLE. Zoé', 'Z'],
  ])('%j → %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe('colorFor', () => {
  it('hashes the upper-cased key with 32-bit wrap-around', () => {
    // Reference values computed by hand: "A" = 65, "AB" = 65*31+66 = 2081.
    expect(colorIndex('a')).toBe(65 % 12);
    expect(colorIndex('ab')).toBe(2081 % 12);
    // Long keys overflow 32 bits; the result must stay in range and be stable.
    const long = 'MATHEMATIQUES 4A, 4B, 4C GROUPE RENFORCEMENT';
    expect(colorIndex(long)).toBe(colorIndex(long.toLowerCase()));
    expect(colorIndex(long)).toBeGreaterThanOrEqual(0);
    expect(colorIndex(long)).toBeLessThan(12);
  });

  it('keys courses by subject and groups', () => {
    expect(courseColorKey('Maths', ['4A', '4B'])).toBe('Maths 4A, 4B');
    expect(courseColorKey('Maths')).toBe('Maths');
    expect(courseColorKey('')).toBeNull();
  });
});

describe('sanitizeHtml', () => {
  it('keeps the allow-list and drops styles, scripts and handlers', () => {
    const out = sanitizeHtml(
      '<p STYLE="color:red" class="x">Bonjour <a href="https://e.fr" target="_blank" onclick="x()">lien</a>' +
        '<script>alert(1)</script><img src="x.png" onerror="x()"><table><tr><td colspan="2">c</td></tr></table>' +
        '<a href="javascript:alert(1)">j</a><iframe src="x"></iframe></p>',
    );
    expect(out).toBe(
      '<p>Bonjour <a href="https://e.fr" target="_blank">lien</a><img src="x.png">' +
        '<table><tbody><tr><td colspan="2">c</td></tr></tbody></table><a>j</a></p>',
    );
  });
});
