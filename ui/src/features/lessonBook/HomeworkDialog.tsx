// "Ajouter un travail": the day it is due and what to do.
import { useEffect, useId, useRef, useState } from 'react';
import { Modal } from '../../shared/widgets/Modal';

interface Props {
  open: boolean;
  /** yyyy-mm-dd, or empty. */
  defaultDate: string;
  onClose(): void;
  onAdd(date: string, description: string): void;
}

export function HomeworkDialog({ open, defaultDate, onClose, onAdd }: Props) {
  return (
    <Modal open={open} onClose={onClose} size="md">
      {/* Mounted afresh at each opening: the fields start from the default date and an empty text. */}
      {open && <HomeworkForm defaultDate={defaultDate} onClose={onClose} onAdd={onAdd} />}
    </Modal>
  );
}

function HomeworkForm({ defaultDate, onClose, onAdd }: Omit<Props, 'open'>) {
  const [date, setDate] = useState(defaultDate);
  const [description, setDescription] = useState('');
  const dateId = useId();
  const textId = useId();
  const blank = description.trim() === '';
  const textArea = useRef<HTMLTextAreaElement>(null);
  // The dialog gives the focus to its own box when it opens; the text takes it just after.
  useEffect(() => {
    const timer = setTimeout(() => textArea.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);
  return (
    <>
      <Modal.Header>Ajouter un travail</Modal.Header>
      <Modal.Body>
        <div className="lb-field">
          <label htmlFor={dateId}>Pour le</label>
          <input id={dateId} type="date" value={date} onChange={(e) => setDate(e.target.value)} />
        </div>
        <div className="lb-field">
          <label htmlFor={textId}>Description</label>
          <textarea
            id={textId}
            rows={4}
            placeholder="Saisir le travail a effectuer..."
            ref={textArea}
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </div>
      </Modal.Body>
      <Modal.Footer>
        <button type="button" className="button button-secondary" onClick={onClose}>
          Annuler
        </button>
        <button
          type="button"
          className="button button-primary"
          disabled={blank || !date}
          onClick={() => {
            onAdd(date, description.trim());
            onClose();
          }}
        >
          Ajouter
        </button>
      </Modal.Footer>
    </>
  );
}
