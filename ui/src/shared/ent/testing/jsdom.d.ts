// The few parts of jsdom the ENT agent's tests use: a page at an address of
// their choosing, with scripts run only when a test evaluates them.
declare module 'jsdom' {
  export interface JSDOMOptions {
    url?: string;
    runScripts?: 'outside-only' | 'dangerously';
    pretendToBeVisual?: boolean;
  }
  export class JSDOM {
    constructor(html?: string, options?: JSDOMOptions);
    readonly window: Window & typeof globalThis;
  }
}
