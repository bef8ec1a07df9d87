// Text shaping for speech: Markdown reduced to what a voice should read, a
// growing reply cut into whole sentences, and the names spoken when spelling.

/** Markdown reduced to the words a voice should read (no marks, links reduced to their label). */
export function speakableText(markdown: string): string {
  return markdown
    .replace(/#{1,6}\s+/g, '')
    .replace(/\*\*([^\n]+?)\*\*/g, '$1')
    .replace(/\*([^\n]+?)\*/g, '$1')
    .replace(/__([^\n]+?)__/g, '$1')
    .replace(/_([^\n]+?)_/g, '$1')
    .replace(/~~([^\n]+?)~~/g, '$1')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/```[\s\S]*?```/g, '')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^[ \t]*[-*+][ \t]+/gm, '')
    .replace(/^[ \t]*\d+\.[ \t]+/gm, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export interface SentenceSplit {
  sentences: string[];
  remainder: string;
}

// A sentence ends at the whitespace after its closing mark, and at every line
// break (a list item or a table row is read as a sentence of its own).
const SENTENCE_END = /(?<=[.!?…])\s+|[ \t]*\n\s*/;

/** The complete sentences of a growing text, and the unfinished rest. */
export function splitSentences(text: string): SentenceSplit {
  const pieces = text.split(SENTENCE_END);
  if (pieces.length <= 1) return { sentences: [], remainder: text };
  return { sentences: pieces.slice(0, -1), remainder: pieces[pieces.length - 1] };
}

const CHARACTER_NAMES: Record<string, string> = {
  ' ': 'espace',
  '-': 'tiret',
  '.': 'point',
  ',': 'virgule',
  '/': 'slash',
  ':': 'deux points',
  "'": 'apostrophe',
};

/** What is said for each character when a word is spelt (code points, so "é" is one). */
export function spelledCharacters(text: string): string[] {
  return Array.from(text.trim()).map((c) => CHARACTER_NAMES[c] ?? c);
}
