// The conversation as the panel drives it: one turn at a time through the
// local tool loop, the teacher's question and the reply added to the shared
// store, names kept on the machine when the teacher asked for it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useAuth } from '../../app/auth';
import { HISTORY_LIMIT, timeNow, useChatContext, type HistoryEntry } from '../../app/chat';
import { invoke } from '../../shared/bridge';
import { userMessage } from '../../shared/errors';
import { speak } from '../../shared/speech/speech';
import { readSettings } from '../../shared/storage';
import { readPseudonymsEnabled } from './assistantSettings';
import type { Pseudonymizer } from './pseudonyms';
import { sendMessageWithConfirmation, type ConfirmSend } from './sendConfirmation';
import { buildSystemPrompt } from './systemPrompt';
import { defaultToolLoopDeps, runToolLoop, type Privacy, type TurnCallbacks } from './toolLoop';

/** Says an error aloud (after the usual mapping) when the non-visual profile is on. */
export function speakErrorIfBlind(message: string): void {
  const settings = readSettings();
  if (settings.accessibilityProfile !== 2) return;
  speak(userMessage(message), settings.voice);
}

const rostersLoaded = new WeakSet<Pseudonymizer>();

/** Names the page can learn before the first question leaves: every class list. */
async function learnRosters(names: Pseudonymizer): Promise<void> {
  if (rostersLoaded.has(names)) return;
  rostersLoaded.add(names);
  try {
    const classes = await invoke('data_fetch_classes', {});
    for (const group of classes) {
      const students = await invoke('data_fetch_students', { class: group.name });
      for (const s of students) names.addPerson(s.name, 'student');
    }
  } catch (error) {
    // The tools' own results still teach names; this only covers the first question.
    console.warn('[ChatbotPanel] Class lists unavailable for name protection:', error);
  }
}

export function privacyFor(names: Pseudonymizer): Privacy {
  return {
    prepare: () => learnRosters(names),
    conceal: (text) => names.conceal(text),
    reveal: (text) => names.reveal(text),
    learn: (value) => names.learn(value),
    mapTexts: (value, change) => names.mapTexts(value, change),
  };
}

export type RunTurn = (
  question: string,
  history: readonly HistoryEntry[],
  callbacks: TurnCallbacks,
) => AbortController;

/** Starts turns of the local tool loop for the signed-in teacher. */
export function useAssistantTurn(confirmSend: ConfirmSend): RunTurn {
  const { user } = useAuth();
  const { pseudonyms } = useChatContext();
  const teacher = user?.name ?? '';
  return useCallback(
    (question, history, callbacks) => {
      const privacy = readPseudonymsEnabled() ? privacyFor(pseudonyms()) : null;
      const base = defaultToolLoopDeps();
      return runToolLoop(question, history, callbacks, {
        ...base,
        // With names protected the teacher's own name stays here too.
        systemPrompt: () => buildSystemPrompt(privacy ? '' : teacher),
        executeTool: (name, args) =>
          name === 'send_message'
            ? sendMessageWithConfirmation(args, confirmSend)
            : base.executeTool(name, args),
        privacy,
      });
    },
    [confirmSend, pseudonyms, teacher],
  );
}

export interface ConversationController {
  messages: ReturnType<typeof useChatContext>['messages'];
  isTyping: boolean;
  statusText: string;
  sendMessage(text: string): void;
  stopGeneration(): void;
  clearChat(): void;
}

/** The typed conversation: one turn at a time, cancelled when the view goes away. */
export function useConversationController(runTurn: RunTurn, onStop?: () => void): ConversationController {
  const chat = useChatContext();
  const { token } = useAuth();
  const [isTyping, setTyping] = useState(false);
  const [statusText, setStatusText] = useState('');
  const turn = useRef<AbortController | null>(null);
  const { addMessage, updateMessage, takeId, historyRef, clearConversation } = chat;

  useEffect(() => () => turn.current?.abort(), []);

  const sendMessage = useCallback(
    (raw: string) => {
      const question = raw.trim();
      if (!question || !token) return;
      addMessage({ id: takeId(), text: question, sender: 'user', time: timeNow() });
      setTyping(true);
      setStatusText('');
      const replyId = takeId();
      const history = historyRef.current.slice(-HISTORY_LIMIT);
      let reply = '';
      let shown = false;
      const show = (text: string) => {
        if (shown) updateMessage(replyId, text);
        else addMessage({ id: replyId, text, sender: 'bot', time: timeNow() });
        shown = true;
      };
      const finish = () => {
        setTyping(false);
        setStatusText('');
        turn.current = null;
      };
      turn.current = runTurn(question, history, {
        onStatus: setStatusText,
        onToken: (piece) => {
          reply += piece;
          show(reply);
        },
        onDone: () => {
          finish();
          historyRef.current.push({ role: 'user', content: question }, { role: 'assistant', content: reply });
        },
        onError: (message) => {
          finish();
          historyRef.current.push(
            { role: 'user', content: question },
            { role: 'assistant', content: `Erreur : ${message}` },
          );
          show(`Erreur : ${userMessage(message)}`);
        },
      });
    },
    [addMessage, historyRef, runTurn, takeId, token, updateMessage],
  );

  const stopGeneration = useCallback(() => {
    turn.current?.abort();
    turn.current = null;
    setTyping(false);
    setStatusText('');
    onStop?.();
  }, [onStop]);

  const clearChat = useCallback(() => {
    stopGeneration();
    clearConversation();
  }, [clearConversation, stopGeneration]);

  return { messages: chat.messages, isTyping, statusText, sendMessage, stopGeneration, clearChat };
}
