import { describe, expect, it, vi } from 'vitest';
import {
  DEFAULT_SETTINGS,
  SETTINGS_KEY,
  readSelection,
  readSettings,
  saveSignIn,
  loadSignIn,
  selectionKey,
  storeSettings,
  updateSelection,
} from './storage';

describe('accessibility settings', () => {
  it('fills missing members with defaults and reads unreadable JSON as the defaults', () => {
    localStorage.setItem(SETTINGS_KEY, '{"accessibilityProfile":2}');
    expect(readSettings()).toEqual({ ...DEFAULT_SETTINGS, accessibilityProfile: 2 });
    localStorage.setItem(SETTINGS_KEY, '{oops');
    expect(readSettings()).toEqual(DEFAULT_SETTINGS);
    localStorage.setItem(SETTINGS_KEY, '[1,2]');
    expect(readSettings()).toEqual(DEFAULT_SETTINGS);
  });

  it('writes the whole record and raises a11y-sync', () => {
    const listener = vi.fn();
    window.addEventListener('a11y-sync', listener);
    localStorage.setItem(SETTINGS_KEY, '{oops');
    storeSettings({ ...DEFAULT_SETTINGS, accessibilityProfile: 3 });
    window.removeEventListener('a11y-sync', listener);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? '')).toEqual({
      ...DEFAULT_SETTINGS,
      accessibilityProfile: 3,
    });
  });
});

describe('selections', () => {
  it('use the default key without a stored user, then follow the stored user at once', () => {
    expect(selectionKey()).toBe('kalvio_selection_default');
    updateSelection({ classId: 'c1', className: '4A' });
    saveSignIn('__hostside_login__', { name: 'Mme Martin', establishment: '' });
    expect(selectionKey()).toBe('kalvio_selection_Mme Martin|');
    expect(readSelection()).toEqual({});
    updateSelection({ classId: 'c2', className: '3B', extra: 1 });
    updateSelection({ period: 'Trimestre 2' });
    expect(readSelection()).toEqual({ classId: 'c2', className: '3B', extra: 1, period: 'Trimestre 2' });
    expect(JSON.parse(localStorage.getItem('kalvio_selection_default') ?? '')).toEqual({
      classId: 'c1',
      className: '4A',
    });
  });

  it('read unreadable records as empty and a user that is not JSON as no sign-in', () => {
    localStorage.setItem('kalvio_selection_default', 'not json');
    expect(readSelection()).toEqual({});
    localStorage.setItem('kalvio_token', 't');
    localStorage.setItem('kalvio_user', 'not json');
    expect(loadSignIn()).toBeNull();
    expect(selectionKey()).toBe('kalvio_selection_default');
  });
});
