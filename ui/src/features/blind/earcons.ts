// Short tones that confirm each move of the exploration, through one shared
// audio output created on first use.

export type Earcon = 'next' | 'prev' | 'enter' | 'back' | 'recordStart' | 'recordStop' | 'empty';

/** Two sine tones back to back, each half the duration; or the single empty tone. */
export const EARCONS: Record<Exclude<Earcon, 'empty'>, { first: number; second: number; ms: number }> = {
  next: { first: 587.33, second: 880, ms: 50 },
  prev: { first: 880, second: 587.33, ms: 50 },
  enter: { first: 783.99, second: 987.77, ms: 90 },
  back: { first: 659.25, second: 440, ms: 70 },
  recordStart: { first: 523.25, second: 659.25, ms: 80 },
  recordStop: { first: 659.25, second: 523.25, ms: 80 },
};

let context: AudioContext | null = null;

function output(): AudioContext | null {
  if (typeof AudioContext === 'undefined') return null;
  context ??= new AudioContext();
  if (context.state === 'suspended') void context.resume();
  return context;
}

function tone(
  ctx: AudioContext,
  type: OscillatorType,
  hz: number,
  start: number,
  seconds: number,
  gain: number,
) {
  const osc = ctx.createOscillator();
  const level = ctx.createGain();
  osc.type = type;
  osc.frequency.value = hz;
  level.gain.value = gain;
  osc.connect(level).connect(ctx.destination);
  osc.start(start);
  osc.stop(start + seconds);
}

export function playEarcon(earcon: Earcon): void {
  const ctx = output();
  if (!ctx) return;
  const now = ctx.currentTime;
  if (earcon === 'empty') {
    tone(ctx, 'triangle', 200, now, 0.1, 0.2);
    return;
  }
  const { first, second, ms } = EARCONS[earcon];
  const half = ms / 2000;
  tone(ctx, 'sine', first, now, half, 0.3);
  tone(ctx, 'sine', second, now + half, half, 0.3);
}
