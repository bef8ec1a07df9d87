// No microphone can run here: getUserMedia and MediaRecorder are stand-ins
// that behave as this web view's do (only "audio/mp4" supported).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioRecorder, pickRecordingType } from './audioRecorder';

class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}

let supported: string[] = ['audio/mp4'];
let instances: FakeMediaRecorder[] = [];

class FakeMediaRecorder {
  static isTypeSupported = (type: string) => supported.includes(type);
  state: 'inactive' | 'recording' = 'inactive';
  mimeType: string;
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  timeslice = 0;
  constructor(
    readonly stream: { getTracks(): FakeTrack[] },
    options?: { mimeType?: string },
  ) {
    this.mimeType = options?.mimeType ?? '';
    instances.push(this);
  }
  start(timeslice: number) {
    this.timeslice = timeslice;
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    queueMicrotask(() => this.onstop?.());
  }
  emit(text: string) {
    this.ondataavailable?.({ data: new Blob([text]) });
  }
}

function microphone(available: (constraints: MediaStreamConstraints) => boolean) {
  const tracks: FakeTrack[] = [];
  const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) => {
    if (!available(constraints)) throw new DOMException('absent', 'OverconstrainedError');
    const track = new FakeTrack();
    tracks.push(track);
    return { getTracks: () => [track] };
  });
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });
  return { getUserMedia, tracks };
}

beforeEach(() => {
  supported = ['audio/mp4'];
  instances = [];
  vi.stubGlobal('MediaRecorder', FakeMediaRecorder);
});
afterEach(() => vi.unstubAllGlobals());

describe('pickRecordingType', () => {
  it.each<[string[], string | undefined]>([
    [['audio/mp4'], 'audio/mp4'],
    [['audio/mp4', 'audio/webm'], 'audio/webm'],
    [['audio/ogg;codecs=opus', 'audio/mp4'], 'audio/ogg;codecs=opus'],
    [[], undefined],
  ])('with %j supported picks %s', (types, expected) => {
    expect(pickRecordingType((t) => types.includes(t))).toBe(expected);
  });
});

describe('AudioRecorder', () => {
  it('falls back to the default microphone, joins the pieces in order and releases the microphone', async () => {
    const mic = microphone((c) => c.audio === true);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const recorder = new AudioRecorder('unplugged');
    await recorder.start();
    expect(mic.getUserMedia.mock.calls.map((c) => c[0])).toEqual([
      { audio: { deviceId: { exact: 'unplugged' } } },
      { audio: true },
    ]);
    expect(warn.mock.calls[0][0]).toBe('[AudioRecorder] Preferred device unavailable, using default:');
    const media = instances[0];
    expect(media.timeslice).toBe(100);
    media.emit('un');
    media.ondataavailable?.({ data: new Blob([]) });
    media.emit('deux');
    const recording = await recorder.stop();
    expect(recording.mimeType).toBe('audio/mp4');
    expect(await recording.blob.text()).toBe('undeux');
    expect(mic.tracks.every((t) => t.stopped)).toBe(true);
  });

  it('labels a recording "audio/webm" when the recorder reports no type', async () => {
    supported = [];
    microphone(() => true);
    const recorder = new AudioRecorder();
    await recorder.start();
    expect((await recorder.stop()).mimeType).toBe('audio/webm');
  });

  it('refuses to stop when not recording, and a cancel delivers nothing but releases the microphone', async () => {
    const mic = microphone(() => true);
    await expect(new AudioRecorder().stop()).rejects.toThrow('Enregistrement non actif');
    const recorder = new AudioRecorder('usb');
    await recorder.start();
    recorder.cancel();
    expect(mic.tracks[0].stopped).toBe(true);
    await expect(recorder.stop()).rejects.toThrow('Enregistrement non actif');
  });

  it('passes on a refused microphone', async () => {
    microphone(() => false);
    await expect(new AudioRecorder().start()).rejects.toThrow('absent');
  });
});
