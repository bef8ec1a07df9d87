import type { ClassSelection } from '../hooks/useClassSelection';
import { SelectField } from './SelectField';

/** The period choice of a class-based screen; absent when the period list could not be had. */
export function PeriodSelect({ selection }: { selection: ClassSelection }) {
  if (selection.periodsFailed || selection.periods.length === 0) return null;
  return (
    <SelectField
      label="Période"
      value={selection.period ?? ''}
      disabled={selection.periodsLoading}
      onChange={selection.choosePeriod}
    >
      {selection.periods.map((p) => (
        <option key={p.name} value={p.name}>
          {p.name}
        </option>
      ))}
    </SelectField>
  );
}
