import { afterEach, describe, expect, it } from 'vitest';
import { installPlatformShims, randomUuidV4 } from './shims';

const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const own = Object.getOwnPropertyDescriptor(crypto, 'randomUUID');

afterEach(() => {
  if (own) Object.defineProperty(crypto, 'randomUUID', own);
  else delete (crypto as { randomUUID?: unknown }).randomUUID;
});

describe('random UUIDs', () => {
  it('are version 4 in lower-case 8-4-4-4-12 layout, and differ', () => {
    const ids = Array.from({ length: 50 }, randomUuidV4);
    for (const id of ids) expect(id).toMatch(V4);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it('are installed only where the platform has none', () => {
    const platform = crypto.randomUUID;
    installPlatformShims();
    expect(crypto.randomUUID).toBe(platform);

    // A web view outside a secure context has no generator of its own.
    Object.defineProperty(crypto, 'randomUUID', { value: undefined, configurable: true, writable: true });
    installPlatformShims();
    expect(crypto.randomUUID).toBe(randomUuidV4);
    expect(crypto.randomUUID()).toMatch(V4);
  });
});
