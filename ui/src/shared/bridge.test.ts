import { afterEach, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import {
  COMMAND_NAMES,
  DataServiceError,
  HostCommandError,
  NativeSecurityError,
  PronoteError,
  WINDOW_COMMANDS,
  invoke,
  rebuildBridgeError,
  setBridgeForTests,
} from './bridge';
import { installFakeBridge } from './testing/fakeBridge';

afterEach(() => setBridgeForTests(null));

describe('rebuildBridgeError', () => {
  it.each([
    ['plain text', 'raw_fetch: missing argument url', HostCommandError, 'raw_fetch: missing argument url'],
    [
      'a Pronote kind',
      { kind: 'BadCredentialsError', message: 'Unable to resolve the challenge' },
      PronoteError,
      'Unable to resolve the challenge',
    ],
    [
      'a data-service kind',
      { kind: 'DataError', message: 'Classe "4B" introuvable' },
      DataServiceError,
      'Classe "4B" introuvable',
    ],
    ['an object without kind', { message: 'disque plein' }, HostCommandError, 'disque plein'],
  ])('rebuilds %s', (_label, reason, type, message) => {
    const error = rebuildBridgeError(reason);
    expect(error).toBeInstanceOf(type);
    expect(error.message).toBe(message);
  });

  it('keeps the kind of Pronote errors and the pending handle of the security step', () => {
    const pronote = rebuildBridgeError({ kind: 'SessionExpiredError', message: 'The session has expired' });
    expect((pronote as PronoteError).kind).toBe('SessionExpiredError');
    const security = rebuildBridgeError({
      kind: 'NativeSecurityError',
      message: 'Pronote demande un PIN de sécurité',
      pending: { id: 7, shouldEnterPIN: true },
    });
    expect(security).toBeInstanceOf(NativeSecurityError);
    expect((security as NativeSecurityError).pending).toEqual({ id: 7, shouldEnterPIN: true });
  });
});

describe('invoke', () => {
  it('rejects with the rebuilt error and refuses commands the fake was not told about', async () => {
    const fake = installFakeBridge({
      session_activate: () => {
        throw { kind: 'DataError', message: 'Pas de session pour le profil p1' };
      },
    });
    await expect(invoke('session_activate', { profileId: 'p1' })).rejects.toBeInstanceOf(DataServiceError);
    await expect(invoke('session_clear')).rejects.toThrow(/unexpected command session_clear/);
    expect(fake.unexpected).toEqual(['session_clear']);
  });
});

describe('command table', () => {
  const cli = process.env.ARDELLE_CLI ?? resolve(__dirname, '../../../build/bin/ardelle-cli');
  const built = existsSync(cli);
  // Continuous integration builds the core first (and names the binary): there
  // a missing binary is a failure, never a silent skip.
  const required = Boolean(process.env.CI || process.env.ARDELLE_CLI);
  if (!built && !required) {
    console.warn(`[bridge.test] ${cli} is not built: skipping the comparison with the core's command list`);
  }

  it.runIf(!built && required)('finds the core binary it must compare with', () => {
    expect.fail(`${cli} is missing: build it first (make build)`);
  });

  it.skipIf(!built)('matches the commands the core serves', () => {
    const listed = execFileSync(cli, ['--list'], { encoding: 'utf8' })
      .split('\n')
      .map((l) => l.trim())
      .filter(Boolean)
      .sort();
    const ours = COMMAND_NAMES.filter((c) => !WINDOW_COMMANDS.includes(c)).sort();
    // Every command the core serves must be known here. The other way round is
    // checked family by family once the core serves any command of a family, so
    // a family still being written does not fail the whole table.
    expect({ unknownToPage: listed.filter((c) => !ours.includes(c as never)) }).toEqual({
      unknownToPage: [],
    });
    const family = (name: string) =>
      name === 'raw_fetch' || name === 'app_settings' ? name : name.split('_')[0];
    const servedFamilies = new Set(listed.map(family));
    const missingInCore = ours.filter((c) => servedFamilies.has(family(c)) && !listed.includes(c));
    expect({ missingInCore }).toEqual({ missingInCore: [] });
  });
});
