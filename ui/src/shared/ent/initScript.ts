// The script the host injects at the start of every document of the ENT
// window: the agent's own source text, called with the steps to replay and the
// Pronote address. Those values hold text typed into foreign pages, so they
// travel as JSON inside a JavaScript string literal that nothing can end early:
// every character that could close the literal or the script around it is
// written as an escape, and the text is parsed at run time rather than read as
// code (an object literal would also give `__proto__` keys their special sense).
import type { LoginStep } from '../profileTypes';
import { entAgent } from './entAgent';

const UNSAFE_IN_LITERAL = /[<>&\u2028\u2029]/g;

/** A JavaScript string literal holding `text` exactly. */
export function scriptStringLiteral(text: string): string {
  return JSON.stringify(text).replace(
    UNSAFE_IN_LITERAL,
    (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'),
  );
}

function embeddedJson(value: unknown): string {
  return 'JSON.parse(' + scriptStringLiteral(JSON.stringify(value)) + ')';
}

export function buildInitScript(
  pronoteUrl: string,
  replaySteps: readonly LoginStep[] | null | undefined,
  pronoteDomain = '',
): string {
  const replay = replaySteps && replaySteps.length > 0 ? replaySteps : null;
  return (
    '(function () {\n' +
    '"use strict";\n' +
    'try {\n' +
    '(' +
    entAgent.toString() +
    ')(window, {\n' +
    '  replay: ' +
    embeddedJson(replay) +
    ',\n' +
    '  pronoteUrl: ' +
    embeddedJson(pronoteUrl) +
    ',\n' +
    '  pronoteDomain: ' +
    embeddedJson(pronoteDomain) +
    ',\n' +
    '}).start();\n' +
    '} catch (e) {\n' +
    '  console.error("[CAS init] agent failed:", e && e.message ? e.message : e);\n' +
    '}\n' +
    '})();\n'
  );
}
