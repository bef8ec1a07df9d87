import { useId, type InputHTMLAttributes, type Ref } from 'react';

export interface TextFieldProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'id' | 'aria-label' | 'aria-labelledby' | 'aria-describedby' | 'aria-invalid'
> {
  /** Visible label, which is also the field's accessible name. */
  label: string;
  /** The label is read by screen readers but not drawn (the field's purpose shows around it). */
  hideLabel?: boolean;
  hint?: string;
  /** A failure drawn under the field, which it describes. */
  error?: string;
  /**
   * The id of a failure drawn elsewhere in the form (one message for several
   * fields): the field points to it and reads as invalid.
   */
  errorId?: string;
  /** A screen's own class for the wrapper replaces the shared look. */
  className?: string;
  ref?: Ref<HTMLInputElement>;
}

/** A labelled input tied to its hint and to the failure that concerns it. */
export function TextField({
  label,
  hideLabel = false,
  hint,
  error,
  errorId: outsideErrorId,
  className = 'text-field',
  ...rest
}: TextFieldProps) {
  const id = useId();
  const hintId = hint ? `${id}-hint` : undefined;
  const ownErrorId = error ? `${id}-error` : undefined;
  const describedBy = [hintId, ownErrorId, outsideErrorId].filter(Boolean).join(' ') || undefined;
  const invalid = Boolean(error || outsideErrorId);
  return (
    <div className={className}>
      <label htmlFor={id} className={hideLabel ? 'visually-hidden' : undefined}>
        {label}
      </label>
      <input {...rest} id={id} aria-describedby={describedBy} aria-invalid={invalid ? true : undefined} />
      {hint && (
        <p id={hintId} className="text-field-hint">
          {hint}
        </p>
      )}
      {error && (
        <p id={ownErrorId} className="text-field-error">
          {error}
        </p>
      )}
    </div>
  );
}
