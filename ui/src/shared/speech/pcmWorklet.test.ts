import { describe, expect, it } from 'vitest';
// @ts-expect-error The worklet is plain JavaScript served as it is.
import { CHUNK_SAMPLES, PcmChunker } from '../../../public/pcm-worklet-processor.js';

describe('pcm-worklet-processor', () => {
  it('resamples 48 kHz to 16 kHz by linear interpolation, in chunks of 7,680 signed 16-bit samples', () => {
    const chunks: Int16Array[] = [];
    const chunker = new PcmChunker(48000, (c: Int16Array) => chunks.push(c));
    // A ramp cut in uneven blocks: every third input sample is kept, whatever the cut.
    const ramp = Float32Array.from({ length: 3 * CHUNK_SAMPLES + 10 }, (_, i) => (i % 1000) / 1000);
    for (let at = 0; at < ramp.length; at += 128 + (at % 7))
      chunker.push(ramp.subarray(at, at + 128 + (at % 7)));
    expect(chunks).toHaveLength(1);
    expect(chunks[0]).toHaveLength(CHUNK_SAMPLES);
    expect(Array.from(chunks[0].slice(0, 4))).toEqual([0, 98, 197, 295]);
    expect(chunks[0][400]).toBe(Math.round(((1200 % 1000) / 1000) * 0x7fff));
  });

  it('interpolates between input samples and clamps to the 16-bit range', () => {
    const chunks: Int16Array[] = [];
    const chunker = new PcmChunker(8000, (c: Int16Array) => chunks.push(c));
    // 8 kHz → 16 kHz: one sample between each pair, halfway.
    const input = new Float32Array(CHUNK_SAMPLES / 2 + 1);
    input[0] = -2;
    input[1] = 0;
    input[2] = 1;
    chunker.push(input);
    expect(Array.from(chunks[0].slice(0, 5))).toEqual([-32768, -32768, 0, 16384, 32767]);
  });
});
