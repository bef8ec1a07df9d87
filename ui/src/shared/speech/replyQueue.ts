// Reads a reply aloud while it is still arriving: pieces are gathered into
// sentences, and a player speaks them one after the other.
import { speakableText, splitSentences } from './speakableText';

export interface ReplyQueueOptions {
  /** Speaks one sentence and resolves when it has been said (or failed). */
  speakSentence(text: string): Promise<void>;
  /** Called each time a sentence starts being read. */
  onSpeaking?(): void;
  /** Stops the utterance in progress (interrupting). */
  stopSpeech?(): void;
}

export class SpokenReplyQueue {
  private readonly queue: string[] = [];
  private pending = '';
  private finished = false;
  private interrupted = false;
  private wake: (() => void) | null = null;
  private signalInterrupt: () => void = () => undefined;
  private readonly interruption = new Promise<void>((resolve) => {
    this.signalInterrupt = resolve;
  });
  /** Settles when every sentence has been read, or at once after `interrupt`. */
  readonly ended: Promise<void>;

  constructor(private readonly options: ReplyQueueOptions) {
    this.ended = this.play();
  }

  get isInterrupted(): boolean {
    return this.interrupted;
  }

  /** Adds a piece of the streamed reply; each sentence it completes is queued. */
  feed(piece: string): void {
    const { sentences, remainder } = splitSentences(this.pending + piece);
    this.pending = remainder;
    for (const sentence of sentences) this.push(sentence);
  }

  /** The reply is complete: what is left is queued and nothing more will come. */
  end(): void {
    if (this.pending.trim()) this.push(this.pending);
    this.pending = '';
    this.finish();
  }

  push(sentence: string): void {
    const text = sentence.trim();
    if (!text || this.interrupted) return;
    this.queue.push(text);
    this.poke();
  }

  finish(): void {
    this.finished = true;
    this.poke();
  }

  /** Stops the sentence being read and drops what is queued. */
  interrupt(): void {
    if (this.interrupted) return;
    this.interrupted = true;
    this.queue.length = 0;
    this.options.stopSpeech?.();
    this.signalInterrupt();
    this.poke();
  }

  private poke(): void {
    const wake = this.wake;
    this.wake = null;
    wake?.();
  }

  private async play(): Promise<void> {
    for (;;) {
      if (this.interrupted) return;
      const next = this.queue.shift();
      if (next === undefined) {
        if (this.finished) return;
        await new Promise<void>((resolve) => {
          this.wake = resolve;
        });
        continue;
      }
      const text = speakableText(next);
      if (!text) continue;
      this.options.onSpeaking?.();
      // An interruption releases the player even if the voice never reports an end.
      await Promise.race([this.options.speakSentence(text), this.interruption]);
    }
  }
}
