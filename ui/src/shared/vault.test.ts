import { afterEach, describe, expect, it } from 'vitest';
import { HostCommandError, setBridgeForTests, type VaultRecord } from './bridge';
import { installFakeBridge } from './testing/fakeBridge';
import { openAutomation, sealAutomation, WrongCodeError } from './vault';

const record: VaultRecord = { salt: 'c2FsdA==', iv: 'aXY=', ciphertext: 'Y3Q=' };

afterEach(() => setBridgeForTests(null));

describe('vault client', () => {
  it('seals the payload without absent members and opens it with the code', async () => {
    const fake = installFakeBridge({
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
});
