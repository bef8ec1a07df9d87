// The kinds of error the core rejects its commands with, as the core lists them
// (command `app_error_kinds`; a test keeps the two lists equal), and how each
// family is shown to the teacher. The error-message mapping asks here first, so
// an error that carries a kind is never judged by the words of its message.

/** How a kind is shown: see the family of each entry below. */
export type ErrorFamily = 'pronote' | 'security' | 'data' | 'vault' | 'secret' | 'malformed' | 'internal';

export interface ErrorKind {
  readonly name: string;
  readonly family: ErrorFamily;
  /** The fixed message, where the kind has one. */
  readonly message?: string;
}

export const ERROR_KINDS = [
  { name: 'PageUnavailableError', family: 'pronote', message: 'The requested page does not exist' },
  { name: 'SuspendedIPError', family: 'pronote', message: 'Your IP address has been suspended' },
  { name: 'BusyPageError', family: 'pronote', message: 'The site is temporarily unavailable' },
  { name: 'SessionExpiredError', family: 'pronote', message: 'The session has expired' },
  { name: 'RateLimitedError', family: 'pronote', message: "You've been rate-limited" },
  {
    name: 'AccessDeniedError',
    family: 'pronote',
    message: 'You do not have access to this area or your authorizations are insufficient',
  },
  { name: 'ServerSideError', family: 'pronote', message: 'An error occurred, server-side' },
  { name: 'UnreachableError', family: 'pronote' },
  {
    name: 'BadCredentialsError',
    family: 'pronote',
    message: 'Unable to resolve the challenge, make sure the credentials or token are corrects',
  },
  { name: 'AccountDisabledError', family: 'pronote', message: 'Your account has been deactivated' },
  { name: 'AuthenticateError', family: 'pronote' },
  { name: 'SecurityError', family: 'pronote', message: "You're asked to custom your security methods" },
  {
    name: 'SecuritySourceTooLongError',
    family: 'pronote',
    message: 'The source name is too long, limited to 30 characters',
  },
  {
    name: 'DiscussionMessagesMissingError',
    family: 'pronote',
    message: 'You should request messages before sending anything',
  },
  {
    name: 'DiscussionActionError',
    family: 'pronote',
    message: "You can't send a message or a draft in this discussion",
  },
  {
    name: 'TimeoutError',
    family: 'pronote',
    message: 'Le serveur Pronote ne répond pas. Vérifiez votre connexion et réessayez.',
  },
  { name: 'SessionClosedError', family: 'pronote', message: 'La session Pronote a été fermée.' },
  { name: 'NativeSecurityError', family: 'security', message: 'Pronote demande un PIN de sécurité' },
  {
    name: 'PendingSecurityMissingError',
    family: 'internal',
    message: 'Erreur interne: pas de session en attente',
  },
  { name: 'DataError', family: 'data' },
  { name: 'NoActiveSessionError', family: 'data', message: 'Pas de session Pronote active' },
  { name: 'VaultCodeError', family: 'vault', message: 'Code incorrect' },
  { name: 'VaultRecordError', family: 'vault' },
  { name: 'SecretError', family: 'secret' },
  { name: 'MalformedAnswerError', family: 'malformed' },
  { name: 'MalformedDataError', family: 'malformed' },
  { name: 'JsonInputError', family: 'malformed' },
  { name: 'InternalError', family: 'internal' },
] as const satisfies readonly ErrorKind[];

export type ErrorKindName = (typeof ERROR_KINDS)[number]['name'];

export function findErrorKind(name: unknown): ErrorKind | undefined {
  return typeof name === 'string' ? ERROR_KINDS.find((k) => k.name === name) : undefined;
}

const SESSION_EXPIRED = 'Votre session a expire. Veuillez vous reconnecter.';
const TECHNICAL = "Une erreur technique s'est produite. Veuillez reessayer.";

function textMember(error: object, key: 'message' | 'details'): string {
  const value = (error as Record<string, unknown>)[key];
  return typeof value === 'string' ? value : '';
}

/**
 * The sentence for an error that carries a kind of the list, or undefined when
 * it carries none (the mapping then reads its text). Pronote, security, data
 * and vault errors keep their own message (each is either fixed or meant for
 * the teacher); the others are technical and show it as details only.
 */
export function describeKind(error: unknown): { message: string; details?: string } | undefined {
  if (!error || typeof error !== 'object') return undefined;
  const kind = findErrorKind((error as { kind?: unknown }).kind);
  if (!kind) return undefined;
  const own = textMember(error, 'message');
  if (kind.name === 'SessionExpiredError') return { message: SESSION_EXPIRED };
  // Its message names the function that met the impossible case.
  if (kind.name === 'UnreachableError')
    return own ? { message: TECHNICAL, details: own } : { message: TECHNICAL };
  switch (kind.family) {
    case 'pronote':
    case 'security':
    case 'data':
    case 'vault': {
      const message = own || kind.message || TECHNICAL;
      const details = textMember(error, 'details');
      return details ? { message, details } : { message };
    }
    case 'secret':
    case 'malformed':
    case 'internal':
      return own ? { message: TECHNICAL, details: own } : { message: TECHNICAL };
  }
}
