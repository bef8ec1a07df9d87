// The assistant's one writing tool, `send_message`, never posts on the model's
// word alone: the teacher sees the discussion, its correspondent and the text,
// and confirms. The discussion shown is the one the message goes to: it is
// found here and posted by its place in the freshly read list.
import { invoke } from '../../shared/bridge';
import type { Discussion } from '../../shared/screenData';

export interface OutgoingMessage {
  subject: string;
  recipient: string;
  content: string;
}

/** Asks the teacher; resolves with their answer. */
export type ConfirmSend = (message: OutgoingMessage) => Promise<boolean>;

export const DECLINED_RESULT = JSON.stringify({
  success: false,
  declined: true,
  message: "L'enseignant a refusé l'envoi du message : rien n'a été envoyé.",
});

const textArg = (args: Record<string, unknown>, name: string): string | undefined => {
  const v = args[name];
  return typeof v === 'string' && v.trim() ? v : undefined;
};

const lower = (text: string) => text.toLocaleLowerCase('fr');

/** The first discussion whose subject, creator and correspondent hold every word of more than two letters. */
export function findDiscussionIndex(items: readonly Discussion[], subject: string): number {
  const words = lower(subject)
    .split(/\s+/)
    .filter((w) => Array.from(w).length > 2);
  return items.findIndex((d) => {
    const hay = lower(
      [d.subject, d.creator, d.recipientName]
        .filter((part): part is string => typeof part === 'string' && part !== '')
        .join(' '),
    );
    return words.every((w) => hay.includes(w));
  });
}

function correspondentOf(d: Discussion): string {
  for (const part of [d.recipientName, d.creator]) if (typeof part === 'string' && part) return part;
  return 'Destinataire non précisé';
}

/** Runs `send_message` with the teacher's confirmation; the result text goes back to the model. */
export async function sendMessageWithConfirmation(
  args: Record<string, unknown>,
  confirm: ConfirmSend,
): Promise<string> {
  const subject = textArg(args, 'subject');
  if (!subject) return JSON.stringify({ error: 'Discussion introuvable' });
  try {
    const list = await invoke('data_fetch_discussions_list', {});
    const index = findDiscussionIndex(list.items, subject);
    if (index < 0) return JSON.stringify({ error: 'Discussion introuvable' });
    const content = textArg(args, 'content');
    if (!content) return JSON.stringify({ error: 'Contenu du message requis' });
    const discussion = list.items[index];
    const accepted = await confirm({
      subject: discussion.subject,
      recipient: correspondentOf(discussion),
      content,
    });
    if (!accepted) return DECLINED_RESULT;
    await invoke('data_send_discussion_message_by_index', { index, content });
    return JSON.stringify({ success: true });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    console.error('[ToolExecutor] send_message failed:', message);
    return JSON.stringify({ error: true, message: `Erreur : ${message}` });
  }
}
