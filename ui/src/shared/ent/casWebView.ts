// Opens the ENT window from the main window and turns its events into one
// login outcome: the Pronote page captured with its CAS session (or a CAS
// ticket), or a failure. The window's own agent decides when to show it.
import { invoke, listen } from '../bridge';
import { getPlatform } from '../platform';
import type { LoginStep } from '../profileTypes';
import { buildInitScript } from './initScript';
import { asLoginStep } from './loginStep';

export const CANCELLED = 'Authentification annulée';

export type CasLoginOutcome =
  | { type: 'html'; html: string; deviceUUID: string; capturedFormSteps?: LoginStep[] }
  | { type: 'ticket'; identifiant: string; deviceUUID: string; capturedFormSteps?: LoginStep[] };

export type ProgressReporter = (percent: number, label: string) => void;

interface CasAuthResult {
  html?: unknown;
  ticket?: unknown;
  error?: unknown;
}

const PAGE_LOAD_PROGRESS: readonly [number, string][] = [
  [15, "Chargement de l'ENT..."],
  [25, 'Navigation...'],
  [40, 'Authentification...'],
  [55, 'Redirection...'],
  [65, 'Redirection...'],
  [70, 'Redirection...'],
];

/**
 * The progress a line of the ENT window's agent stands for, given how many
 * pages had loaded before it; null when the line says nothing about progress.
 */
export function progressOfLog(
  message: string,
  pagesLoaded: number,
): { percent: number; label: string; page?: true } | null {
  if (message.startsWith('Page loaded:')) {
    const [percent, label] = PAGE_LOAD_PROGRESS[Math.min(pagesLoaded, PAGE_LOAD_PROGRESS.length - 1)];
    return { percent, label, page: true };
  }
  if (message.startsWith('Replaying form:') || message.startsWith('Auto-submitting'))
    return { percent: 45, label: 'Authentification...' };
  if (message.includes('CAS session captured')) return { percent: 80, label: 'Session obtenue' };
  if (message.includes('Showing CAS WebView'))
    return { percent: 35, label: "En attente de l'authentification..." };
  return null;
}

async function pronoteDomain(): Promise<string> {
  try {
    return (await invoke('app_settings')).pronoteDomain;
  } catch {
    // Without the setting the agent still knows the Pronote page by its address.
    return '';
  }
}

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/** An event's payload, or its `member` when the host wrapped it in an object. */
function unwrapped(payload: unknown, member: string): unknown {
  if (payload && typeof payload === 'object' && !Array.isArray(payload) && member in payload)
    return (payload as Record<string, unknown>)[member];
  return payload;
}

/**
 * Opens the hidden ENT window on the instance's teacher page and waits for its
 * result. Settles once: a later result (the cancellation that the closing of
 * the window sends after a success) changes nothing.
 *
 * A window left over from an earlier attempt is replaced by the host; its
 * cancellation may still be on its way when this attempt starts. Results that
 * arrive before the host confirms the new window are therefore taken for the
 * old one's, except a success, which only the new window can send.
 */
export async function openCASWebView(
  pronoteUrl: string,
  deviceUUID?: string,
  incognito?: boolean,
  replaySteps?: readonly LoginStep[] | null,
  onProgress?: ProgressReporter,
): Promise<CasLoginOutcome> {
  const kind = getPlatform();
  if (kind !== 'desktop' && kind !== 'mobile')
    throw new Error('WebView uniquement disponible sur les plateformes natives');

  const device = deviceUUID || crypto.randomUUID();
  const captured: LoginStep[] = [];
  let pagesLoaded = 0;
  let settled = false;
  let windowOpen = false;
  const unlisteners: (() => void)[] = [];
  let unlistenAll = false;

  const keep = (registration: Promise<() => void>) => {
    registration.then(
      (unlisten) => {
        // A registration that completes after the attempt ended is undone at once.
        if (unlistenAll) unlisten();
        else unlisteners.push(unlisten);
      },
      (error: unknown) => console.warn('[CAS WebView] listener not registered:', error),
    );
  };
  const stopListening = () => {
    unlistenAll = true;
    for (const unlisten of unlisteners.splice(0)) unlisten();
  };

  const script = buildInitScript(pronoteUrl, replaySteps, await pronoteDomain());

  return new Promise<CasLoginOutcome>((resolve, reject) => {
    const settle = (outcome: CasLoginOutcome | Error) => {
      if (settled) return;
      settled = true;
      stopListening();
      if (outcome instanceof Error) reject(outcome);
      else resolve(outcome);
    };
    const withSteps = () => (captured.length > 0 ? { capturedFormSteps: captured.slice() } : {});

    keep(
      listen<unknown>('cas-webview-log', (payload) => {
        const message = text(unwrapped(payload, 'message')) ?? '';
        console.info('[CAS WebView]', message);
        if (!onProgress || settled) return;
        const progress = progressOfLog(message, pagesLoaded);
        if (!progress) return;
        if (progress.page) pagesLoaded += 1;
        onProgress(progress.percent, progress.label);
      }),
    );
    keep(
      listen<unknown>('cas-form-captured', (payload) => {
        if (settled) return;
        const step = asLoginStep(unwrapped(payload, 'step'));
        if (!step) return;
        console.info('[CAS WebView] Form step captured:', step.signature);
        captured.push(step);
      }),
    );
    keep(
      listen<unknown>('cas-replay-failed', (payload) => {
        // The agent shows the window by itself; this is for the record.
        console.warn('[CAS WebView] Replay failed:', text(unwrapped(payload, 'reason')));
      }),
    );
    keep(
      listen<CasAuthResult | null>('cas-auth-result', (payload) => {
        const result = payload && typeof payload === 'object' ? payload : {};
        const html = text(result.html);
        const ticket = text(result.ticket);
        if (html !== null) {
          settle({ type: 'html', html, deviceUUID: device, ...withSteps() });
        } else if (ticket !== null) {
          settle({ type: 'ticket', identifiant: ticket, deviceUUID: device, ...withSteps() });
        } else if (windowOpen) {
          settle(new Error(text(result.error) || CANCELLED));
        } else {
          console.info('[CAS WebView] ignoring the result of a replaced window');
        }
      }),
    );

    invoke('open_cas_webview', { pronoteUrl, incognito: incognito ?? false, initScript: script }).then(
      () => {
        windowOpen = true;
      },
      (error: unknown) => {
        const message = error instanceof Error ? error.message : String(error);
        console.error('[CAS WebView] open_cas_webview invoke FAILED:', message);
        settle(new Error(message));
      },
    );
  });
}
