import { afterEach, describe, expect, it } from 'vitest';
import { HostCommandError, setBridgeForTests, type VaultRecord } from './bridge';
import { fakeSecretHandlers, installFakeBridge } from './testing/fakeBridge';
import {
  AutomationLockedError,
  needsWrapping,
  openAutomation,
  sealAutomation,
  WrongCodeError,
} from './vault';

const record: VaultRecord = { salt: 'c2FsdA==', iv: 'aXY=', ciphertext: 'Y3Q=' };

afterEach(() => setBridgeForTests(null));

describe('vault client', () => {
  it('seals the payload without absent members and opens it with the code', async () => {
    const fake = installFakeBridge({
      ...fakeSecretHandlers(),
      vault_seal: () => record,
      vault_open: () => ({ entFormSteps: [{ signature: 'login' }], pronotePin: '1234' }),
    });
    await sealAutomation({ entFormSteps: [{ signature: 'login' }], pronotePin: undefined }, '0000');
    expect(fake.callsOf('vault_seal')).toEqual([
      { payload: { entFormSteps: [{ signature: 'login' }] }, code: '0000' },
    ]);
    expect(await openAutomation(record, '0000')).toEqual({
      entFormSteps: [{ signature: 'login' }],
      pronotePin: '1234',
    });
  });

  it('reports a wrong code as "Code incorrect" but lets other failures through', async () => {
    const fake = installFakeBridge({
      vault_open: () => {
        throw { kind: 'VaultCodeError', message: 'Code incorrect' };
      },
    });
    const wrong = openAutomation(record, '9999');
    await expect(wrong).rejects.toBeInstanceOf(WrongCodeError);
    await expect(wrong).rejects.toThrow('Code incorrect');
    fake.on('vault_open', () => {
      throw { kind: 'VaultRecordError', message: 'Automatisation illisible : membre « iv » invalide' };
    });
    await expect(openAutomation(record, '9999')).rejects.toThrow('Automatisation illisible');
    fake.on('vault_open', () => {
      throw 'vault_open: missing argument record';
    });
    await expect(openAutomation(record, '9999')).rejects.toBeInstanceOf(HostCommandError);
  });

  it('stores the sealed record wrapped, so the store file alone opens nothing, and still opens older records', async () => {
    const fake = installFakeBridge({
      ...fakeSecretHandlers(),
      vault_seal: () => record,
      vault_open: ({ record: opened }) => {
        expect(opened).toEqual(record);
        return { entFormSteps: [] };
      },
    });
    const stored = await sealAutomation({ entFormSteps: [] }, '2580');
    expect(stored).toEqual({ protected: `P:${JSON.stringify(record)}` });
    expect(JSON.stringify(stored)).not.toContain('"salt"');
    expect(needsWrapping(stored)).toBe(false);
    await expect(openAutomation(stored, '2580')).resolves.toEqual({ entFormSteps: [] });
    // A record saved before the wrapping opens as it is, and is marked for saving again.
    expect(needsWrapping(record)).toBe(true);
    await expect(openAutomation(record, '2580')).resolves.toEqual({ entFormSteps: [] });
    expect(fake.callsOf('secret_reveal')).toHaveLength(1);
  });

  it('tells a missing protection key apart from a wrong code, and a damaged wrapping reads as a wrong code', async () => {
    const fake = installFakeBridge({
      secret_reveal: () => {
        throw { kind: 'SecretError', message: 'the key that protected this secret cannot be found' };
      },
    });
    await expect(openAutomation({ protected: 'ardelle-protected:v1:k:xx' }, '2580')).rejects.toBeInstanceOf(
      AutomationLockedError,
    );
    fake.on('secret_reveal', () => 'not json');
    await expect(openAutomation({ protected: 'x' }, '2580')).rejects.toBeInstanceOf(WrongCodeError);
    expect(fake.unexpected).toEqual([]);
  });
});
