// The keyboard and screen-reader walks of the main tasks, recorded for the
// accessibility statement (scripts/accessibility/statement.mjs): one entry per
// task and means, the latest run replacing the one before.
import fs from "node:fs";
import path from "node:path";
import { artifactsDir } from "./harness.mjs";

const file = path.join(artifactsDir, "accessibility", "walks.json");

export function recordWalk({ task, means, passed, heard = [] }) {
  let walks = [];
  try {
    walks = JSON.parse(fs.readFileSync(file, "utf8")).walks ?? [];
  } catch {
    // first walk of the run
  }
  walks = walks.filter((w) => !(w.task === task && w.means === means));
  walks.push({ task, means, passed, heard: heard.slice(0, 12) });
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ walks }, null, 1));
}

/** Runs a walk and records whether it passed, with what was heard. */
export async function walk(task, means, body) {
  const heard = [];
  let passed = false;
  try {
    await body(heard);
    passed = true;
  } finally {
    recordWalk({ task, means, passed, heard });
  }
}
