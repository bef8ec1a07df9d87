// Records one utterance from the preferred microphone, and has the companion
// turn it into text. The microphone is held only while recording.
import { transcribeAudio, transcribeAudioPublic, type Recording } from '../companion';

/** In order of preference; this web view records only the last one. */
export const RECORDING_TYPES = ['audio/webm;codecs=opus', 'audio/webm', 'audio/ogg;codecs=opus', 'audio/mp4'];
const DATA_INTERVAL_MS = 100;

export function pickRecordingType(isSupported: (type: string) => boolean): string | undefined {
  return RECORDING_TYPES.find((t) => {
    try {
      return isSupported(t);
    } catch {
      return false;
    }
  });
}

export class AudioRecorder {
  private stream: MediaStream | null = null;
  private recorder: MediaRecorder | null = null;
  private pieces: Blob[] = [];

  constructor(private readonly deviceId: string | null = null) {}

  get isRecording(): boolean {
    return this.recorder !== null && this.recorder.state === 'recording';
  }

  async start(): Promise<void> {
    this.release();
    this.stream = await this.openMicrophone();
    const type = pickRecordingType((t) => MediaRecorder.isTypeSupported(t));
    const recorder = new MediaRecorder(this.stream, type ? { mimeType: type } : undefined);
    this.pieces = [];
    recorder.ondataavailable = (event: BlobEvent) => {
      if (event.data && event.data.size > 0) this.pieces.push(event.data);
    };
    this.recorder = recorder;
    recorder.start(DATA_INTERVAL_MS);
  }

  private async openMicrophone(): Promise<MediaStream> {
    const media = navigator.mediaDevices;
    if (this.deviceId) {
      try {
        return await media.getUserMedia({ audio: { deviceId: { exact: this.deviceId } } });
      } catch (error) {
        console.warn('[AudioRecorder] Preferred device unavailable, using default:', error);
      }
    }
    return media.getUserMedia({ audio: true });
  }

  /** Stops and hands over the recording; fails with "Enregistrement non actif" when not recording. */
  stop(): Promise<Recording> {
    const recorder = this.recorder;
    if (!recorder || recorder.state === 'inactive') {
      this.release();
      return Promise.reject(new Error('Enregistrement non actif'));
    }
    return new Promise((resolve) => {
      recorder.onstop = () => {
        const mimeType = recorder.mimeType || 'audio/webm';
        const blob = new Blob(this.pieces, { type: mimeType });
        this.release();
        resolve({ blob, mimeType });
      };
      recorder.stop();
    });
  }

  /** Stops without delivering anything. */
  cancel(): void {
    const recorder = this.recorder;
    if (recorder) {
      recorder.onstop = null;
      recorder.ondataavailable = null;
      if (recorder.state !== 'inactive') recorder.stop();
    }
    this.release();
  }

  private release(): void {
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.stream = null;
    this.recorder = null;
  }
}

/** Records, then returns the companion's transcription (signed in with a token, or the public one). */
export class VoiceTranscriber {
  private readonly recorder: AudioRecorder;
  constructor(private readonly options: { token?: string | null; deviceId?: string | null } = {}) {
    this.recorder = new AudioRecorder(options.deviceId ?? null);
  }

  start(): Promise<void> {
    return this.recorder.start();
  }

  async stop(): Promise<string> {
    const recording = await this.recorder.stop();
    return this.options.token
      ? transcribeAudio(recording, this.options.token)
      : transcribeAudioPublic(recording);
  }

  cancel(): void {
    this.recorder.cancel();
  }
}
