// Audio worklet "pcm-worklet-processor": microphone input resampled to
// 16,000 Hz by linear interpolation and sent to the page as signed 16-bit PCM
// in chunks of 7,680 samples (0.48 s). No screen loads it yet; it is kept for
// speech services that take a live stream instead of a recording.
/* global AudioWorkletProcessor, registerProcessor, sampleRate */

export const TARGET_RATE = 16000;
export const CHUNK_SAMPLES = 7680;

/** Resamples float input and cuts it into Int16 chunks; `emit` receives each full chunk. */
export class PcmChunker {
  constructor(inputRate, emit) {
    this.step = inputRate / TARGET_RATE;
    this.emit = emit;
    // Position of the next output sample, in input samples, from the start of `carry`.
    this.position = 0;
    this.carry = new Float32Array(0);
    this.chunk = new Int16Array(CHUNK_SAMPLES);
    this.filled = 0;
  }

  push(input) {
    const data = new Float32Array(this.carry.length + input.length);
    data.set(this.carry, 0);
    data.set(input, this.carry.length);
    let pos = this.position;
    while (pos + 1 < data.length) {
      const i = Math.floor(pos);
      const frac = pos - i;
      const value = data[i] + (data[i + 1] - data[i]) * frac;
      const clamped = Math.max(-1, Math.min(1, value));
      this.chunk[this.filled++] = clamped < 0 ? Math.round(clamped * 0x8000) : Math.round(clamped * 0x7fff);
      if (this.filled === CHUNK_SAMPLES) {
        this.emit(this.chunk);
        this.chunk = new Int16Array(CHUNK_SAMPLES);
        this.filled = 0;
      }
      pos += this.step;
    }
    // The next position may lie past the end of this block (a step over 1).
    const keep = Math.min(Math.floor(pos), data.length);
    this.carry = data.slice(keep);
    this.position = pos - keep;
  }
}

if (typeof registerProcessor === 'function') {
  class PcmWorkletProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.calls = 0;
      this.chunks = 0;
      this.chunker = new PcmChunker(sampleRate, (samples) => {
        this.chunks += 1;
        if (this.chunks <= 3)
          this.port.postMessage({ type: 'log', msg: `chunk ${this.chunks}: ${samples.length} samples` });
        this.port.postMessage({ type: 'chunk', samples }, [samples.buffer]);
      });
    }

    process(inputs) {
      this.calls += 1;
      if (this.calls === 1) this.port.postMessage({ type: 'log', msg: `first call at ${sampleRate} Hz` });
      const channel = inputs[0]?.[0];
      if (channel) this.chunker.push(channel);
      return true;
    }
  }
  registerProcessor('pcm-worklet-processor', PcmWorkletProcessor);
}
