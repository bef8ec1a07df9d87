// Lists the microphones, measures how clearly each one hears the teacher,
// recommends one and stores the choice.
import { useEffect, useRef, useState } from 'react';
import { Modal } from '../../shared/widgets/Modal';
import {
  LEARNING_MEASURES,
  LEVELS_KEPT,
  barWidth,
  gradeInputs,
  levelTerms,
  noiseFloor,
  scoreOf,
  smoothScore,
} from './microphoneScore';

const MEASURE_MS = 200;

interface Input {
  id: string;
  label: string;
}

interface Monitor {
  stream: MediaStream;
  context: AudioContext;
  analyser: AnalyserNode;
  levels: number[];
  floor: number | null;
  shown: number | null;
}

function accessErrorText(error: unknown): string {
  const name = error instanceof DOMException || error instanceof Error ? error.name : '';
  return name === 'NotAllowedError'
    ? "Permission microphone refusee. Veuillez autoriser l'acces au microphone dans les parametres de votre navigateur."
    : "Erreur lors de l'acces aux peripheriques audio.";
}

async function openMonitor(deviceId: string): Promise<Monitor> {
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: {
      deviceId: { exact: deviceId },
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
    },
  });
  const context = new AudioContext();
  const analyser = context.createAnalyser();
  analyser.fftSize = 1024;
  analyser.smoothingTimeConstant = 0.2;
  context.createMediaStreamSource(stream).connect(analyser);
  return { stream, context, analyser, levels: [], floor: null, shown: null };
}

function closeMonitor(m: Monitor) {
  for (const track of m.stream.getTracks()) track.stop();
  void m.context.close().catch(() => undefined);
}

function readTerms(m: Monitor) {
  const wave = new Uint8Array(m.analyser.fftSize);
  const spectrum = new Uint8Array(m.analyser.frequencyBinCount);
  m.analyser.getByteTimeDomainData(wave);
  m.analyser.getByteFrequencyData(spectrum);
  return levelTerms(wave, spectrum);
}

interface ChooserProps {
  selected: string | null;
  onSelect: (deviceId: string | null) => void;
}

export function AudioDeviceModal({
  open,
  selected,
  onSelect,
  onClose,
}: ChooserProps & { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} size="lg">
      <Modal.Header>Configuration du microphone</Modal.Header>
      <Modal.Body>
        <p className="assistant-mic-subtitle">Selectionnez votre peripherique d&apos;enregistrement</p>
        {open && <DeviceChooser selected={selected} onSelect={onSelect} />}
      </Modal.Body>
    </Modal>
  );
}

/** Mounted while the dialog is open: its captures live exactly as long. */
function DeviceChooser({ selected, onSelect }: ChooserProps) {
  const [inputs, setInputs] = useState<Input[] | null>(null);
  const [failure, setFailure] = useState('');
  const [scores, setScores] = useState<Record<string, number>>({});
  const monitors = useRef(new Map<string, Monitor>());
  const bars = useRef(new Map<string, HTMLSpanElement>());

  useEffect(() => {
    let alive = true;
    const owned = monitors.current;
    let timer: ReturnType<typeof setInterval> | undefined;
    let frame = 0;

    const drawBars = () => {
      for (const [id, m] of owned) {
        const bar = bars.current.get(id);
        if (!bar) continue;
        const t = readTerms(m);
        bar.style.width = `${barWidth(Math.max(t.wave, t.spectrum))}%`;
      }
      frame = requestAnimationFrame(drawBars);
    };

    const measure = () => {
      const changed: Record<string, number> = {};
      for (const [id, m] of owned) {
        const t = readTerms(m);
        m.levels.push(Math.max(t.wave, t.spectrum));
        if (m.levels.length > LEVELS_KEPT) m.levels.shift();
        if (m.floor === null) {
          if (m.levels.length < LEARNING_MEASURES) continue;
          m.floor = noiseFloor(m.levels);
        }
        const next = smoothScore(m.shown, scoreOf(m.levels, m.floor));
        if (m.shown === null || Math.abs(next - m.shown) >= 1) changed[id] = next;
        m.shown = next;
      }
      if (Object.keys(changed).length) setScores((s) => ({ ...s, ...changed }));
    };

    void (async () => {
      try {
        const probe = await navigator.mediaDevices.getUserMedia({ audio: true });
        for (const track of probe.getTracks()) track.stop();
      } catch (error) {
        if (alive) setFailure(accessErrorText(error));
        return;
      }
      let found: Input[] = [];
      try {
        const devices = await navigator.mediaDevices.enumerateDevices();
        found = devices
          .filter((d) => d.kind === 'audioinput')
          .map((d, i) => ({ id: d.deviceId, label: d.label || `Microphone ${i + 1}` }));
      } catch (error) {
        console.error('[AudioDeviceModal] Error listing devices:', error);
      }
      if (!alive) return;
      setInputs(found);
      if (selected !== null && !found.some((d) => d.id === selected)) onSelect(null);
      for (const input of found) {
        try {
          const m = await openMonitor(input.id);
          if (!alive) {
            closeMonitor(m);
            return;
          }
          owned.set(input.id, m);
        } catch (error) {
          console.error('[AudioDeviceModal] Error monitoring device:', error);
        }
      }
      timer = setInterval(measure, MEASURE_MS);
      frame = requestAnimationFrame(drawBars);
    })();

    return () => {
      alive = false;
      if (timer !== undefined) clearInterval(timer);
      cancelAnimationFrame(frame);
      for (const m of owned.values()) closeMonitor(m);
      owned.clear();
    };
    // Measuring starts once per opening; a new choice must not restart it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const grades = gradeInputs((inputs ?? []).map((d) => scores[d.id] ?? null));

  return (
    <>
      {failure ? (
        <p className="assistant-mic-error" role="alert">
          {failure}
        </p>
      ) : inputs === null ? (
        <p>Detection des peripheriques...</p>
      ) : (
        <div className="assistant-mic-list" role="radiogroup" aria-label="Microphone">
          <button
            type="button"
            role="radio"
            aria-checked={selected === null}
            className="assistant-mic-choice"
            onClick={() => onSelect(null)}
          >
            <strong>Peripherique par defaut</strong>
            <span>Utilise le microphone par defaut du systeme</span>
          </button>
          <p className="assistant-mic-or">ou choisir un peripherique</p>
          {inputs.length === 0 && <p>Aucun peripherique audio detecte</p>}
          {inputs.map((input, i) => {
            const grade = grades[i];
            return (
              <button
                key={input.id}
                type="button"
                role="radio"
                aria-checked={selected === input.id}
                className="assistant-mic-choice"
                onClick={() => onSelect(input.id)}
              >
                <strong>{input.label}</strong>
                {grade && (
                  <span className="assistant-mic-grade" style={{ color: grade.color }}>
                    {grade.label}
                    {grade.recommended ? ' · Recommande' : ''}
                  </span>
                )}
                <span className="assistant-mic-bar" aria-hidden="true">
                  <span
                    ref={(el) => {
                      if (el) bars.current.set(input.id, el);
                      else bars.current.delete(input.id);
                    }}
                    style={{ background: grade?.color ?? '#22c55e' }}
                  />
                </span>
              </button>
            );
          })}
          <p className="assistant-mic-tip">
            Parlez dans votre microphone pour tester. Selectionnez le peripherique avec la meilleure clarte
            (badge vert &quot;Fort&quot;).
          </p>
        </div>
      )}
    </>
  );
}
