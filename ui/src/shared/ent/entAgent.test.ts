import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { entAgent, type EntAgentConfig } from './entAgent';
import { buildInitScript } from './initScript';
import { entPage, type EntPage } from './testing/entPage';

const ENT = 'https://ent.example.org/cas/login?service=x';
const PRONOTE = 'https://0123456a.index-education.test/pronote/';

function agentOn(page: EntPage, over: Partial<EntAgentConfig> = {}) {
  return entAgent(page.win, {
    replay: null,
    pronoteUrl: PRONOTE,
    pronoteDomain: 'index-education.test',
    ...over,
  });
}

const formOf = (page: EntPage, i = 0) => page.win.document.forms[i];

beforeEach(() => {
  // jsdom finishes loading a page through setImmediate: leave that one real.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('reading forms', () => {
  it('captures named fields in order, with their indexes, and signs the form by its sorted names', async () => {
    const page = await entPage(
      `<form>
        <input name="username" value="jdupont">
        <input type="hidden" name="lt" value="LT-1">
        <input type="PASSWORD" name="password" value="s3cret">
        <input value="no name">
        <input type="radio" name="role" value="eleve">
        <input type="radio" name="role" value="prof" checked>
        <input type="checkbox" name="remember" checked>
        <select name="etab"><option value="a">A</option><option value="b" selected>B</option></select>
        <textarea name="note">hi</textarea>
        <input type="submit" name="go" value="Se connecter">
      </form>`,
      ENT,
    );
    const agent = agentOn(page);
    const fields = agent.captureFields(formOf(page));
    expect(fields).toEqual([
      { name: 'username', type: 'text', value: 'jdupont', tagName: 'INPUT', index: 0 },
      { name: 'password', type: 'password', value: 's3cret', tagName: 'INPUT', index: 2 },
      { name: 'role', type: 'radio', value: 'prof', checked: true, tagName: 'INPUT', index: 5 },
      { name: 'remember', type: 'checkbox', value: 'true', checked: true, tagName: 'INPUT', index: 6 },
      { name: 'etab', type: 'select', value: 'b', tagName: 'SELECT', index: 7 },
      { name: 'note', type: 'text', value: 'hi', tagName: 'TEXTAREA', index: 8 },
    ]);
    expect(agent.signatureOf(fields)).toBe('etab|note|password|remember|role|username');
    expect(agent.signatureOf([{ name: 'b' }, { name: 'B' }, { name: 'b' }, { name: 'a' }])).toBe('B|a|b');
  });

  it.each([
    ['login form', '<input name="u"><input type="hidden" name="h">', 1, false],
    ['hidden only', '<input type="hidden" name="SAMLResponse"><input type="submit">', 0, true],
    ['unnamed visible field counts', '<input type="hidden" name="h"><input>', 1, false],
    ['nothing at all', '<button>Go</button>', 0, false],
  ])('%s: visible fields and hidden-only', async (_, inner, visible, hiddenOnly) => {
    const page = await entPage(`<form>${inner}</form>`, ENT);
    const agent = agentOn(page);
    expect(agent.visibleFieldCount(formOf(page))).toBe(visible);
    expect(agent.isHiddenOnly(formOf(page))).toBe(hiddenOnly);
  });

  it.each([
    ['https://ent.example.org/other', true],
    ['https://evil.example.net/cas/login', false],
    ['https://ent.example.org.evil.net/', false],
    ['not a url', false],
    ['', false],
    [undefined, false],
  ])('a step recorded at %s replays on ent.example.org: %s', async (url, expected) => {
    expect(agentOn(await entPage('', ENT)).sameHost({ url })).toBe(expected);
  });
});

const LOGIN_FORM = `<form action="/cas/login" method="post">
  <input name="username"><input type="password" name="password">
  <input type="hidden" name="lt" value="LT-9">
  <button type="submit">Se connecter</button></form>`;

const step = (url: string, values: Record<string, string>, signature = 'password|username') => ({
  type: 'form',
  url,
  signature,
  formAction: '/cas/login',
  fields: Object.entries(values).map(([name, value], index) => ({
    name,
    type: name === 'password' ? 'password' : 'text',
    value,
    tagName: 'INPUT',
    index,
  })),
});

describe('form replay', () => {
  it('fills the step recorded on this host only, then submits through the button', async () => {
    const page = await entPage(LOGIN_FORM, ENT);
    const replay = [
      step('https://other-ent.example.net/cas/login', { username: 'wrong', password: 'wrong' }),
      step('https://ent.example.org/cas/login', { username: 'jdupont', password: 'pa"ss</script>' }),
    ];
    const inputs: string[] = [];
    page.win.document.addEventListener('input', (e) => inputs.push((e.target as HTMLInputElement).name));
    expect(agentOn(page, { replay }).replayForms()).toBe(true);
    const form = formOf(page);
    expect((form.elements.namedItem('username') as HTMLInputElement).value).toBe('jdupont');
    expect((form.elements.namedItem('password') as HTMLInputElement).value).toBe('pa"ss</script>');
    expect(inputs).toEqual(['username', 'password']);
    expect(page.logs()).toContain(
      'Signature match "password|username" SKIPPED: host mismatch (current=ent.example.org step=other-ent.example.net)',
    );
    expect(page.logs()).toContain('Replaying form: sig=password|username, fields=2');
    expect(page.eventSubmits).toHaveLength(0);
    vi.advanceTimersByTime(100);
    expect(page.eventSubmits).toEqual([form]);
    expect(page.logs()).toContain('Auto-submitting form via click');
    // No captured value ever reaches a diagnostic line.
    expect(page.logs().join('\n')).not.toMatch(/jdupont|pa"ss/);
  });

  it('replays nothing when the only matching step was recorded on another host or has no host', async () => {
    for (const url of ['https://evil.example.net/login', 'garbage']) {
      const page = await entPage(LOGIN_FORM, ENT);
      const agent = agentOn(page, { replay: [step(url, { username: 'u', password: 'p' })] });
      expect(agent.replayForms()).toBe(false);
      expect((formOf(page).elements.namedItem('password') as HTMLInputElement).value).toBe('');
    }
  });

  it('reports missing fields, fills no submit, and answers no', async () => {
    const page = await entPage(LOGIN_FORM, ENT);
    const replay = [step(ENT, { username: 'u', password: 'p', otp: '1' }, 'password|username')];
    expect(agentOn(page, { replay }).replayForms()).toBe(false);
    expect(page.callsOf('cas_replay_failed')).toEqual([
      { reason: 'Missing fields for sig: password|username' },
    ]);
    expect(page.logs()).toContain('Field not found: otp');
    vi.advanceTimersByTime(1000);
    expect(page.eventSubmits).toHaveLength(0);
  });

  it('matches names and radio values exactly, whatever characters they hold, and submits a form whose field is named "submit"', async () => {
    const page = await entPage(
      `<form><input name='a"] , b'><input type="radio" name="r" value="x'y"><input type="radio" name="r" value="z">
        <input type="checkbox" name="submit"></form>`,
      ENT,
    );
    const replay = [
      {
        type: 'form',
        url: ENT,
        signature: 'a"] , b|r|submit',
        fields: [
          { name: 'a"] , b', type: 'text', value: 'v' },
          { name: 'r', type: 'radio', value: "x'y", checked: true },
          { name: 'submit', type: 'checkbox', value: 'true', checked: true },
        ],
      },
    ];
    // The signature of the page's form must equal the step's: make the radio and box checked as recorded.
    const doc = page.win.document;
    (doc.querySelector('input[value="z"]') as HTMLInputElement).checked = true;
    (doc.querySelector('input[type="checkbox"]') as HTMLInputElement).checked = true;
    expect(agentOn(page, { replay }).replayForms()).toBe(true);
    expect((doc.querySelector('input[value="x\'y"]') as HTMLInputElement).checked).toBe(true);
    expect((doc.querySelector('input[type="text"], input:not([type])') as HTMLInputElement).value).toBe('v');
    vi.advanceTimersByTime(100);
    expect(page.directSubmits).toEqual([formOf(page)]);
    expect(page.logs()).toContain('Auto-submitting via form.submit()');
  });
});

describe('clicks', () => {
  const CHOICE = `<div>
      <a href="/a" hidden>élève ou parent</a>
      <a href="/b">Accès élève ou parent</a>
      <button>Enseignant</button>
      <button>Personnel enseignant et non enseignant</button>
      <form><input name="q"><a href="/help">Aide</a></form>
      <button>${'x'.repeat(101)}</button>
    </div>`;

  it('finds an exact visible text first, then a visible text that contains it', async () => {
    const page = await entPage(CHOICE, ENT);
    const agent = agentOn(page);
    expect(agent.findTarget('Enseignant')?.textContent).toBe('Enseignant');
    expect(agent.findTarget('élève ou parent')?.getAttribute('href')).toBe('/b');
    expect(agent.findTarget('Inconnu')).toBeNull();
  });

  it('records clicks outside login forms with texts of 1 to 100 characters', async () => {
    const page = await entPage(CHOICE, ENT);
    const agent = agentOn(page);
    const [, link, teacher] = Array.from(page.win.document.querySelectorAll('a, button'));
    expect(agent.clickStepFor(link)).toEqual({
      type: 'click',
      url: ENT,
      signature: 'click:Accès élève ou parent',
      clickText: 'Accès élève ou parent',
      clickTag: 'A',
      clickHref: '/b',
    });
    expect(agent.clickStepFor(teacher.firstChild)).toBeNull(); // a text node is not an element
    expect(agent.clickStepFor(teacher)).toMatchObject({ clickTag: 'BUTTON', clickHref: '' });
    expect(agent.clickStepFor(page.win.document.querySelector('form a'))).toBeNull();
    expect(agent.clickStepFor(page.win.document.querySelector('div > button:last-child'))).toBeNull();
  });

  it('replays the click steps of this host in order, 150 ms apart', async () => {
    const page = await entPage(CHOICE, ENT);
    const clicked: string[] = [];
    page.win.document.addEventListener('click', (e) => {
      e.preventDefault();
      clicked.push((e.target as HTMLElement).textContent ?? '');
    });
    const click = (clickText: string, url = ENT) => ({
      type: 'click',
      url,
      signature: 'click:' + clickText,
      clickText,
    });
    const agent = agentOn(page, {
      replay: [
        click('Personnel enseignant', 'https://other.example.net/'),
        click('Enseignant'),
        click('Absent'),
        click('Accès élève'),
      ],
    });
    expect(agent.replayClicks()).toBe(true);
    expect(clicked).toEqual(['Enseignant']);
    vi.advanceTimersByTime(150);
    expect(clicked).toEqual(['Enseignant', 'Accès élève ou parent']);
    expect(page.logs()).toContain(
      'Click replay SKIPPED: host mismatch (current=ent.example.org step=other.example.net)',
    );
    expect(agentOn(await entPage(CHOICE, ENT), { replay: [click('Absent')] }).replayClicks()).toBe(false);
  });
});

describe('identity-provider relays', () => {
  const relay =
    '<form method="post" action="https://idp.example.org/acs"><input type="hidden" name="SAMLResponse" value="x"></form>';

  it('leaves a relay alone when the page submits it by itself, and refuses choice pages', async () => {
    const selfSubmitting = await entPage(relay + '<script>document.forms[0].submit();</script>', ENT);
    expect(agentOn(selfSubmitting).handleHiddenOnly()).toBe(true);
    vi.advanceTimersByTime(5000);
    expect(selfSubmitting.directSubmits).toHaveLength(0);

    const choice = await entPage(relay + relay, ENT);
    expect(agentOn(choice).handleHiddenOnly()).toBe(false);
    expect(choice.logs()[0]).toMatch(/^Multiple hidden-only forms \(2\)/);
  });

  it('submits a lone relay after 3 s unless the page did it first', async () => {
    const lone = await entPage(relay, ENT);
    expect(agentOn(lone).handleHiddenOnly()).toBe(true);
    vi.advanceTimersByTime(2999);
    expect(lone.directSubmits).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(lone.directSubmits).toHaveLength(1);
    expect(lone.logs()).toContain('SAML fallback: submitting form (no prior submission after 3s)');

    const early = await entPage(relay, ENT);
    expect(agentOn(early).handleHiddenOnly()).toBe(true);
    early.win.document.forms[0].submit();
    vi.advanceTimersByTime(3000);
    expect(early.directSubmits).toHaveLength(1);
    expect(early.logs()).toContain(
      'SAML fallback: already handled (navigating=false, submitted=true, urlChanged=false) — skipping',
    );
  });

  it('handles a relay that appears after the page was parsed', async () => {
    const page = await entPage('<p>Redirection…</p>', ENT);
    agentOn(page).start();
    expect(page.logs()).toContain('Watching for late SAML forms (MutationObserver + 2s re-checks)');
    page.win.document.body.insertAdjacentHTML('beforeend', relay);
    await vi.advanceTimersByTimeAsync(0);
    expect(page.logs()).toContain('Late SAML form detected via MutationObserver — submitted');
    await vi.advanceTimersByTimeAsync(3000);
    expect(page.directSubmits).toHaveLength(1);
  });
});

describe('page flow', () => {
  it('records on a login page it cannot replay and shows the window after 1.5 s', async () => {
    const page = await entPage(LOGIN_FORM, ENT);
    agentOn(page).start();
    expect(page.logs().slice(0, 2)).toEqual([
      'Page loaded: ' + ENT,
      'ENT page: forms=1, hasLoginFields=true',
    ]);
    expect(page.logs()[2]).toMatch(
      /^DIAG url=.* \| forms=1 \| buttons=1 \| links=0 \| iframes=0 \| metaRefresh=0 \| form\[0\]: method=POST action=\/cas\/login hiddens=1 visible=2 \| btnTexts=\[Se connecter\] \| title=\(empty\) \| bodyPreview=/,
    );
    const form = formOf(page);
    (form.elements.namedItem('username') as HTMLInputElement).value = 'jdupont';
    (form.elements.namedItem('password') as HTMLInputElement).value = 'secret';
    (form.querySelector('button') as HTMLButtonElement).click();
    expect(page.callsOf('cas_form_captured')).toEqual([
      {
        step: {
          type: 'form',
          url: ENT,
          signature: 'password|username',
          fields: [
            { name: 'username', type: 'text', value: 'jdupont', tagName: 'INPUT', index: 0 },
            { name: 'password', type: 'password', value: 'secret', tagName: 'INPUT', index: 1 },
          ],
          formAction: '/cas/login',
        },
      },
    ]);
    expect(page.callsOf('show_cas_webview')).toHaveLength(0);
    vi.advanceTimersByTime(1500);
    expect(page.callsOf('show_cas_webview')).toHaveLength(1);
    expect(page.logs()).toContain('Showing CAS WebView for user interaction.');
  });

  it('keeps the window hidden for 8 s while a replay runs', async () => {
    const page = await entPage(LOGIN_FORM, ENT);
    agentOn(page, { replay: [step(ENT, { username: 'u', password: 'p' })] }).start();
    vi.advanceTimersByTime(7999);
    expect(page.callsOf('show_cas_webview')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(page.logs()).toContain('Form replay timeout — showing WebView as fallback.');
    expect(page.callsOf('show_cas_webview')).toHaveLength(1);
  });

  it('works without a bridge: lines go to the console only', async () => {
    const page = await entPage(LOGIN_FORM, ENT, { bridge: false });
    expect(() => agentOn(page).start()).not.toThrow();
    vi.advanceTimersByTime(2000);
    expect(page.calls).toEqual([]);
  });
});

describe('the Pronote page', () => {
  const pronotePage = async (query = '') =>
    await entPage('<html><body><p>Pronote</p></body></html>', PRONOTE + 'professeur.html' + query);

  it.each([
    ['address the window was opened on', PRONOTE + 'professeur.html', 'x.test', true],
    [
      'hosting domain',
      'https://9999999z.index-education.test/pronote/professeur.html',
      'index-education.test',
      true,
    ],
    ['other page of the instance', PRONOTE + 'eleve.html', 'index-education.test', false],
    ['ENT page named alike', 'https://ent.example.org/professeur.html', 'index-education.test', false],
  ])('recognises the %s', async (_, url, domain, expected) => {
    expect(agentOn(await entPage('', url), { pronoteDomain: domain }).isPronotePage()).toBe(expected);
  });

  it('hands the page over when Pronote starts with a CAS session, and never starts Pronote here', async () => {
    const page = await pronotePage('?identifiant=abc');
    agentOn(page).start();
    const started = vi.fn();
    const w = page.win as unknown as { Start: (d: unknown) => unknown };
    w.Start = started;
    w.Start({ h: '123', a: 3, e: 'CASSESSIONSECRETVALUE', f: 'key', g: 3 });
    expect(started).not.toHaveBeenCalled();
    const [captured] = page.callsOf('cas_session_captured');
    expect(String(captured.html)).toMatch(/^<html><head><\/head><body><p>Pronote<\/p>/);
    expect(page.logs()).toContain('Pronote page. identifiant:true ticket:false');
    expect(page.logs()).toContain('CAS session captured!');
    expect(page.logs().join('\n')).not.toContain('CASSESS');
    expect(page.callsOf('show_cas_webview')).toHaveLength(0);
  });

  it.each([
    ['an empty session', { h: '1', e: '', g: 3 }],
    ['another mode', { h: '1', e: 'x', g: 1 }],
    ['no data', undefined],
  ])('passes %s through to the page with the same receiver', async (_, data) => {
    const page = await pronotePage();
    agentOn(page).start();
    const w = page.win as unknown as { Start: (this: unknown, d: unknown) => unknown };
    let seen: unknown[] = [];
    w.Start = function (this: unknown, d: unknown) {
      seen = [this, d];
      return 'started';
    };
    const receiver = { me: 1 };
    expect(w.Start.call(receiver, data)).toBe('started');
    expect(seen).toEqual([receiver, data]);
    expect(page.callsOf('cas_session_captured')).toHaveLength(0);
    expect(page.logs()).toContain('Non-CAS Start(), passing through');
  });
});

describe('the injected script', () => {
  const HOSTILE = [
    '</script><script>window.pwned=1</script>',
    '\u2028window.pwned=1;\u2029',
    '"); window.pwned = 1; ("',
    "'; window.pwned = 1; '",
    '\\"; window.pwned = 1; //',
    '`${window.pwned = 1}`',
    '<!-- -->',
  ];

  it('carries hostile captured values to the page exactly, running none of them', async () => {
    for (const value of HOSTILE) {
      const page = await entPage(LOGIN_FORM, ENT);
      const replay = [
        { ...step(ENT, { username: value, password: value }), ['__proto__' as string]: { polluted: true } },
      ];
      const script = buildInitScript(PRONOTE, replay, 'index-education.test');
      expect(script).not.toMatch(/<\/script|<!--|[\u2028\u2029]/i);
      page.win.eval(script);
      const form = formOf(page);
      expect((form.elements.namedItem('username') as HTMLInputElement).value).toBe(value);
      expect((form.elements.namedItem('password') as HTMLInputElement).value).toBe(value);
      expect((page.win as unknown as { pwned?: number }).pwned).toBeUndefined();
      expect(({} as { polluted?: boolean }).polluted).toBeUndefined();
    }
  });

  it('embeds the address and an empty replay list as null, and runs in a page of its own', async () => {
    const page = await entPage('', 'https://0123456a.index-education.test/pronote/professeur.html');
    page.win.eval(buildInitScript(PRONOTE, [], ''));
    expect(page.logs()).toEqual([
      'Page loaded: https://0123456a.index-education.test/pronote/professeur.html',
      'Pronote page. identifiant:false ticket:false',
    ]);
    expect(buildInitScript(PRONOTE, [])).toContain('replay: JSON.parse("null")');
  });
});

describe('diagnostic lines', () => {
  it('mask tickets, assertions and session ids in addresses, keeping their names and lengths', async () => {
    const page = await entPage(
      '<form action="/cas/login;jsessionid=ABC123?code=xyz&amp;lang=fr"><input name="u"></form>',
      'https://ent.example.org/cas/login?service=https%3A%2F%2Fp&ticket=ST-12345&SAMLart=QQ',
    );
    agentOn(page).start();
    const lines = page.logs().join('\n');
    expect(lines).toContain(
      'Page loaded: https://ent.example.org/cas/login?service=https%3A%2F%2Fp&ticket=(8 chars)&SAMLart=(2 chars)',
    );
    expect(lines).toContain('action=/cas/login;jsessionid=(6 chars)?code=(3 chars)&lang=fr');
    expect(lines).not.toMatch(/ST-12345|ABC123|xyz/);
  });
});
