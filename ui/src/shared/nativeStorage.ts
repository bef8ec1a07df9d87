// Access to the host store file that keeps the saved profiles. Every change
// is saved before the call returns. Failures are logged and never raised: the
// in-memory state of the page goes on, and a failed read counts as absent.
import { invoke } from './bridge';

export const STORE_PATH = 'credentials.json';

let handle: Promise<number> | null = null;

function storeHandle(): Promise<number> {
  if (!handle) {
    handle = invoke('store_load', { path: STORE_PATH });
    // A failed load is not kept: the next access tries again.
    handle.catch(() => {
      handle = null;
    });
  }
  return handle;
}

/** Forgets the cached handle (tests install a new store between cases). */
export function resetNativeStorageForTests(): void {
  handle = null;
}

export async function getStoredValue(key: string): Promise<string | null> {
  try {
    const { value, exists } = await invoke('store_get', { handle: await storeHandle(), key });
    if (!exists || value === null || value === undefined) {
      console.info('[nativeStorage] GET', key, '(null)');
      return null;
    }
    console.info('[nativeStorage] GET', key, typeof value);
    return typeof value === 'string' ? value : JSON.stringify(value);
  } catch (error) {
    console.error('[nativeStorage] GET', key, 'FAILED:', error instanceof Error ? error.message : error);
    return null;
  }
}

/** Returns whether the value reached the disk. */
export async function setStoredValue(key: string, value: string): Promise<boolean> {
  try {
    const h = await storeHandle();
    await invoke('store_set', { handle: h, key, value });
    await invoke('store_save', { handle: h });
    console.info('[nativeStorage] SET', key, 'OK', value.length);
    return true;
  } catch (error) {
    console.error('[nativeStorage] SET', key, 'FAILED:', error instanceof Error ? error.message : error);
    return false;
  }
}

export async function removeStoredValue(key: string): Promise<void> {
  try {
    const h = await storeHandle();
    await invoke('store_delete', { handle: h, key });
    await invoke('store_save', { handle: h });
  } catch {
    // A key that could not be removed is read and migrated again next time.
  }
}
