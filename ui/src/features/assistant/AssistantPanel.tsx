// The assistant panel, floating above every screen of the workspace: the
// typed or the spoken view of the one shared conversation.
import { Bot, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useChatbotPanel } from '../../app/chatbotPanel';
import { useDismiss } from '../../shared/hooks/useDismiss';
import { useFocusTrap } from '../../shared/hooks/useFocusTrap';
import { useMediaQuery } from '../../shared/hooks/useMediaQuery';
import { ConfirmDialog, Modal } from '../../shared/widgets/Modal';
import { IconButton } from '../../shared/widgets/IconButton';
import { useSettings } from '../../shared/accessibilityProfile';
import { usePseudonymsOption } from './assistantSettings';
import { AudioDeviceModal } from './AudioDeviceModal';
import { useAssistantTurn, useConversationController } from './conversation';
import { HELP_CARDS } from './helpContent';
import { OptionsMenu } from './OptionsMenu';
import { useSendConfirmation } from './SendConfirmDialog';
import { TextView } from './TextView';
import { VoiceView } from './VoiceView';
import './assistant.css';

const CLOSING_MS = 120;
const HELP_SEND_DELAY_MS = 50;
const WIDE = '(min-width: 768px)';

function PanelBody({ onClose }: { onClose: () => void }) {
  const { isExpanded, toggleExpand } = useChatbotPanel();
  const wide = useMediaQuery(WIDE);
  const { settings, updateSettings } = useSettings();
  const names = usePseudonymsOption();
  const { confirmSend, dialog, dismiss, asking } = useSendConfirmation();
  const runTurn = useAssistantTurn(confirmSend);
  const controller = useConversationController(runTurn, dismiss);
  const [help, setHelp] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [devices, setDevices] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const helpTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(helpTimer.current), []);
  useEffect(() => {
    box.current?.focus();
  }, []);
  // A dialog over the panel keeps the focus and Escape for itself.
  const overlayOpen = help || clearing || devices || asking;
  useFocusTrap(box, !overlayOpen);
  useDismiss(box, { onEscape: onClose }, !overlayOpen);

  const { sendMessage } = controller;
  const sendExample = useCallback(
    (question: string) => {
      updateSettings({ startupMode: 'text' });
      setHelp(false);
      helpTimer.current = setTimeout(() => sendMessage(question), HELP_SEND_DELAY_MS);
    },
    [sendMessage, updateSettings],
  );

  const footer = (
    <OptionsMenu
      mode={settings.startupMode === 'text' ? 'text' : 'vocal'}
      wide={wide}
      expanded={isExpanded}
      protectNames={names.enabled}
      onSwitchMode={() => updateSettings({ startupMode: settings.startupMode === 'text' ? 'vocal' : 'text' })}
      onToggleExpand={toggleExpand}
      onClear={() => setClearing(true)}
      onDevice={() => setDevices(true)}
      onHelp={() => setHelp(true)}
      onToggleProtectNames={names.toggle}
    />
  );

  return (
    <div
      ref={box}
      className="assistant-panel-box"
      role="dialog"
      aria-modal="true"
      aria-label="Assistant chatbot"
      tabIndex={-1}
    >
      <div className="assistant-header">
        <Bot size={20} aria-hidden="true" />
        <span className="assistant-title">Assistant</span>
        <IconButton label="Fermer" icon={<X size={18} />} onClick={onClose} />
      </div>
      {settings.startupMode === 'text' ? (
        <TextView controller={controller} deviceId={settings.audioDeviceId} footer={footer} />
      ) : (
        <VoiceView
          runTurn={runTurn}
          voice={settings.voice}
          deviceId={settings.audioDeviceId}
          footer={footer}
        />
      )}
      {dialog}
      <ConfirmDialog
        open={clearing}
        onClose={() => setClearing(false)}
        onConfirm={controller.clearChat}
        title="Tout effacer ?"
        confirmLabel="Effacer"
        variant="danger"
      >
        <p>La conversation et l&apos;historique seront supprimés. Cette action est irréversible.</p>
      </ConfirmDialog>
      <AudioDeviceModal
        open={devices}
        selected={settings.audioDeviceId}
        onSelect={(audioDeviceId) => updateSettings({ audioDeviceId })}
        onClose={() => setDevices(false)}
      />
      <Modal open={help} onClose={() => setHelp(false)} size="xl">
        <Modal.Header>Que puis-je faire ?</Modal.Header>
        <Modal.Body>
          <p>Cliquez sur un exemple pour l&apos;envoyer directement.</p>
          <div className="assistant-help-cards">
            {HELP_CARDS.map((card) => (
              <section key={card.title} className="assistant-help-card" aria-label={card.title}>
                <h3>{card.title}</h3>
                <p>{card.description}</p>
                <ul>
                  {card.examples.map((example) => (
                    <li key={example}>
                      <button
                        type="button"
                        className="assistant-example"
                        onClick={() => sendExample(example)}
                      >
                        {example}
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            ))}
          </div>
        </Modal.Body>
      </Modal>
    </div>
  );
}

/** Drawn while the panel is open and during its closing animation. */
export function AssistantPanel() {
  const { isOpen, isExpanded, close } = useChatbotPanel();
  const wide = useMediaQuery(WIDE);
  const [closing, setClosing] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const closeAnimated = useCallback(() => {
    setClosing(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      setClosing(false);
      close();
    }, CLOSING_MS);
  }, [close]);

  if (!isOpen) return null;
  const layout = isExpanded ? 'expanded' : wide ? 'floating' : 'sheet';
  return (
    <div className={`assistant-panel ${layout}${closing ? ' closing' : ''}`}>
      {layout === 'sheet' && (
        // A click on the dimmed backdrop closes, as Escape does; it is no control of its own.
        // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions
        <div className="assistant-backdrop" onClick={closeAnimated} />
      )}
      <PanelBody onClose={closeAnimated} />
    </div>
  );
}
