// Every screen in each presentation (standard, low vision, dyslexia), signed
// out and signed in, through axe-core and a keyboard sweep: each control the
// Tab key reaches has a name and a visible focus, and Tab never gets stuck.
// The results are written for the accessibility statement
// (scripts/accessibility/statement.mjs) and must hold no violation.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { axeMissing, axeViolations } from "./lib/axe.mjs";
import { startDemo } from "./lib/demo.mjs";
import { artifactsDir, waitFor } from "./lib/harness.mjs";

const TAB = "\uE004";
const MAX_TABS = 120;
export const PRESENTATIONS = [
  { profile: 0, name: "standard" },
  { profile: 1, name: "malvoyant" },
  { profile: 3, name: "dyslexie" },
];
const SIGNED_OUT = [
  ["/", "Connexion"],
  ["/accessibility", "Accessibilité (sans session)"],
];
const SIGNED_IN = [
  ["/apercu", "Aperçu"],
  ["/timetable", "Emploi du temps"],
  ["/appel", "Faire l'appel"],
  ["/cahier-de-textes", "Cahier de textes"],
  ["/grades", "Notes"],
  ["/bulletin", "Bulletins"],
  ["/messages", "Messages"],
  ["/settings", "Paramètres"],
  ["/accessibility", "Accessibilité"],
];
const resultsFile = path.join(artifactsDir, "accessibility", "sweep.json");

// Goes to a route inside the page and waits until the screen has stopped changing.
async function show(s, route) {
  await s.execute(
    `history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));`,
    [route],
  );
  await waitFor(`${route} to be drawn`, () =>
    s.executeAsync(
      `const done = arguments[0];
       let last = Date.now();
       const seen = new MutationObserver(() => { last = Date.now(); });
       seen.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
       const check = () => {
         const busy = document.querySelector('[aria-busy="true"]');
         if (!busy && Date.now() - last > 600 && document.querySelector('h1, h2')) { seen.disconnect(); done(true); }
         else if (Date.now() - start > 8000) { seen.disconnect(); done(false); }
         else setTimeout(check, 100);
       };
       const start = Date.now();
       check();`,
    ),
  );
}

async function setPresentation(s, profile) {
  await s.execute(
    `const key = 'kalvio_settings';
     let record = {};
     try { record = JSON.parse(localStorage.getItem(key) ?? '{}') ?? {}; } catch {}
     localStorage.setItem(key, JSON.stringify({ ...record, accessibilityProfile: arguments[0] }));
     dispatchEvent(new Event('a11y-sync'));`,
    [profile],
  );
}

// The page-level checks and one pass of Tab through the screen. A control that
// announces a popup but holds no text (a drawing alone) crashes WebKitGTK's web
// process as soon as a screen reader reaches it: none may exist.
async function keyboardSweep(s) {
  const page = await s.execute(
    `document.activeElement?.blur?.();
     window.scrollTo(0, 0);
     const popupsWithoutText = [...document.querySelectorAll('[aria-haspopup]')]
       .filter((e) => e.textContent.trim() === '')
       .map((e) => e.outerHTML.slice(0, 120));
     return { doctype: document.doctype?.name ?? null, lang: document.documentElement.lang, title: document.title, popupsWithoutText };`,
  );
  const stops = [];
  let trapped = false;
  let repeats = 0;
  for (let i = 0; i < MAX_TABS; i++) {
    await s.pressKey(TAB);
    const stop = await s.execute(
      `const e = document.activeElement;
       if (!e || e === document.body || e === document.documentElement) return null;
       const style = getComputedStyle(e);
       const rect = e.getBoundingClientRect();
       const ringed = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
       const label = (e.getAttribute('aria-label') || e.labels?.[0]?.textContent || e.textContent || e.getAttribute('title') || e.getAttribute('placeholder') || '').replace(/\\s+/g, ' ').trim();
       if (!e.dataset.sweepId) e.dataset.sweepId = String(Math.random()).slice(2);
       return { id: e.dataset.sweepId, tag: e.tagName.toLowerCase(), role: e.getAttribute('role'), label: label.slice(0, 60), ringed, visible: rect.width > 0 && rect.height > 0 };`,
    );
    if (stop === null) {
      if (stops.length > 0) break; // out of the page once: the round is complete
      continue;
    }
    if (stops.length > 0 && stop.id === stops[0].id) break;
    if (stops.length > 0 && stop.id === stops[stops.length - 1].id) {
      if (++repeats >= 3) {
        trapped = true;
        break;
      }
      continue;
    }
    repeats = 0;
    stops.push(stop);
  }
  return {
    ...page,
    stops: stops.length,
    unnamed: stops
      .filter((x) => !x.label)
      .map((x) => `${x.tag}${x.role ? `[role=${x.role}]` : ""}`),
    focusInvisible: stops
      .filter((x) => !x.ringed || !x.visible)
      .map((x) => `${x.tag} « ${x.label} »`),
    trapped,
  };
}

describe("accessibility of every screen", { skip: axeMissing }, () => {
  let demo;
  let app;
  const results = [];
  before(async () => {
    demo = await startDemo();
    app = demo.app;
  });
  after(async () => {
    fs.mkdirSync(path.dirname(resultsFile), { recursive: true });
    fs.writeFileSync(
      resultsFile,
      JSON.stringify({ date: new Date().toISOString(), results }, null, 1),
    );
    await demo?.stop();
  });

  async function sweep(route, screen, presentation) {
    const s = app.session;
    await setPresentation(s, presentation.profile);
    await show(s, route);
    const violations = await axeViolations(s);
    const keyboard = await keyboardSweep(s);
    results.push({
      screen,
      route,
      presentation: presentation.name,
      violations,
      keyboard,
    });
    return { violations, keyboard };
  }

  function assertClean(label, { violations, keyboard }) {
    assert.deepEqual(
      violations,
      [],
      `${label}: ${JSON.stringify(violations, null, 1)}`,
    );
    assert.deepEqual(keyboard.unnamed, [], `${label}: controls without a name`);
    assert.deepEqual(
      keyboard.popupsWithoutText,
      [],
      `${label}: popup buttons without text (a screen reader crashes the page there)`,
    );
    assert.deepEqual(keyboard.focusInvisible, [], `${label}: focus not shown`);
    assert.equal(keyboard.trapped, false, `${label}: Tab is stuck`);
    assert.ok(keyboard.stops > 0, `${label}: Tab reaches no control`);
    assert.equal(keyboard.lang, "fr", `${label}: page language`);
    assert.equal(keyboard.doctype, "html", `${label}: document type`);
    assert.ok(keyboard.title.length > 0, `${label}: page title`);
  }

  it("signed out: the sign-in page and the accessibility settings", async () => {
    for (const presentation of PRESENTATIONS) {
      for (const [route, screen] of SIGNED_OUT) {
        assertClean(
          `${screen} (${presentation.name})`,
          await sweep(route, screen, presentation),
        );
      }
    }
  });

  it("signed in: every screen of the side bar", async () => {
    const s = app.session;
    await setPresentation(s, 0);
    await show(s, "/");
    await s.execute(
      `const b = [...document.querySelectorAll('button')].find((e) => (e.getAttribute('aria-label') ?? e.textContent).includes('Demo'));
       b.click();`,
    );
    await waitFor(
      "the overview",
      async () => (await s.execute("return location.pathname;")) === "/apercu",
    );
    for (const presentation of PRESENTATIONS) {
      for (const [route, screen] of SIGNED_IN) {
        assertClean(
          `${screen} (${presentation.name})`,
          await sweep(route, screen, presentation),
        );
      }
    }
  });
});
