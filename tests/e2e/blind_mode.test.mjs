// The non-visual mode end to end: the stored profile opens "/blind", the
// exploration is walked by keys alone, a saved profile signs in by its code
// said aloud, and a spoken question is answered sentence by sentence. The
// program runs for real against pronote-sim and the scripted companion (its
// transcription is the fixed text it was started with).
//
// The microphone cannot run here: the page's getUserMedia and MediaRecorder
// are replaced by a fake that records a short silent blob; what the companion
// "hears" comes from its --transcript. What the page says is observed where it
// hands each utterance to the synthesiser, and still goes through.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { assertAccessible, axeMissing } from "./lib/axe.mjs";
import { startDemo } from "./lib/demo.mjs";
import {
  buildDir,
  freePort,
  invoke,
  stopProcess,
  waitFor,
} from "./lib/harness.mjs";
import { walk } from "./lib/walks.mjs";

const MEANS = "Clavier et synthèse vocale";
const CODE = "4721";
const CODE_SPOKEN = "quatre sept deux un";
const KEY = {
  enter: "\uE007",
  escape: "\uE00C",
  left: "\uE012",
  up: "\uE013",
  right: "\uE014",
  down: "\uE015",
};

// The scripted companion on a fixed port, so that it can be started again with
// another transcript while the program keeps the address it read at start.
async function startCompanion(port, transcript) {
  const child = spawn(
    path.join(buildDir, "bin/ardelle-companion"),
    [
      "--scripted",
      "--port",
      String(port),
      "--host",
      "127.0.0.1",
      "--transcript",
      transcript,
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  let out = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (d) => {
    out += d;
  });
  await waitFor("the companion to listen", () => {
    if (child.exitCode !== null)
      throw new Error(`ardelle-companion exited (${child.exitCode})`);
    return out.includes("listening on");
  });
  return { stop: () => stopProcess(child) };
}

// Installed after every page load: the utterance recorder and the fake microphone.
const INSTRUMENT = `
  if (!window.__heard) {
    window.__heard = [];
    const synth = window.speechSynthesis;
    const speak = synth.speak.bind(synth);
    synth.speak = (utterance) => {
      window.__heard.push(utterance.text);
      speak(utterance);
    };
    // Fake microphone: a stream without sound and a recorder that yields a short blob.
    const track = { kind: 'audio', stop() {} };
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: async () => ({ getTracks: () => [track] }) },
    });
    window.MediaRecorder = class {
      static isTypeSupported(type) { return type === 'audio/webm'; }
      constructor(stream, options) {
        this.mimeType = options?.mimeType ?? 'audio/webm';
        this.state = 'inactive';
        this.ondataavailable = null;
        this.onstop = null;
      }
      start() { this.state = 'recording'; }
      stop() {
        this.state = 'inactive';
        this.ondataavailable?.({ data: new Blob([new Uint8Array(256)], { type: this.mimeType }) });
        setTimeout(() => this.onstop?.(), 0);
      }
    };
  }
  return true;`;

const heardCount = (s) => s.execute("return window.__heard.length;");
const heardSince = (s, mark) =>
  s.execute("return window.__heard.slice(arguments[0]);", [mark]);

/** Waits until something said since `mark` matches, and returns it. */
async function said(s, mark, expected) {
  const matches = (t) =>
    expected instanceof RegExp
      ? expected.test(t)
      : typeof expected === "function"
        ? expected(t)
        : t === expected;
  return waitFor(
    `the page to say ${expected}`,
    async () => (await heardSince(s, mark)).find(matches) ?? null,
    30_000,
  ).catch(async (e) => {
    throw new Error(
      `${e.message}; heard: ${JSON.stringify(await heardSince(s, mark))}`,
    );
  });
}

/** Presses a key (optionally held a moment) and waits for what it makes the page say. */
async function pressAndHear(s, key, expected, { hold = 0 } = {}) {
  const mark = await heardCount(s);
  await s.pressKey(key, hold);
  return said(s, mark, expected);
}

const path_ = (s) => s.execute("return location.pathname;");
const focus = (s, label) =>
  waitFor(`a button "${label}"`, () =>
    s.execute(
      `const b = [...document.querySelectorAll('button')].find((e) => (e.getAttribute('aria-label') ?? e.textContent).includes(arguments[0]));
       if (!b) return false;
       b.focus();
       return document.activeElement === b;`,
      [label],
    ),
  );

// A fresh start of the page at "/", where the stored profile decides the screen.
async function reload(s) {
  await s.execute("location.replace('/');");
  await waitFor("the page to load again", () =>
    s.execute(
      "return document.readyState === 'complete' && typeof window.ardelleBridge === 'object' && !window.__heard;",
    ),
  );
  await s.execute(INSTRUMENT);
}

// The demonstration account signs in from the standard sign-in page.
async function signInDemo(s) {
  await s.execute(
    `localStorage.setItem('kalvio_settings', JSON.stringify({ accessibilityProfile: 0 }));
     history.pushState({}, '', '/');
     dispatchEvent(new PopStateEvent('popstate'));`,
  );
  await focus(s, "Demo");
  await s.execute("document.activeElement.click();");
  await waitFor("the overview", async () => (await path_(s)) === "/apercu");
}

const profileStored = (s) =>
  s.execute(
    `localStorage.setItem('kalvio_settings', JSON.stringify({ accessibilityProfile: 2 })); return true;`,
  );

describe("non-visual mode", { skip: axeMissing }, () => {
  let demo;
  let app;
  let companion;
  let companionPort;
  const restartCompanion = async (transcript) => {
    await companion?.stop();
    companion = await startCompanion(companionPort, transcript);
  };

  before(async () => {
    companionPort = await freePort();
    await restartCompanion(CODE_SPOKEN);
    demo = await startDemo({
      env: {
        ARDELLE_COMPANION_URL: `http://127.0.0.1:${companionPort}`,
        // No speech-dispatcher for this run (without a sound card it never
        // reports an utterance's end): the page speaks through the web view's
        // synthesiser, where the test hears it.
        SPEECHD_ADDRESS: "unix_socket:/nonexistent/speechd.sock",
      },
    });
    app = demo.app;
    const native = await invoke(app.session, "speech_voices", {});
    assert.ok(
      !native.ok || !native.value?.available,
      "the host's own speech must be off in this test",
    );
    await app.session.execute(INSTRUMENT);
  });
  after(async () => {
    await demo?.stop("blind-last");
    await companion?.stop();
  });

  it('opens on "/blind" when the non-visual profile is stored', async () => {
    const s = app.session;
    await profileStored(s);
    await reload(s);
    await waitFor(
      "the non-visual screen",
      async () => (await path_(s)) === "/blind",
    );
    // No saved profile yet: one button back to the standard mode, and it says so.
    await said(
      s,
      0,
      /^L'ajout d'un profil doit être réalisé avec une assistance\./,
    );
    await waitFor("the signed-out screen", () =>
      s.execute("return !!document.querySelector('.blind-fullscreen');"),
    );
    await assertAccessible(s, "non-visual, no profile");
  });

  it("walks the timetable and the grades by keys alone", async () => {
    const s = app.session;
    await signInDemo(s);
    await profileStored(s);
    await reload(s);
    await waitFor(
      "the dialogue",
      async () =>
        (await path_(s)) === "/blind" &&
        (await s.execute(
          "return !!document.querySelector('.blind-dialogue');",
        )),
    );
    await said(s, 0, /^Il y a un bouton sur la moitié supérieure de l'écran\./);
    await assertAccessible(s, "non-visual dialogue");

    // Monday of this week as the exploration names it, with its courses from the data service.
    const monday = await s.execute(
      `const p = {};
       for (const x of new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Paris', year: 'numeric', month: '2-digit', day: '2-digit', weekday: 'short' }).formatToParts(new Date())) p[x.type] = x.value;
       const back = ['Mon','Tue','Wed','Thu','Fri','Sat','Sun'].indexOf(p.weekday);
       const d = new Date(Date.UTC(+p.year, +p.month - 1, +p.day - back, 12));
       return { iso: d.toISOString().slice(0, 10), spoken: new Intl.DateTimeFormat('fr-FR', { timeZone: 'Europe/Paris', weekday: 'long', day: 'numeric', month: 'long' }).format(d).toLowerCase() };`,
    );
    const week = await invoke(s, "data_fetch_timetable", { date: monday.iso });
    assert.equal(week.ok, true, JSON.stringify(week.value));
    const mondayCourses = week.value.classes.filter(
      (c) =>
        c.startDate.slice(0, 10) ===
          monday.iso.split("-").reverse().join("/") &&
        !(c.is === "lesson" && (c.kind === 1 || c.kind === 4)),
    ).length;
    const mondayLabel = `${monday.spoken}, ${mondayCourses ? `${mondayCourses} cours` : "aucun cours"}`;

    await walk(
      "Parcourir l'emploi du temps et les notes en mode non-voyant",
      MEANS,
      async (heard) => {
        const hear = async (key, expected) => {
          const text = await pressAndHear(s, key, expected);
          heard.push(text);
          return text;
        };
        await focus(s, "Explorer");
        heard.push(
          await pressAndHear(s, KEY.enter, "Menu principal. Emploi du temps."),
        );
        await waitFor("the exploration", () =>
          s.execute("return !document.querySelector('.blind-dialogue');"),
        );
        await assertAccessible(s, "non-visual exploration");

        await hear(KEY.down, `Emploi du temps. ${mondayLabel}.`);
        if (mondayCourses > 0) {
          const course = await hear(
            KEY.down,
            new RegExp(
              `^${monday.spoken}, ${mondayCourses} cours\\. \\d+h( \\d\\d)? à \\d+h`,
            ),
          );
          assert.doesNotMatch(course, /undefined|null|\[object/);
          await hear(KEY.up, `Emploi du temps. ${mondayLabel}.`);
        }
        await hear(
          KEY.right,
          /^(mardi|mercredi|jeudi|vendredi|samedi) \d+ [^,]+, (\d+ cours|aucun cours)\.$/,
        );
        await hear(KEY.escape, "Menu principal. Emploi du temps.");
        await hear(KEY.escape, "Vous êtes au niveau principal.");

        await hear(KEY.right, "Notes.");
        // Down through periods, classes and services until an assignment, then one grade.
        let text = await hear(KEY.down, /^Notes\. .+\.$/);
        for (
          let depth = 0;
          !/, du .*sur \S+\.$/.test(text) && depth < 4;
          depth++
        ) {
          text = await hear(KEY.down, /^.+\. .+\.$/);
        }
        assert.match(
          text,
          /, du \d\d\/\d\d\/\d{4}(, moyenne \d+\.\d)? sur \d+\.$/,
          "an assignment",
        );
        const grade = await hear(
          KEY.down,
          /^.+\. .+: (.+ sur \d+|absent \(\d+ séances?\))\.$/,
        );
        assert.doesNotMatch(grade, /Élève inconnu|undefined/);
        // Back up: the assignment again, under the name of the level above it.
        const assignment = text.slice(text.indexOf(". ") + 2);
        await hear(KEY.escape, (t) => t.endsWith(`. ${assignment}`));
        await hear("d", "Mode dialogue.");
        await waitFor("the dialogue again", () =>
          s.execute("return !!document.querySelector('.blind-dialogue');"),
        );
      },
    );
  });
  it("signs a saved profile in by its code said aloud, after a wrong one", async () => {
    const s = app.session;
    // The profile saved by the sign-in above gets an automation sealed with the code,
    // as the ENT automation screen stores it.
    const sealed = await invoke(s, "vault_seal", {
      payload: { entFormSteps: [] },
      code: CODE,
    });
    assert.equal(sealed.ok, true, JSON.stringify(sealed.value));
    const store = await invoke(s, "store_load", { path: "credentials.json" });
    const stored = await invoke(s, "store_get", {
      handle: store.value,
      key: "ardelle_profiles",
    });
    const profiles = JSON.parse(stored.value.value);
    assert.equal(profiles.length, 1);
    profiles[0].automationBlob = sealed.value;
    profiles[0].autoFillENT = true;
    const saved = await invoke(s, "store_set", {
      handle: store.value,
      key: "ardelle_profiles",
      value: JSON.stringify(profiles),
    });
    assert.equal(saved.ok, true, JSON.stringify(saved.value));

    // A fresh start reconnects the profile; signing out leaves it for the voice sign-in.
    await reload(s);
    await waitFor("the dialogue", () =>
      s.execute("return !!document.querySelector('.blind-dialogue');"),
    );
    await focus(s, "Déconnexion");
    await pressAndHear(
      s,
      KEY.enter,
      "Appuyez à nouveau sur déconnexion pour confirmer.",
    );
    await focus(s, "Confirmer");
    const mark = await heardCount(s);
    await s.pressKey(KEY.enter);
    await said(
      s,
      mark,
      `Cliquez sur la partie supérieure de l'écran pour vous connecter au profil ${profiles[0].name}. Cliquez au milieu de la partie inférieure pour d'autres fonctions.`,
    );
    await assertAccessible(s, "non-visual, voice sign-in");

    await walk(
      "Se connecter par la voix en mode non-voyant",
      MEANS,
      async (heard) => {
        // Each try: the companion now hears `words`, the talk button is held and let go.
        const sayCode = async (words, answer) => {
          await restartCompanion(words);
          await focus(s, "Maintenir pour dire le code");
          heard.push(await pressAndHear(s, KEY.enter, answer, { hold: 300 }));
        };
        await sayCode(
          "un deux trois quatre",
          "Code incorrect. 3 essais restants.",
        );
        await sayCode(CODE_SPOKEN, "Code correct. Connexion en cours...");
        heard.push(
          await said(
            s,
            0,
            /^Il y a un bouton sur la moitié supérieure de l'écran\./,
          ),
        );
        await waitFor("the dialogue", () =>
          s.execute("return !!document.querySelector('.blind-dialogue');"),
        );
      },
    );
  });

  it("answers a spoken question sentence by sentence", async () => {
    const s = app.session;
    await restartCompanion("Quels cours ai-je demain ?");
    // "Demain" is the day after the page's own clock (its system prompt gives the model today's
    // date from it), so the test counts from that clock too.
    const tomorrow = await s.execute(
      `const p = {};
       for (const x of new Intl.DateTimeFormat('en-CA', { year: 'numeric', month: '2-digit', day: '2-digit' }).formatToParts(new Date(new Date().setDate(new Date().getDate() + 1)))) p[x.type] = x.value;
       return { iso: p.year + '-' + p.month + '-' + p.day, french: p.day + '/' + p.month + '/' + p.year };`,
    );
    const week = await invoke(s, "data_fetch_timetable", {
      date: tomorrow.iso,
    });
    assert.equal(week.ok, true, JSON.stringify(week.value));
    const subjects = week.value.classes
      .filter((c) => c.startDate.startsWith(tomorrow.french))
      .map((c) => c.subject?.name)
      .filter(Boolean);

    await walk(
      "Poser une question à voix haute en mode non-voyant",
      MEANS,
      async (heard) => {
        await focus(s, "Maintenir pour parler");
        const mark = await heardCount(s);
        const first = await pressAndHear(
          s,
          KEY.enter,
          /^Demain \(\d\d\/\d\d\/\d{4}\), vous (avez \d+ cours|n'avez aucun cours)/,
          { hold: 300 },
        );
        heard.push(first);
        // The whole reply has been said once the button offers a new question.
        await waitFor("the end of the reply", () =>
          s.execute(
            "return document.querySelector('.blind-talk')?.getAttribute('aria-label') === 'Maintenir pour parler';",
          ),
        );
        const reply = (await heardSince(s, mark)).slice(
          (await heardSince(s, mark)).indexOf(first),
        );
        heard.push(...reply.slice(1));
        assert.ok(first.includes(tomorrow.french), first);
        if (subjects.length > 0) {
          assert.ok(
            reply.length >= 2,
            `one sentence at a time: ${JSON.stringify(reply)}`,
          );
          for (const subject of subjects)
            assert.ok(
              reply.join(" ").includes(subject),
              `${subject} in ${JSON.stringify(reply)}`,
            );
        }
      },
    );
  });
});
