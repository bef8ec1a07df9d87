// A teacher with a screen reader hears the sign-in page by keyboard, whether
// the screen reader was running before the program started or was turned on
// while the program was already open (with the web-process sandbox on, as
// always). A real Orca listens; the test checks the program's own texts in
// what it would say, not Orca's words, which change with its version.
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { startApp, waitFor } from "./lib/harness.mjs";
import {
  focusWindow,
  registeredEvents,
  startOrca,
  tabUntilHeard,
} from "./lib/orca.mjs";
import { walk } from "./lib/walks.mjs";

// The address screen's field and buttons, then the top bar's button.
const SIGN_IN_PAGE = ["URL Pronote", "Se connecter", "Besoin d'aide ?", "Demo"];

// The page's address field holds the keyboard focus, inside the document.
const fieldFocused = (s) =>
  s.execute(
    `const e = document.activeElement;
     return document.hasFocus() && e?.tagName === 'INPUT' && e.labels?.[0]?.textContent.trim() === 'URL Pronote';`,
  );

async function withOrcaAndApp(order, body) {
  let app;
  let orca;
  try {
    if (order === "orca first") {
      orca = await startOrca();
      app = await startApp();
      await waitFor("the address field to hold the focus", () =>
        fieldFocused(app.session),
      );
      await focusWindow("Ardelle");
      // The keyboard focus starts in the page, on the address field.
      await waitFor("Orca to say the focused field", () =>
        orca.heard().some((u) => u.includes("URL Pronote")),
      );
    } else {
      app = await startApp();
      // Turned on well after start-up: nothing the program did while its page
      // was loading may stand in for a listener that was there all along.
      await waitFor(
        "no accessibility listener left from start-up",
        () =>
          registeredEvents().every(
            ([, event]) => !/^(object|window|document):*$/i.test(event),
          ),
        40_000,
        250,
      );
      await waitFor("the address field to hold the focus", () =>
        fieldFocused(app.session),
      );
      await focusWindow("Ardelle");
      orca = await startOrca();
      // Orca presents the active window once it is up: from then on it follows the keys.
      await waitFor("Orca to present the window", () =>
        orca.heard().some((u) => u.includes("Ardelle")),
      );
    }
    await body(orca);
  } finally {
    await orca?.stop();
    await app?.close();
  }
}

// Tabs through the page until every text was heard (the focused field may have
// been heard already, before any key). The keyboard focus starts on the address
// field, inside the document: the first Tab reaches the next control of the
// form, not the top bar's first button.
async function tabThroughSignInPage(orca) {
  const start = orca.heard().length;
  const heard = await tabUntilHeard(orca, SIGN_IN_PAGE);
  for (const text of SIGN_IN_PAGE) {
    assert.ok(
      heard.some((u) => u.includes(text)),
      `"${text}" not heard in ${JSON.stringify(heard)}`,
    );
  }
  const first = heard
    .slice(start)
    .find((u) => SIGN_IN_PAGE.some((text) => u.includes(text)));
  assert.match(
    first ?? "",
    /Se connecter/,
    `the first Tab said ${JSON.stringify(heard.slice(start))}`,
  );
}

describe("screen reader on the sign-in page", () => {
  it("hears the page when it was running before the program started", async () => {
    await walk(
      "Se connecter (Orca lancé avant le programme)",
      "Orca et clavier",
      (heard) =>
        withOrcaAndApp("orca first", async (orca) => {
          await tabThroughSignInPage(orca);
          heard.push(
            ...orca
              .heard()
              .filter((u) => SIGN_IN_PAGE.some((t) => u.includes(t))),
          );
        }),
    );
  });

  it("hears the page when it was turned on while the program was open", async () => {
    await walk(
      "Se connecter (Orca lancé après le programme)",
      "Orca et clavier",
      (heard) =>
        withOrcaAndApp("orca later", async (orca) => {
          await tabThroughSignInPage(orca);
          heard.push(
            ...orca
              .heard()
              .filter((u) => SIGN_IN_PAGE.some((t) => u.includes(t))),
          );
        }),
    );
  });
});
