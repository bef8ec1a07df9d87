// Turns any failure into one short French sentence for a toast or a screen.
// Raw technical texts ("undefined", "Error: …") never reach the teacher.
import { isApiError } from './apiError';
import { describeKind } from './errorKinds';

export interface DescribedError {
  message: string;
  details?: string;
}

const GENERIC = "Une erreur s'est produite. Veuillez reessayer.";
const NETWORK = 'Impossible de joindre le serveur. Vérifiez votre connexion internet.';

const RULES: { needles: string[]; message: string }[] = [
  {
    needles: ['session expir', 'token invalide', 'token manquant', '401'],
    message: 'Votre session a expire. Veuillez vous reconnecter.',
  },
  {
    needles: ['micro', 'permission', 'getusermedia'],
    message: "Impossible d'acceder au microphone. Verifiez les permissions de votre navigateur.",
  },
  {
    needles: ['transcription', 'stt', '502'],
    message: 'La transcription de votre message a echoue. Veuillez reessayer.',
  },
  {
    needles: ['mistral', 'fetch', 'network', 'connexion'],
    message: 'Probleme de connexion au serveur. Verifiez votre connexion internet et reessayez.',
  },
  {
    needles: ['cannot read propert', 'undefined', 'null'],
    message: "Une erreur technique s'est produite. Veuillez reessayer.",
  },
];

// A letter, accented Latin letters included: À to Ÿ (Latin-1 and Latin
// Extended-A, so É, Œ or Č as well) and à to ÿ, less the signs × and ÷.
const STARTS_WITH_LETTER = /^[A-Za-z\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u0178]/;

export function userMessage(raw: string): string {
  if (!raw) return GENERIC;
  const lower = raw.toLowerCase();
  for (const rule of RULES) {
    if (rule.needles.some((n) => lower.includes(n))) return rule.message;
  }
  if (STARTS_WITH_LETTER.test(raw) && !raw.includes('Error') && !raw.includes('error')) return raw;
  return GENERIC;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export function describeError(error: unknown): DescribedError {
  const byKind = describeKind(error);
  if (byKind) return byKind;
  if (isApiError(error)) {
    const message = userMessage(error.message);
    return error.details ? { message, details: error.details } : { message };
  }
  const raw = messageOf(error);
  if (/Failed to fetch|NetworkError|Load failed/.test(raw)) return { message: NETWORK };
  return { message: userMessage(raw) };
}

export function isAuthFailure(message: string, status?: number): boolean {
  if (status === 401) return true;
  const lower = (message ?? '').toLowerCase();
  return ['token invalide', 'token manquant', 'session expir', 'session expiree'].some((n) =>
    lower.includes(n),
  );
}
