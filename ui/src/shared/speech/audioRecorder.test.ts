// No microphone can run here: getUserMedia and MediaRecorder are stand-ins
// that behave as this web view's do (only "audio/mp4" supported).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeMediaRecorder, installFakeMicrophone } from '../testing/fakeMicrophone';
import { AudioRecorder, pickRecordingType } from './audioRecorder';

beforeEach(() => {
  installFakeMicrophone();
});
afterEach(() => vi.unstubAllGlobals());

const microphone = installFakeMicrophone;
const instances = () => FakeMediaRecorder.instances;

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
    const media = instances()[0];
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
    microphone(() => true);
    FakeMediaRecorder.supported = [];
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
