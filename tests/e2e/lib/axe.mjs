// axe-core run inside the page under test, on the screen as a person sees it:
// entrance animations (a card fading in) are let to finish first, so the
// contrast check does not measure a half-transparent frame.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { repoRoot } from './harness.mjs';

export const AXE = path.join(repoRoot, 'ui/node_modules/axe-core/axe.min.js');
export const axeMissing = !fs.existsSync(AXE) && 'axe-core is not installed in ui/';

export async function axeViolations(s) {
  if ((await s.execute('return typeof window.axe;')) !== 'object') {
    await s.execute(`${fs.readFileSync(AXE, 'utf8')}\nreturn true;`);
  }
  return s.executeAsync(
    `const done = arguments[0];
     const finite = document.getAnimations().filter((a) => {
       const t = a.effect && a.effect.getComputedTiming();
       return t && Number.isFinite(t.endTime);
     });
     Promise.all(finite.map((a) => a.finished.catch(() => null)))
       .then(() => window.axe.run(document, { resultTypes: ['violations'] }))
       .then(
         (r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }))),
         (e) => done([{ id: 'axe-failed', impact: String(e) }]));`,
  );
}

export async function assertAccessible(s, screen) {
  const violations = await axeViolations(s);
  assert.deepEqual(violations, [], `${screen}: ${JSON.stringify(violations, null, 1)}`);
}
