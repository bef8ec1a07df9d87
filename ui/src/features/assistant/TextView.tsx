// The typed conversation: messages, shortcuts, the input with its send,
// stop and dictation button.
import { ArrowDown, ChevronLeft, ChevronRight, Mic, Send, Square } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useAuth } from '../../app/auth';
import { transcribeAudio } from '../../shared/companion';
import { AudioRecorder } from '../../shared/speech/audioRecorder';
import { IconButton } from '../../shared/widgets/IconButton';
import type { ConversationController } from './conversation';
import { SHORTCUTS } from './helpContent';
import { MarkdownMessage } from './MarkdownMessage';

const SCROLL_RESUME_GAP = 100;
const INPUT_MAX_HEIGHT = 120;
const SHORTCUT_SCROLL = 120;

function ShortcutRow({ onPick }: { onPick: (question: string) => void }) {
  const row = useRef<HTMLDivElement>(null);
  const [canLeft, setLeft] = useState(false);
  const [canRight, setRight] = useState(false);
  const measure = useCallback(() => {
    const el = row.current;
    if (!el) return;
    setLeft(el.scrollLeft > 2);
    setRight(el.scrollLeft + el.clientWidth < el.scrollWidth - 2);
  }, []);
  useLayoutEffect(measure, [measure]);
  const scrollBy = (dx: number) => row.current?.scrollBy({ left: dx, behavior: 'smooth' });
  return (
    <div className="assistant-shortcuts">
      {canLeft && (
        <IconButton
          label="Défiler à gauche"
          icon={<ChevronLeft size={16} />}
          onClick={() => scrollBy(-SHORTCUT_SCROLL)}
        />
      )}
      <div className="assistant-shortcuts-row" ref={row} onScroll={measure}>
        {SHORTCUTS.map((s) => (
          <button key={s.label} type="button" className="assistant-chip" onClick={() => onPick(s.question)}>
            {s.label}
          </button>
        ))}
      </div>
      {canRight && (
        <IconButton
          label="Défiler à droite"
          icon={<ChevronRight size={16} />}
          onClick={() => scrollBy(SHORTCUT_SCROLL)}
        />
      )}
    </div>
  );
}

export function TextView({
  controller,
  deviceId,
  footer,
}: {
  controller: ConversationController;
  deviceId: string | null;
  footer: React.ReactNode;
}) {
  const { messages, isTyping, statusText, sendMessage, stopGeneration } = controller;
  const { token } = useAuth();
  const [input, setInput] = useState('');
  const [dictating, setDictating] = useState(false);
  const [follow, setFollow] = useState(true);
  const list = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const recorder = useRef<AudioRecorder | null>(null);

  useEffect(() => () => recorder.current?.cancel(), []);

  useEffect(() => {
    if (follow && list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [messages, isTyping, statusText, follow]);

  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, INPUT_MAX_HEIGHT)}px`;
  }, [input]);

  const onScroll = () => {
    const el = list.current;
    if (!el) return;
    setFollow(el.scrollHeight - el.scrollTop - el.clientHeight <= SCROLL_RESUME_GAP);
  };
  const toEnd = () => {
    setFollow(true);
    if (list.current) list.current.scrollTop = list.current.scrollHeight;
  };

  const submit = () => {
    const text = input.trim();
    if (!text || isTyping) return;
    setInput('');
    setFollow(true);
    sendMessage(text);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      submit();
    }
  };

  const startDictation = async () => {
    const r = new AudioRecorder(deviceId);
    try {
      await r.start();
    } catch {
      console.warn('[ChatbotPanel] Mic access denied');
      return;
    }
    recorder.current = r;
    setDictating(true);
  };

  const stopDictation = async () => {
    const r = recorder.current;
    recorder.current = null;
    setDictating(false);
    if (!r) return;
    try {
      const recording = await r.stop();
      if (!token) return;
      const text = (await transcribeAudio(recording, token)).trim();
      if (text) {
        setInput(text);
        field.current?.focus();
      }
    } catch (error) {
      console.error('[ChatbotPanel] Recording/transcription error:', error);
    }
  };

  const waiting = isTyping && messages[messages.length - 1]?.sender !== 'bot';
  const empty = messages.length === 0 && !isTyping;

  let action;
  if (isTyping) {
    action = (
      <IconButton
        label="Arreter"
        icon={<Square size={18} />}
        className="assistant-action"
        onClick={stopGeneration}
      />
    );
  } else if (dictating) {
    action = (
      <IconButton
        label="Arreter l'enregistrement"
        icon={<Square size={18} />}
        className="assistant-action pulsing"
        onClick={() => void stopDictation()}
      />
    );
  } else if (!input.trim()) {
    action = (
      <IconButton
        label="Enregistrement vocal"
        icon={<Mic size={18} />}
        className="assistant-action"
        onClick={() => void startDictation()}
      />
    );
  } else {
    action = (
      <IconButton label="Envoyer" icon={<Send size={18} />} className="assistant-action" onClick={submit} />
    );
  }

  return (
    <div className="assistant-text-view">
      <div className="assistant-messages" ref={list} onScroll={onScroll} aria-live="off">
        {empty && (
          <div className="assistant-welcome">
            <p>
              Posez-moi vos questions sur votre emploi du temps, vos messages, les notes, les bulletins ou vos
              classes !
            </p>
            <p>
              Ce chatbot est réservé à la <strong>consultation</strong> de vos données.
            </p>
          </div>
        )}
        {messages.map((m) => (
          <div key={m.id} className={`assistant-message ${m.sender === 'user' ? 'from-user' : 'from-bot'}`}>
            {m.sender === 'bot' ? (
              <MarkdownMessage text={m.text} />
            ) : (
              <p className="assistant-plain">{m.text}</p>
            )}
            <span className="assistant-time">{m.time}</span>
          </div>
        ))}
        {waiting && (
          <div className="assistant-message from-bot assistant-waiting" role="status">
            {statusText && <span className="assistant-status">{statusText}</span>}
            <span className="assistant-dots" aria-hidden="true">
              <span />
              <span />
              <span />
            </span>
          </div>
        )}
      </div>
      {!follow && (
        <IconButton
          label="Aller au dernier message"
          icon={<ArrowDown size={16} />}
          className="assistant-to-end"
          onClick={toEnd}
        />
      )}
      {empty && <ShortcutRow onPick={sendMessage} />}
      <div className="assistant-input-row">
        <textarea
          ref={field}
          className="assistant-input"
          rows={1}
          aria-label="Votre question"
          placeholder={dictating ? 'Enregistrement en cours...' : 'Posez votre question...'}
          disabled={dictating}
          value={input}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={onKeyDown}
        />
        {action}
      </div>
      <p className="assistant-note">Réponses générées par IA — à vérifier.</p>
      {footer}
    </div>
  );
}
