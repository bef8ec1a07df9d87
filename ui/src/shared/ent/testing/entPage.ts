// A foreign page for the ENT agent's tests: a jsdom document at a chosen
// address, a recording stand-in for the ENT window's bridge, the test's
// (fakeable) timers, and a layout rule jsdom lacks: an element takes part in
// layout unless it or an ancestor is `hidden` or styled `display:none`.
import { JSDOM } from 'jsdom';

export interface HostCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface EntPage {
  win: Window & typeof globalThis;
  calls: HostCall[];
  callsOf(cmd: string): Record<string, unknown>[];
  logs(): string[];
  /** Forms submitted directly (`form.submit()`), which raise no submit event. */
  directSubmits: HTMLFormElement[];
  /** Forms submitted by a click on their button (their submit event). */
  eventSubmits: HTMLFormElement[];
}

/** The page once parsed and loaded (jsdom finishes loading on a later turn). */
export async function entPage(
  html: string,
  url: string,
  options: { bridge?: boolean } = {},
): Promise<EntPage> {
  const dom = new JSDOM(html, { url, runScripts: 'outside-only' });
  const win = dom.window;
  const calls: HostCall[] = [];
  const directSubmits: HTMLFormElement[] = [];
  const eventSubmits: HTMLFormElement[] = [];
  win.setTimeout = globalThis.setTimeout.bind(globalThis) as typeof win.setTimeout;
  win.clearTimeout = globalThis.clearTimeout.bind(globalThis) as typeof win.clearTimeout;
  win.setInterval = globalThis.setInterval.bind(globalThis) as typeof win.setInterval;
  win.clearInterval = globalThis.clearInterval.bind(globalThis) as typeof win.clearInterval;
  win.console.log = () => undefined;
  win.HTMLFormElement.prototype.submit = function (this: HTMLFormElement) {
    directSubmits.push(this);
  };
  win.document.addEventListener('submit', (e) => {
    e.preventDefault();
    eventSubmits.push(e.target as HTMLFormElement);
  });
  win.Element.prototype.getClientRects = function (this: Element) {
    const hidden = this.closest('[hidden], [style*="display:none"], [style*="display: none"]');
    return (hidden ? [] : [{}]) as unknown as DOMRectList;
  };
  if (options.bridge !== false) {
    Object.defineProperty(win, 'ardelleBridge', {
      value: {
        invoke(cmd: string, args: Record<string, unknown>) {
          calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
          return Promise.resolve(null);
        },
      },
    });
  }
  while (win.document.readyState !== 'complete') await new Promise((r) => setImmediate(r));
  return {
    win,
    calls,
    directSubmits,
    eventSubmits,
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    logs: () => calls.filter((c) => c.cmd === 'cas_webview_log').map((c) => String(c.args.message)),
  };
}
