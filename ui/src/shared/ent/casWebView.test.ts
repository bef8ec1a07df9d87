import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridgeForTests } from '../bridge';
import { resetPlatformForTests } from '../platform';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { openCASWebView, progressOfLog } from './casWebView';

const URL = 'https://0123456a.example.net/pronote/';
const STEP = {
  type: 'form',
  url: 'https://ent.example.org/login',
  signature: 'password|username',
  fields: [],
};

let bridge: FakeBridge;
let openWindow: () => void;
let failOpen: (text: string) => void;

beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  resetPlatformForTests();
  bridge = installFakeBridge({
    app_settings: () => ({
      companionUrl: '',
      companionApiKey: '',
      pronoteDomain: 'example.net',
      demoUrl: '',
      demoUsername: '',
      demoPassword: '',
      academyDomains: [],
    }),
    // The host answers once the window exists; the test decides when.
    open_cas_webview: () =>
      new Promise<null>((resolve, reject) => {
        openWindow = () => resolve(null);
        failOpen = (text) => reject(text);
      }),
  });
});
afterEach(() => {
  setBridgeForTests(null);
  resetPlatformForTests();
  vi.restoreAllMocks();
});

const flush = () => new Promise((r) => setTimeout(r, 0));

/** Starts an attempt and lets it reach the host; the attempt is wrapped so awaiting this does not await it. */
async function started(...rest: Parameters<typeof openCASWebView> extends [string, ...infer R] ? R : never) {
  const attempt = openCASWebView(URL, ...rest);
  attempt.catch(() => undefined);
  await flush();
  return { attempt };
}

describe('openCASWebView', () => {
  it('opens the window with the agent built for the address and resolves once with the captured steps', async () => {
    const { attempt } = await started('dev-1');
    const [args] = bridge.callsOf('open_cas_webview');
    expect(args).toMatchObject({ pronoteUrl: URL, incognito: false });
    expect(String(args.initScript)).toContain(JSON.stringify(JSON.stringify(URL)));
    openWindow();
    await flush();
    bridge.emit('cas-form-captured', STEP);
    bridge.emit('cas-auth-result', { html: '<html>ok</html>', ticket: null, error: null });
    // The closing of the window sends its cancellation after the success, and late steps may follow.
    bridge.emit('cas-auth-result', { html: null, ticket: null, error: 'Authentification annulée' });
    bridge.emit('cas-form-captured', { ...STEP, signature: 'late' });
    await expect(attempt).resolves.toEqual({
      type: 'html',
      html: '<html>ok</html>',
      deviceUUID: 'dev-1',
      capturedFormSteps: [STEP],
    });
  });

  it('gives a ticket, a new device id and no step list when nothing was captured', async () => {
    const { attempt } = await started();
    openWindow();
    await flush();
    bridge.emit('cas-auth-result', { html: null, ticket: 'ST-1', error: null });
    const outcome = await attempt;
    expect(outcome).toEqual({ type: 'ticket', identifiant: 'ST-1', deviceUUID: expect.any(String) });
    expect(outcome.deviceUUID).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect('capturedFormSteps' in outcome).toBe(false);
  });

  it('withholds the cancellation of a replaced window and rejects on the new window being closed', async () => {
    const { attempt } = await started('dev');
    bridge.emit('cas-auth-result', { html: null, ticket: null, error: 'Authentification annulée' });
    openWindow();
    await flush();
    let done = false;
    attempt.then(
      () => (done = true),
      () => (done = true),
    );
    await flush();
    expect(done).toBe(false);
    bridge.emit('cas-auth-result', { html: null, ticket: null, error: null });
    await expect(attempt).rejects.toThrow('Authentification annulée');
  });

  it('rejects with the host text when the window cannot be opened, and stops listening', async () => {
    const { attempt } = await started('dev');
    failOpen('relative URL without a base');
    await expect(attempt).rejects.toThrow('relative URL without a base');
    bridge.emit('cas-auth-result', { html: '<html></html>', ticket: null, error: null });
    await expect(attempt).rejects.toThrow('relative URL without a base');
  });

  it('reports progress from the agent lines while it waits', async () => {
    const progress = vi.fn();
    const { attempt } = await started('dev', false, [STEP], progress);
    expect(String(bridge.callsOf('open_cas_webview')[0].initScript)).toContain('password|username');
    openWindow();
    await flush();
    for (const message of [
      'Page loaded: https://ent.example.org/',
      'DIAG url=…',
      'Replaying form: sig=a, fields=2',
      'Page loaded: https://ent.example.org/next',
      'Showing CAS WebView for user interaction.',
      'CAS session captured!',
    ])
      bridge.emit('cas-webview-log', message);
    bridge.emit('cas-auth-result', { html: '<html></html>', ticket: null, error: null });
    await attempt;
    expect(progress.mock.calls).toEqual([
      [15, "Chargement de l'ENT..."],
      [45, 'Authentification...'],
      [25, 'Navigation...'],
      [35, "En attente de l'authentification..."],
      [80, 'Session obtenue'],
    ]);
  });

  it('maps page loads to progress, the sixth and later at 70 %', () => {
    const percents = [0, 1, 2, 3, 4, 5, 9].map((n) => progressOfLog('Page loaded: x', n)?.percent);
    expect(percents).toEqual([15, 25, 40, 55, 65, 70, 70]);
    expect(progressOfLog('Auto-submitting via form.submit()', 0)?.percent).toBe(45);
    expect(progressOfLog('Field not found: x', 0)).toBeNull();
  });

  it('refuses to run outside the native kinds', async () => {
    setBridgeForTests(null);
    resetPlatformForTests();
    await expect(openCASWebView(URL)).rejects.toThrow(
      'WebView uniquement disponible sur les plateformes natives',
    );
  });
});
