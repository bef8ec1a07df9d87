// Which kind of front end this page is: the mobile shell, the desktop host
// (its bridge is present) or a plain web page. Decided once per page load.
import { hasBridge } from './bridge';

export type PlatformKind = 'mobile' | 'desktop' | 'web';

interface MobileShell {
  isNativePlatform?: () => boolean;
}

let cached: PlatformKind | null = null;

function detect(): PlatformKind {
  const shell = (globalThis as { mobileShell?: MobileShell }).mobileShell;
  if (shell?.isNativePlatform?.() === true) return 'mobile';
  if (hasBridge()) return 'desktop';
  return 'web';
}

export function getPlatform(): PlatformKind {
  cached ??= detect();
  return cached;
}

export const isNativePlatform = () => getPlatform() !== 'web';
export const isMobileShell = () => getPlatform() === 'mobile';

export function resetPlatformForTests(): void {
  cached = null;
}
