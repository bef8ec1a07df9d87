import { describe, expect, it } from 'vitest';
import { describeError, isAuthFailure, userMessage } from './errors';
import { ApiError } from './apiError';

describe('userMessage', () => {
  it.each([
    ['', "Une erreur s'est produite. Veuillez reessayer."],
    ['Session expirée', 'Votre session a expire. Veuillez vous reconnecter.'],
    ['HTTP 401 Unauthorized', 'Votre session a expire. Veuillez vous reconnecter.'],
    [
      'NotAllowedError: Permission denied',
      "Impossible d'acceder au microphone. Verifiez les permissions de votre navigateur.",
    ],
    ['Echec de transcription', 'La transcription de votre message a echoue. Veuillez reessayer.'],
    ['Bad gateway 502', 'La transcription de votre message a echoue. Veuillez reessayer.'],
    ['Mistral a refusé', 'Probleme de connexion au serveur. Verifiez votre connexion internet et reessayez.'],
    ['TypeError: x is undefined', "Une erreur technique s'est produite. Veuillez reessayer."],
    [
      "Cannot read properties of null (reading 'a')",
      "Une erreur technique s'est produite. Veuillez reessayer.",
    ],
    ['Classe introuvable', 'Classe introuvable'],
    ['Élève "Jean" introuvable', 'Élève "Jean" introuvable'],
    ['Čapek absent du groupe', 'Čapek absent du groupe'],
    ['× 3 essais', "Une erreur s'est produite. Veuillez reessayer."],
    ['Request error 500', "Une erreur s'est produite. Veuillez reessayer."],
    ['500 Internal', "Une erreur s'est produite. Veuillez reessayer."],
    // The first matching rule wins: a session text that also names the network.
    ['session expirée (network)', 'Votre session a expire. Veuillez vous reconnecter.'],
  ])('%j → %j', (raw, expected) => {
    expect(userMessage(raw)).toBe(expected);
  });
});

describe('describeError', () => {
  it.each([
    [
      new TypeError('Failed to fetch'),
      'Impossible de joindre le serveur. Vérifiez votre connexion internet.',
    ],
    [
      'NetworkError when attempting to fetch resource.',
      'Impossible de joindre le serveur. Vérifiez votre connexion internet.',
    ],
    [new Error('Load failed'), 'Impossible de joindre le serveur. Vérifiez votre connexion internet.'],
    [new Error('Pas de session Pronote active'), 'Pas de session Pronote active'],
    [{ message: 'Classe "4B" introuvable' }, 'Classe "4B" introuvable'],
    [undefined, "Une erreur technique s'est produite. Veuillez reessayer."],
    [42, "Une erreur s'est produite. Veuillez reessayer."],
  ])('maps %j', (error, expected) => {
    expect(describeError(error)).toEqual({ message: expected });
  });

  it('keeps the details of an ApiError and maps its message', () => {
    expect(describeError(new ApiError(502, 'Réponse invalide du serveur', 'HTTP 502'))).toEqual({
      message: 'Réponse invalide du serveur',
      details: 'HTTP 502',
    });
    expect(describeError(new ApiError(401, 'Session expirée'))).toEqual({
      message: 'Votre session a expire. Veuillez vous reconnecter.',
    });
  });
});

describe('isAuthFailure', () => {
  it.each([
    ['', 401, true],
    ['Token invalide', 200, true],
    ['Session expirée', undefined, true],
    ['Erreur 500', 500, false],
  ] as const)('%j with %s → %s', (msg, status, expected) => {
    expect(isAuthFailure(msg, status)).toBe(expected);
  });
});
