// What the non-visual mode needs from the assistant: a recorder that returns
// the text it heard, and a spoken question answered piece by piece.

export interface Transcriber {
  start(): Promise<void>;
  /** Stops recording and returns the text heard. */
  stop(): Promise<string>;
  cancel(): void;
}

export interface QuestionCallbacks {
  onStatus(text: string): void;
  onToken(piece: string): void;
  onDone(reply: string): void;
  onError(message: string): void;
  onAuthError(): void;
}

export interface BlindServices {
  /** Without a token the public transcription call is used (the voice sign-in). */
  transcriber(options: { token?: string; deviceId?: string | null }): Transcriber;
  /** Asks the assistant; resolves when the reply has ended, rejects on failure. */
  ask(question: string, callbacks: QuestionCallbacks, signal: AbortSignal): Promise<void>;
}
