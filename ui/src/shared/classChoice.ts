// Which class a class-based screen (gradebook, report card) opens on, from the
// address it was opened with and the account's remembered choice.
import type { NamedEntity } from './screenData';

export interface WantedClass {
  /** `classId` and `class` of the address. */
  queryId?: string | null;
  queryName?: string | null;
  /** The account's remembered `classId` and `className`. */
  rememberedId?: string | null;
  rememberedName?: string | null;
}

export interface ClassPick {
  chosen: NamedEntity | null;
  /** Found by its name rather than its id: its id is then worth remembering. */
  byName: boolean;
}

const sameName = (a: string, b: string) => a.toLocaleLowerCase('fr') === b.toLocaleLowerCase('fr');

/**
 * The address wins over what was remembered: a link that names a class opens
 * that class even when the teacher last looked at another one. Ids come before
 * names; the first class of the list is the last resort.
 */
export function pickClass(list: readonly NamedEntity[], wanted: WantedClass): ClassPick {
  const byId = (id?: string | null) => (id ? list.find((c) => c.id === id) : undefined);
  const byName = (name?: string | null) => (name ? list.find((c) => sameName(c.name, name)) : undefined);
  const steps: [NamedEntity | undefined, boolean][] = [
    [byId(wanted.queryId), false],
    [wanted.queryId ? undefined : byName(wanted.queryName), true],
    [byId(wanted.rememberedId), false],
    [byName(wanted.rememberedName), true],
    [byName(wanted.queryName), true],
  ];
  for (const [found, named] of steps) if (found) return { chosen: found, byName: named };
  return { chosen: list[0] ?? null, byName: false };
}
