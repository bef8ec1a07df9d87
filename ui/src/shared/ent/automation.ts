// The ENT automation of a saved profile: which profile an address belongs to,
// saving, merging and removing the sealed steps, and the words the sign-in
// screens say about a code. Used by the visual and the non-visual sign-in.
import { clearLockout, type LockoutRecord, MAX_ATTEMPTS } from '../lockout';
import { updateNativeProfile } from '../profiles';
import type { LoginStep, Profile } from '../profileTypes';
import { sealAutomation, type AutomationPayload } from '../vault';

const trimmed = (url: string) => url.replace(/\/+$/, '');

/**
 * The profile saved for an address: the same address, trailing "/" ignored;
 * failing that, the first whose address is a prefix of it or has it as a prefix.
 */
export function findProfileForUrl(profiles: readonly Profile[], url: string): Profile | undefined {
  const wanted = trimmed(url);
  if (!wanted) return undefined;
  const same = profiles.find((p) => trimmed(p.pronoteUrl) === wanted);
  if (same) return same;
  return profiles.find((p) => {
    const own = trimmed(p.pronoteUrl);
    return own !== '' && (wanted.startsWith(own) || own.startsWith(wanted));
  });
}

/** Captured steps whose signature the payload does not know yet, in capture order. */
export function newSteps(known: readonly LoginStep[], captured: readonly LoginStep[]): LoginStep[] {
  const signatures = new Set(known.map((s) => s.signature));
  const added: LoginStep[] = [];
  for (const step of captured) {
    if (signatures.has(step.signature)) continue;
    signatures.add(step.signature);
    added.push(step);
  }
  return added;
}

/** Seals the payload with the code and stores it in the profile, replacing any plain copy. */
export async function saveAutomation(
  profileId: string,
  payload: AutomationPayload,
  code: string,
): Promise<void> {
  const automationBlob = await sealAutomation(payload, code);
  await updateNativeProfile(profileId, {
    automationBlob,
    autoFillENT: true,
    entFormSteps: undefined,
    pronotePin: undefined,
  });
}

export async function removeAutomation(profileId: string): Promise<void> {
  await updateNativeProfile(profileId, {
    automationBlob: undefined,
    entFormSteps: undefined,
    pronotePin: undefined,
    autoFillENT: false,
  });
  clearLockout(profileId);
}

const plural = (n: number) => (n > 1 ? 's' : '');

/** What the visual sign-in says after a wrong code. */
export function wrongCodeText(record: LockoutRecord): string {
  if (record.lockedUntil !== undefined) return 'Trop de tentatives. Réessayez dans 10 min.';
  const left = Math.max(0, MAX_ATTEMPTS - record.attempts);
  return `Code incorrect (${left} essai${plural(left)} restant${plural(left)})`;
}
