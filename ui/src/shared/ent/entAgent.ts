// The program's agent inside the ENT window. It runs at the start of every
// document the window loads: on the establishment's Pronote teacher page it
// hands the page over to the main window as soon as Pronote starts with a CAS
// session; on every other page it replays a recorded login, pushes through
// identity-provider relays made only of hidden fields, records what the
// teacher types and clicks, and asks the host to show the window when the
// teacher has to act.
//
// `entAgent` is sent to the window as its own source text (see initScript.ts),
// so it must stay self-contained: no import, no module-level value, nothing
// but its two parameters and the page's globals. Types are erased and may live
// outside. Nothing survives a navigation: each document starts the agent anew.
//
// Captured values never reach a diagnostic line: lines name forms by their
// field names (the signature), never by what was typed.
import type { CapturedStep, FormField } from './loginStep';

export interface EntAgentConfig {
  /** Steps to replay, as stored; read defensively. Null when there are none. */
  replay: readonly unknown[] | null;
  /** The normalised Pronote address the window was opened on. */
  pronoteUrl: string;
  /** The Pronote vendor's hosting domain (a setting); empty when unknown. */
  pronoteDomain: string;
}

type PageBridge = { invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> };
type StartData = { h?: unknown; a?: unknown; e?: unknown; f?: unknown; g?: unknown } | null | undefined;
type FieldElement = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

export type EntAgent = ReturnType<typeof entAgent>;

export function entAgent(win: Window & typeof globalThis, config: EntAgentConfig) {
  const doc = win.document;
  const SKIPPED_TYPES = ['submit', 'reset', 'hidden', 'image'];
  const RECORD_TARGETS = 'a, button, [role="button"], input[type="button"]';
  const REPLAY_TARGETS = RECORD_TARGETS + ', input[type="submit"]';

  // -- talking to the host ---------------------------------------------------

  function bridge(): PageBridge | null {
    const b = (win as unknown as { ardelleBridge?: PageBridge }).ardelleBridge;
    return b && typeof b.invoke === 'function' ? b : null;
  }

  function call(cmd: string, args: Record<string, unknown>): void {
    const b = bridge();
    if (!b) return;
    try {
      b.invoke(cmd, args).catch(() => undefined);
    } catch {
      // The host went away with the window; nothing to tell anyone.
    }
  }

  function log(line: string): void {
    win.console.log('[CAS init] ' + line);
    call('cas_webview_log', { message: line });
  }

  function send(step: CapturedStep): void {
    call('cas_form_captured', { step });
  }

  function showWindow(): void {
    log('Showing CAS WebView for user interaction.');
    call('show_cas_webview', {});
  }

  function showAfter(ms: number, line?: string): void {
    // Timers belong to the document: a navigation cancels them with it.
    win.setTimeout(() => {
      if (line) log(line);
      showWindow();
    }, ms);
  }

  // -- reading forms ---------------------------------------------------------

  function typeOf(el: Element): string {
    return (el.getAttribute('type') || '').toLowerCase();
  }

  function fieldElements(form: HTMLFormElement): FieldElement[] {
    return Array.from(form.querySelectorAll<FieldElement>('input, select, textarea'));
  }

  function captureFields(form: HTMLFormElement): FormField[] {
    const fields: FormField[] = [];
    fieldElements(form).forEach((el, index) => {
      const attrType = typeOf(el);
      if (SKIPPED_TYPES.indexOf(attrType) >= 0) return;
      const name = el.getAttribute('name');
      if (!name) return;
      const tagName = el.tagName.toUpperCase();
      if (tagName === 'SELECT') {
        fields.push({ name, type: 'select', value: el.value, tagName, index });
      } else if (tagName === 'TEXTAREA') {
        fields.push({ name, type: 'text', value: el.value, tagName, index });
      } else if (attrType === 'radio') {
        if (!(el as HTMLInputElement).checked) return;
        fields.push({ name, type: 'radio', value: el.value, checked: true, tagName, index });
      } else if (attrType === 'checkbox') {
        const checked = (el as HTMLInputElement).checked;
        fields.push({ name, type: 'checkbox', value: checked ? 'true' : 'false', checked, tagName, index });
      } else {
        fields.push({ name, type: attrType || 'text', value: el.value, tagName, index });
      }
    });
    return fields;
  }

  function signatureOf(fields: readonly { name: string }[]): string {
    const names: string[] = [];
    for (const f of fields) if (names.indexOf(f.name) < 0) names.push(f.name);
    // Default sort: ascending code units, the same on every engine.
    return names.sort().join('|');
  }

  function visibleFieldCount(form: HTMLFormElement): number {
    return fieldElements(form).filter((el) => SKIPPED_TYPES.indexOf(typeOf(el)) < 0).length;
  }

  function hiddenCount(form: HTMLFormElement): number {
    return fieldElements(form).filter((el) => typeOf(el) === 'hidden').length;
  }

  function isHiddenOnly(form: HTMLFormElement): boolean {
    return visibleFieldCount(form) === 0 && hiddenCount(form) > 0;
  }

  function forms(): HTMLFormElement[] {
    return Array.from(doc.forms);
  }

  // -- addresses in diagnostic lines ------------------------------------------

  // CAS tickets, SAML assertions, OAuth codes and servlet session ids travel in
  // addresses; a line keeps their names and says only how long they are.
  const SECRET_PARAMS =
    /([?&](?:ticket|samlart|samlresponse|samlrequest|code|token|access_token|id_token|session|sessionid)=)([^&#]*)/gi;
  const SESSION_PATH_PARAM = /(;jsessionid=)([^?#;/]*)/gi;

  function loggable(url: string): string {
    const masked = (_: string, name: string, value: string) => name + '(' + value.length + ' chars)';
    return url.replace(SECRET_PARAMS, masked).replace(SESSION_PATH_PARAM, masked);
  }

  // -- hosts -----------------------------------------------------------------

  function hostOf(url: unknown): string {
    if (typeof url !== 'string') return '';
    try {
      return new win.URL(url).hostname;
    } catch {
      return '';
    }
  }

  function currentHost(): string {
    return win.location.hostname;
  }

  // A step replays only on the host it was recorded on. A step without a host
  // name (damaged or hand-made) matches no host: its values are the teacher's
  // credentials and must not be typed into a page we cannot place.
  function sameHost(step: { url?: unknown }): boolean {
    const host = hostOf(step.url);
    return host !== '' && host === currentHost();
  }

  // -- steps to replay ---------------------------------------------------------

  type StoredStep = {
    type?: unknown;
    url?: unknown;
    signature?: unknown;
    fields?: unknown;
    clickText?: unknown;
  };

  function replaySteps(): StoredStep[] {
    if (!config.replay || !Array.isArray(config.replay)) return [];
    return config.replay.filter(
      (s): s is StoredStep => !!s && typeof s === 'object' && !Array.isArray(s),
    ) as StoredStep[];
  }

  function storedFields(step: StoredStep): { name: string; type: string; value: string }[] {
    if (!Array.isArray(step.fields)) return [];
    const out: { name: string; type: string; value: string }[] = [];
    for (const f of step.fields as unknown[]) {
      if (!f || typeof f !== 'object') continue;
      const r = f as { name?: unknown; type?: unknown; value?: unknown };
      if (typeof r.name !== 'string' || !r.name) continue;
      out.push({
        name: r.name,
        type: typeof r.type === 'string' ? r.type : 'text',
        value: typeof r.value === 'string' ? r.value : String(r.value ?? ''),
      });
    }
    return out;
  }

  // -- filling ---------------------------------------------------------------

  function fire(el: Element, type: string): void {
    el.dispatchEvent(new win.Event(type, { bubbles: true }));
  }

  // Through the element type's own setter, so page frameworks that wrap the
  // instance's `value` property still notice the change.
  function setValue(el: FieldElement, value: string): void {
    const tag = el.tagName.toUpperCase();
    const proto =
      tag === 'SELECT'
        ? win.HTMLSelectElement.prototype
        : tag === 'TEXTAREA'
          ? win.HTMLTextAreaElement.prototype
          : win.HTMLInputElement.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(proto, 'value');
    if (descriptor && descriptor.set) descriptor.set.call(el, value);
    else el.value = value;
  }

  function findField(form: HTMLFormElement, field: { name: string; type: string; value: string }) {
    const all = fieldElements(form);
    if (field.type === 'radio') {
      return (
        all.find(
          (el) =>
            typeOf(el) === 'radio' && el.getAttribute('name') === field.name && el.value === field.value,
        ) || null
      );
    }
    return all.find((el) => el.getAttribute('name') === field.name) || null;
  }

  function fill(el: FieldElement, field: { type: string; value: string }): void {
    if (field.type === 'checkbox') {
      const input = el as HTMLInputElement;
      const wanted = field.value === 'true';
      if (input.checked !== wanted) {
        input.checked = wanted;
        fire(el, 'change');
      }
    } else if (field.type === 'radio') {
      (el as HTMLInputElement).checked = true;
      fire(el, 'change');
    } else {
      setValue(el, field.value);
      fire(el, 'input');
      fire(el, 'change');
    }
  }

  // A field named "submit" hides the form's own method: always use the prototype's.
  function submitForm(form: HTMLFormElement): void {
    win.HTMLFormElement.prototype.submit.call(form);
  }

  // -- form replay -------------------------------------------------------------

  function replayForms(): boolean {
    const steps = replaySteps();
    const pageForms = forms();
    if (!steps.length || !pageForms.length) return false;
    for (const form of pageForms) {
      const signature = signatureOf(captureFields(form));
      if (!signature) continue;
      let match: StoredStep | null = null;
      for (const step of steps) {
        if (step.signature !== signature || step.type === 'click') continue;
        if (!sameHost(step)) {
          log(
            'Signature match "' +
              signature +
              '" SKIPPED: host mismatch (current=' +
              currentHost() +
              ' step=' +
              hostOf(step.url) +
              ')',
          );
          continue;
        }
        match = step;
        break;
      }
      if (!match) continue;
      const fields = storedFields(match);
      log('Replaying form: sig=' + signature + ', fields=' + fields.length);
      let missing = false;
      for (const field of fields) {
        const el = findField(form, field);
        if (!el) {
          log('Field not found: ' + field.name);
          missing = true;
        } else {
          fill(el, field);
        }
      }
      if (missing) {
        call('cas_replay_failed', { reason: 'Missing fields for sig: ' + signature });
        return false;
      }
      win.setTimeout(() => {
        const button = form.querySelector<HTMLElement>('button[type="submit"], input[type="submit"]');
        if (button) {
          log('Auto-submitting form via click');
          button.click();
        } else {
          log('Auto-submitting via form.submit()');
          submitForm(form);
        }
      }, 100);
      return true;
    }
    return false;
  }

  // -- clicks ----------------------------------------------------------------

  function textOf(el: Element): string {
    const raw = el.tagName.toUpperCase() === 'INPUT' ? (el as HTMLInputElement).value : el.textContent;
    return (raw || '').trim();
  }

  // Takes part in layout: not hidden by the page, so a teacher could click it.
  function isVisible(el: Element): boolean {
    return el.getClientRects().length > 0;
  }

  function findTarget(text: string): HTMLElement | null {
    const candidates = Array.from(doc.querySelectorAll<HTMLElement>(REPLAY_TARGETS)).filter(isVisible);
    const exact = candidates.find((el) => textOf(el) === text);
    if (exact) return exact;
    return (
      candidates.find((el) => {
        const t = textOf(el);
        return t !== '' && t.indexOf(text) >= 0;
      }) || null
    );
  }

  function replayClicks(): boolean {
    const steps = replaySteps();
    if (!steps.length) return false;
    const clicks = steps.filter((step) => {
      if (step.type !== 'click' || typeof step.clickText !== 'string' || !step.clickText) return false;
      if (sameHost(step)) return true;
      log(
        'Click replay SKIPPED: host mismatch (current=' + currentHost() + ' step=' + hostOf(step.url) + ')',
      );
      return false;
    });
    if (!clicks.length || !clicks.some((step) => findTarget(step.clickText as string))) return false;
    const next = (i: number): void => {
      if (i >= clicks.length) return;
      const text = clicks[i].clickText as string;
      const target = findTarget(text);
      if (!target) {
        next(i + 1);
        return;
      }
      log('Replaying click: "' + text + '"');
      target.click();
      win.setTimeout(() => next(i + 1), 150);
    };
    next(0);
    return true;
  }

  // -- recording -------------------------------------------------------------

  function recordForms(): void {
    const pageForms = forms();
    if (!pageForms.length) return;
    log('Attaching recording to ' + pageForms.length + ' form(s)');
    for (const form of pageForms) {
      form.addEventListener('submit', () => {
        const fields = captureFields(form);
        const signature = signatureOf(fields);
        if (!signature) return;
        send({
          type: 'form',
          url: win.location.href,
          signature,
          fields,
          formAction: form.getAttribute('action') || '',
        });
      });
    }
  }

  /** The step a click on `target` records, or null when it is not one. */
  function clickStepFor(target: EventTarget | null): CapturedStep | null {
    if (!target || !(target instanceof win.Element)) return null;
    const el = target.closest(RECORD_TARGETS);
    if (!el) return null;
    // Clicks inside a login form belong to the form step.
    const form = el.closest('form');
    if (form && visibleFieldCount(form) > 0) return null;
    const text = textOf(el);
    if (!text || text.length > 100) return null;
    return {
      type: 'click',
      url: win.location.href,
      signature: 'click:' + text.slice(0, 50),
      clickText: text,
      clickTag: el.tagName.toUpperCase(),
      clickHref: el.getAttribute('href') || '',
    };
  }

  function recordClicks(): void {
    log('Attaching click recording');
    doc.addEventListener(
      'click',
      (e) => {
        const step = clickStepFor(e.target);
        if (step) send(step);
      },
      true,
    );
  }

  // -- identity-provider relays (forms of hidden fields only) ----------------------

  function submitterOf(form: HTMLFormElement): HTMLElement | null {
    return form.querySelector<HTMLElement>('button[type="submit"], input[type="submit"], button:not([type])');
  }

  function handleHiddenOnly(): boolean {
    const relays = forms().filter(isHiddenOnly);
    if (!relays.length) return false;
    if (relays.length > 1) {
      log(
        'Multiple hidden-only forms (' +
          relays.length +
          ') — likely a choice page (wayf), skipping auto-submit',
      );
      return false;
    }
    const form = relays[0];
    const scripts = Array.from(doc.querySelectorAll('script')).filter((s) => !s.getAttribute('src'));
    if (scripts.some((s) => (s.textContent || '').indexOf('.submit(') >= 0)) {
      // A second submission makes identity providers answer with an error page.
      log('SAML form: inline script contains .submit() — page already auto-submitted, skipping');
      return true;
    }
    let leaving = false;
    let submitted = false;
    const onLeave = () => {
      leaving = true;
    };
    win.addEventListener('beforeunload', onLeave);
    win.addEventListener('pagehide', onLeave);
    try {
      Object.defineProperty(form, 'submit', {
        configurable: true,
        writable: true,
        value: () => {
          submitted = true;
          log('Detected programmatic form.submit() — marking as already submitted');
          submitForm(form);
        },
      });
    } catch {
      // The page fixed its own submit; the 3 s check still sees a navigation.
    }
    const startUrl = win.location.href;
    log('SAML form: no prior submit detected, will fallback-submit in 3s if needed');
    win.setTimeout(() => {
      win.removeEventListener('beforeunload', onLeave);
      win.removeEventListener('pagehide', onLeave);
      const urlChanged = win.location.href !== startUrl;
      if (leaving || submitted || urlChanged) {
        log(
          'SAML fallback: already handled (navigating=' +
            leaving +
            ', submitted=' +
            submitted +
            ', urlChanged=' +
            urlChanged +
            ') — skipping',
        );
        return;
      }
      log('SAML fallback: submitting form (no prior submission after 3s)');
      const button = submitterOf(form);
      if (button) button.click();
      else submitForm(form);
    }, 3000);
    return true;
  }

  function buttonCount(): number {
    return doc.querySelectorAll('button, input[type="submit"]').length;
  }

  function watchLateRelays(): void {
    log('Watching for late SAML forms (MutationObserver + 2s re-checks)');
    let done = false;
    let checks = 0;
    const observer = new win.MutationObserver(() => {
      if (done) return;
      if (handleHiddenOnly()) {
        log('Late SAML form detected via MutationObserver — submitted');
        stop();
      }
    });
    const stopObserving = win.setTimeout(() => observer.disconnect(), 15000);
    const recheck = win.setInterval(() => {
      if (done) return;
      checks += 1;
      log('Re-check #' + checks + ': scanning for SAML forms...');
      if (handleHiddenOnly()) {
        log('Late SAML form found on re-check #' + checks + ' — submitted');
        stop();
        return;
      }
      log(
        'Re-check #' +
          checks +
          ': forms=' +
          doc.forms.length +
          ' buttons=' +
          buttonCount() +
          ' url=' +
          loggable(win.location.href),
      );
      if (checks >= 5) win.clearInterval(recheck);
    }, 2000);
    function stop(): void {
      done = true;
      observer.disconnect();
      win.clearTimeout(stopObserving);
      win.clearInterval(recheck);
    }
    if (doc.body) observer.observe(doc.body, { childList: true, subtree: true });
  }

  // -- diagnosis -------------------------------------------------------------

  function diagnosis(): string {
    const buttons = Array.from(
      doc.querySelectorAll('button, input[type="submit"], input[type="button"], [role="button"]'),
    );
    const metaRefresh = Array.from(doc.querySelectorAll('meta')).filter(
      (m) => (m.getAttribute('http-equiv') || '').toLowerCase() === 'refresh',
    ).length;
    let line =
      'DIAG url=' +
      loggable(win.location.href) +
      ' | forms=' +
      doc.forms.length +
      ' | buttons=' +
      buttons.length +
      ' | links=' +
      doc.querySelectorAll('a[href]').length +
      ' | iframes=' +
      doc.querySelectorAll('iframe').length +
      ' | metaRefresh=' +
      metaRefresh;
    forms().forEach((form, i) => {
      const action = form.getAttribute('action');
      line +=
        ' | form[' +
        i +
        ']: method=' +
        (form.getAttribute('method') || 'GET').toUpperCase() +
        ' action=' +
        (action === null ? '(none)' : loggable(action).slice(0, 80)) +
        ' hiddens=' +
        hiddenCount(form) +
        ' visible=' +
        visibleFieldCount(form);
    });
    const texts = buttons
      .slice(0, 5)
      .map((b) => textOf(b).slice(0, 30))
      .filter((t) => t !== '');
    if (texts.length) line += ' | btnTexts=[' + texts.join(', ') + ']';
    const title = doc.title || '';
    line += ' | title=' + (title ? title.slice(0, 50) : '(empty)');
    const body = doc.body as (HTMLElement & { innerText?: unknown }) | null;
    const text = body ? (typeof body.innerText === 'string' ? body.innerText : body.textContent || '') : '';
    line += ' | bodyPreview=' + text.replace(/\s+/g, ' ').slice(0, 200);
    return line;
  }

  // -- the two kinds of page ---------------------------------------------------

  function isPronotePage(): boolean {
    const url = win.location.href;
    if (win.location.pathname.indexOf('professeur.html') < 0) return false;
    const domain = config.pronoteDomain;
    if (domain && currentHost().indexOf(domain) >= 0) return true;
    return !!config.pronoteUrl && url.indexOf(config.pronoteUrl) === 0;
  }

  function hasParam(name: string): boolean {
    try {
      return new win.URL(win.location.href).searchParams.has(name);
    } catch {
      return false;
    }
  }

  // The start record's `e` is the CAS session's credential: the line says only
  // whether it is there and how long it is.
  function startSummary(data: StartData): string {
    const d = data && typeof data === 'object' ? data : {};
    const e = d.e;
    return JSON.stringify({
      h: d.h,
      a: d.a,
      e: typeof e === 'string' ? '(' + e.length + ' chars)' : e,
      f: d.f ? '(yes)' : '(no)',
      g: d.g,
    });
  }

  function watchPronoteStart(): void {
    log('Pronote page. identifiant:' + hasParam('identifiant') + ' ticket:' + hasParam('ticket'));
    let pageStart: unknown = undefined;
    const wrapper = function (this: unknown, data: StartData) {
      log('Start() called: ' + startSummary(data));
      const d = data && typeof data === 'object' ? data : null;
      if (d && typeof d.e === 'string' && d.e !== '' && d.g === 3) {
        log('CAS session captured!');
        call('cas_session_captured', { html: doc.documentElement.outerHTML });
        // Pronote's own client never starts in this window.
        return undefined;
      }
      log('Non-CAS Start(), passing through');
      return typeof pageStart === 'function' ? pageStart.call(this, data) : undefined;
    };
    Object.defineProperty(win, 'Start', {
      configurable: true,
      get: () => wrapper,
      set: (fn: unknown) => {
        pageStart = fn;
      },
    });
  }

  function runEntPage(): void {
    const pageForms = forms();
    const loginForms = pageForms.some((f) => visibleFieldCount(f) > 0);
    log('ENT page: forms=' + pageForms.length + ', hasLoginFields=' + loginForms);
    log(diagnosis());
    if (loginForms) {
      if (replayForms()) {
        showAfter(8000, 'Form replay timeout — showing WebView as fallback.');
      } else {
        recordForms();
        recordClicks();
        showAfter(1500);
      }
    } else if (handleHiddenOnly()) {
      log('SAML form auto-submitted.');
      showAfter(8000);
    } else if (replayClicks()) {
      log('Click replay in progress — keeping hidden.');
      showAfter(8000, 'Click replay timeout — showing WebView as fallback.');
    } else {
      watchLateRelays();
      recordClicks();
      showAfter(1500);
    }
  }

  function start(): void {
    log('Page loaded: ' + loggable(win.location.href));
    if (isPronotePage()) {
      watchPronoteStart();
      return;
    }
    if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', runEntPage, { once: true });
    else runEntPage();
  }

  return {
    start,
    captureFields,
    signatureOf,
    visibleFieldCount,
    isHiddenOnly,
    sameHost,
    findTarget,
    clickStepFor,
    replayForms,
    replayClicks,
    handleHiddenOnly,
    diagnosis,
    isPronotePage,
  };
}
