// The set-up most end-to-end files start from: pronote-sim on loopback and the
// program pointed at it as its demonstration school, signed in when asked.
import assert from 'node:assert/strict';
import { findByName } from './elements.mjs';
import { makeHome, saveScreenshot, startApp, startSim, waitFor } from './harness.mjs';

// Signs in with the sign-in page's "Demo" button and waits for the overview.
export async function signInDemo(s) {
  await s.click(await findByName(s, 'button', 'Demo'));
  await waitFor('the overview', async () => (await s.execute('return location.pathname;')) === '/apercu');
}

// `simArgs` go to pronote-sim, `env` adds to the program's environment, `home` is the
// program's home folder (a fresh one by default). `stop(name)` saves a
// last screenshot under `name` (when given), closes the program and stops the simulator.
export async function startDemo({ simArgs = [], env = {}, home = makeHome(), signIn = false } = {}) {
  const sim = await startSim(simArgs);
  assert.ok(sim, 'pronote-sim is not built');
  let app;
  try {
    app = await startApp({
      home,
      env: { ARDELLE_DEMO_URL: sim.url, ARDELLE_DEMO_USERNAME: 'demo', ARDELLE_DEMO_PASSWORD: 'demo', ...env },
    });
    if (signIn) await signInDemo(app.session);
  } catch (e) {
    await app?.close();
    await sim.stop();
    throw e;
  }
  return {
    sim,
    app,
    async stop(screenshot) {
      if (screenshot) await saveScreenshot(app.session, screenshot).catch(() => {});
      await app.close();
      await sim.stop();
    },
  };
}
