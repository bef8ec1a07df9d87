// The command line's week export, read back by a calendar library: every
// course of the core's timetable is one event at the same instant, in Paris
// time, and nothing else is in the file.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { buildDir, repoRoot, startSim } from "./lib/harness.mjs";

const require = createRequire(path.join(repoRoot, "ui/package.json"));
const cli = path.join(buildDir, "bin/ardelle-cli");
const icalPath = (() => {
  try {
    return require.resolve("ical.js");
  } catch {
    return null;
  }
})();
const skip = !fs.existsSync(cli)
  ? "ardelle-cli is not built"
  : !icalPath
    ? "ical.js is not installed in ui/"
    : false;

// A scratch home, so the one-off sign-in stores nothing of the tester's.
function cliEnv(home) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    DBUS_SESSION_BUS_ADDRESS: "",
  };
}

// Runs the JSON-lines mode with the given requests and returns the replies by id.
function jsonLines(home, requests) {
  const input =
    requests.map((r, i) => JSON.stringify({ id: i + 1, ...r })).join("\n") +
    "\n";
  const r = spawnSync(cli, [], {
    input,
    env: cliEnv(home),
    encoding: "utf8",
    timeout: 60_000,
  });
  assert.equal(r.status, 0, r.stderr);
  const replies = r.stdout
    .trim()
    .split("\n")
    .map((l) => JSON.parse(l));
  return replies.sort((a, b) => a.id - b.id);
}

// "dd/mm/yyyy hh:mm" in Paris time, as the core writes course dates.
function parisParts(text) {
  const m = /^(\d{2})\/(\d{2})\/(\d{4}) (\d{2}):(\d{2})$/.exec(text);
  assert.ok(m, `course date ${text}`);
  return { year: +m[3], month: +m[2], day: +m[1], hour: +m[4], minute: +m[5] };
}

// The UTC instant of a Paris wall-clock time, by the platform's own time-zone data.
function parisInstant({ year, month, day, hour, minute }) {
  const guess = Date.UTC(year, month - 1, day, hour, minute);
  const shown = new Intl.DateTimeFormat("en-GB", {
    timeZone: "Europe/Paris",
    hourCycle: "h23",
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  }).formatToParts(new Date(guess));
  const part = (t) => +shown.find((p) => p.type === t).value;
  const offset =
    Date.UTC(
      part("year"),
      part("month") - 1,
      part("day"),
      part("hour"),
      part("minute"),
    ) - guess;
  return guess - offset;
}

describe("ardelle-cli timetable --ics", { skip }, () => {
  let sim;
  let home;
  before(async () => {
    sim = await startSim();
    home = fs.mkdtempSync(path.join(os.tmpdir(), "ardelle-ical-"));
  });
  after(async () => {
    await sim?.stop();
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  it("holds the core week, one event per course at the same instant", async () => {
    const ICAL = (await import(icalPath)).default;
    // This week, by its ISO name, and its Thursday (which names the ISO year).
    const now = new Date();
    const th = new Date(
      Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()),
    );
    th.setUTCDate(th.getUTCDate() + 4 - (th.getUTCDay() || 7));
    const weekNo = Math.ceil(
      ((th - Date.UTC(th.getUTCFullYear(), 0, 1)) / 86_400_000 + 1) / 7,
    );
    const week = `${th.getUTCFullYear()}-W${String(weekNo).padStart(2, "0")}`;
    const thursday = th.toISOString().slice(0, 10);
    const r = spawnSync(
      cli,
      [
        "timetable",
        "--week",
        week,
        "--ics",
        "--url",
        sim.url,
        "--username",
        "demo",
        "--password-stdin",
      ],
      { input: "demo\n", env: cliEnv(home), encoding: "utf8", timeout: 60_000 },
    );
    assert.equal(r.status, 0, r.stderr);

    const calendar = new ICAL.Component(ICAL.parse(r.stdout));
    assert.equal(calendar.name, "vcalendar");
    const zone = calendar.getFirstSubcomponent("vtimezone");
    assert.ok(zone, "the calendar carries its time zone");
    assert.equal(zone.getFirstPropertyValue("tzid"), "Europe/Paris");
    ICAL.TimezoneService.register(zone);
    const events = calendar
      .getAllSubcomponents("vevent")
      .map((v) => new ICAL.Event(v));

    const [signIn, thisWeek] = jsonLines(home, [
      {
        cmd: "auth_login_credentials",
        args: { url: sim.url, username: "demo", password: "demo" },
      },
      { cmd: "data_fetch_timetable", args: { date: thursday } },
    ]);
    assert.equal(signIn.error, undefined, JSON.stringify(signIn.error));
    assert.equal(thisWeek.error, undefined, JSON.stringify(thisWeek.error));
    const courses = thisWeek.ok.classes;
    assert.ok(courses.length > 0, "the demonstration week has courses");
    assert.equal(events.length, courses.length);

    const uids = new Set();
    courses.forEach((course, i) => {
      const event = events[i];
      assert.equal(event.startDate.zone.tzid, "Europe/Paris");
      assert.equal(
        event.startDate.toJSDate().getTime(),
        parisInstant(parisParts(course.startDate)),
        course.startDate,
      );
      assert.equal(
        event.endDate.toJSDate().getTime(),
        parisInstant(parisParts(course.endDate)),
        course.endDate,
      );
      assert.ok(event.summary, "every event is named");
      uids.add(event.uid);
    });
    assert.equal(uids.size, events.length, "UIDs are distinct");
  });
});
