// The native sign-in operations. The Pronote exchanges, the sessions and their
// keep-alives run in the core; these calls return the sign-in result the auth
// manager records. Never log a password or a token: only whether it is there.
import { invoke, type NativeLoginResult, type SecurityPending } from './bridge';

const presence = (value: string | undefined | null) => (value ? `present (${value.length})` : 'absent');

export async function nativeLoginCredentials(
  url: string,
  username: string,
  password: string,
  deviceUUID?: string,
): Promise<NativeLoginResult> {
  console.info('[nativeAuth] login with credentials', { url, username, password: presence(password) });
  return invoke('auth_login_credentials', {
    url,
    username,
    password,
    ...(deviceUUID ? { deviceUUID } : {}),
  });
}

export function nativeLoginWithCAS(
  url: string,
  html: string,
  deviceUUID: string,
  knownDevice: boolean,
  navigatorIdentifier?: string,
): Promise<NativeLoginResult> {
  console.info('[nativeAuth] login from ENT page', { url, page: presence(html) });
  return invoke('auth_login_cas_html', {
    url,
    html,
    deviceUUID,
    knownDevice,
    ...(navigatorIdentifier ? { navigatorIdentifier } : {}),
  });
}

export function nativeLoginWithCASTicket(
  url: string,
  ticket: string,
  deviceUUID: string,
  knownDevice: boolean,
  navigatorIdentifier?: string,
): Promise<NativeLoginResult> {
  console.info('[nativeAuth] login from ENT ticket', { url, ticket: presence(ticket) });
  return invoke('auth_login_cas_ticket', {
    url,
    ticket,
    deviceUUID,
    knownDevice,
    ...(navigatorIdentifier ? { navigatorIdentifier } : {}),
  });
}

export function nativeCompleteSecurity(pending: SecurityPending, pin?: string): Promise<NativeLoginResult> {
  console.info('[nativeAuth] completing the security step', { pin: presence(pin) });
  return invoke('auth_complete_security', { pending, ...(pin ? { pin } : {}) });
}

export function nativeReconnectToken(
  url: string,
  username: string,
  token: string,
  deviceUUID: string,
  profileId: string,
): Promise<NativeLoginResult> {
  console.info('[nativeAuth] token reconnection', { url, profileId, token: presence(token) });
  return invoke('auth_reconnect_token', { url, username, token, deviceUUID, profileId });
}

export async function nativeLogout(): Promise<void> {
  await invoke('auth_logout');
}
