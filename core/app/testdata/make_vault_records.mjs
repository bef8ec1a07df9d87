// Writes vault_records.json: records sealed by WebCrypto (as a browser page
// would), one with a fixed salt and nonce, one with random ones.
//   node make_vault_records.mjs > vault_records.json
const { webcrypto: crypto } = await import('node:crypto');
const enc = new TextEncoder();
const b64 = (b) => Buffer.from(b).toString('base64');
async function seal(payload, code, salt, iv) {
  const base = await crypto.subtle.importKey('raw', enc.encode(code), 'PBKDF2', false, ['deriveKey']);
  const key = await crypto.subtle.deriveKey({ name: 'PBKDF2', salt, iterations: 100000, hash: 'SHA-256' },
    base, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
  const ct = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, enc.encode(JSON.stringify(payload)));
  return { salt: b64(salt), iv: b64(iv), ciphertext: b64(new Uint8Array(ct)) };
}
const payload = { entFormSteps: [{ signature: 'form#login|username,password', url: 'https://ent.example.fr/cas/login',
  fields: [{ name: 'username', value: 'p.durand' }, { name: 'password', value: 'Mot de passe é/"\\' }] }], pronotePin: '1234' };
const fixedSalt = Uint8Array.from({ length: 16 }, (_, i) => i);
const fixedIv = Uint8Array.from({ length: 12 }, (_, i) => 0xa0 + i);
const out = {
  code: '4821',
  payload,
  fixedSaltAndIv: await seal(payload, '4821', fixedSalt, fixedIv),
  randomSaltAndIv: await seal(payload, '4821', crypto.getRandomValues(new Uint8Array(16)), crypto.getRandomValues(new Uint8Array(12))),
};
console.log(JSON.stringify(out, null, 2));
