import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { ERROR_KINDS, describeKind } from './errorKinds';
import { NativeCommandError, PRONOTE_ERROR_KINDS, rebuildBridgeError } from './bridge';
import { describeError } from './errors';

const TECHNICAL = "Une erreur technique s'est produite. Veuillez reessayer.";

describe('error kinds', () => {
  const cli = process.env.ARDELLE_CLI ?? resolve(__dirname, '../../../build/bin/ardelle-cli');
  const built = existsSync(cli);
  // As for the command table: in continuous integration a missing binary fails.
  const required = Boolean(process.env.CI || process.env.ARDELLE_CLI);
  if (!built && !required) {
    console.warn(`[errorKinds.test] ${cli} is not built: skipping the comparison with the core's list`);
  }

  it.runIf(!built && required)('finds the core binary it must compare with', () => {
    expect.fail(`${cli} is missing: build it first (make build)`);
  });

  it.skipIf(!built)('are the kinds the core lists', () => {
    const reply = execFileSync(cli, [], {
      input: JSON.stringify({ id: 1, cmd: 'app_error_kinds' }) + '\n',
      encoding: 'utf8',
    });
    expect(JSON.parse(reply)).toEqual({ id: 1, ok: ERROR_KINDS });
  });

  it('include every kind the bridge rebuilds as a Pronote error', () => {
    expect(ERROR_KINDS.filter((k) => k.family === 'pronote').map((k) => k.name)).toEqual([
      ...PRONOTE_ERROR_KINDS,
    ]);
  });
});

describe('describeKind', () => {
  it.each([
    [
      'an expired session, whatever its text',
      { kind: 'SessionExpiredError', message: 'The session has expired' },
      { message: 'Votre session a expire. Veuillez vous reconnecter.' },
    ],
    [
      'a data-service text that the text rules would take for a network failure',
      { kind: 'DataError', message: 'Pas de connexion à la classe "4B"' },
      { message: 'Pas de connexion à la classe "4B"' },
    ],
    [
      "the server's own sign-in text",
      { kind: 'AuthenticateError', message: 'Compte bloqué : contactez la vie scolaire (null)' },
      { message: 'Compte bloqué : contactez la vie scolaire (null)' },
    ],
    ['a fixed message left empty', { kind: 'VaultCodeError', message: '' }, { message: 'Code incorrect' }],
    [
      'an impossible case in the client',
      { kind: 'UnreachableError', message: 'decodePronoteDate' },
      { message: TECHNICAL, details: 'decodePronoteDate' },
    ],
    [
      'a standard exception turned into a kind by the core',
      { kind: 'MalformedDataError', message: 'command `data_cahier_save` met malformed JSON data' },
      { message: TECHNICAL, details: 'command `data_cahier_save` met malformed JSON data' },
    ],
    ['an internal error without text', { kind: 'InternalError', message: '' }, { message: TECHNICAL }],
  ])('shows %s', (_label, error, expected) => {
    expect(describeKind(error)).toEqual(expected);
    expect(describeError(rebuildBridgeError(error))).toEqual(expected);
  });

  it('leaves errors without a known kind to the text rules', () => {
    expect(describeKind(new Error('Classe introuvable'))).toBeUndefined();
    expect(describeKind({ kind: 'SomethingNew', message: 'x' })).toBeUndefined();
    expect(describeKind('SessionExpiredError')).toBeUndefined();
    expect(describeError(new NativeCommandError('SomethingNew', 'Classe introuvable'))).toEqual({
      message: 'Classe introuvable',
    });
  });
});
