// What the ENT window records of a teacher's login and replays at the next
// one. Steps come back from the store file and from the ENT window, so every
// reader checks their shape instead of trusting it.
import type { LoginStep } from '../profileTypes';

/** One field of a login form as it was captured. */
export type FormField = {
  name: string;
  type: string;
  value: string;
  /** Radio and checkbox only. */
  checked?: boolean;
  tagName: string;
  /** Position among all input, select and text-area elements of the form. */
  index: number;
};

export type FormStep = {
  type: 'form';
  url: string;
  signature: string;
  fields: FormField[];
  formAction: string;
};

export type ClickStep = {
  type: 'click';
  url: string;
  signature: string;
  clickText: string;
  clickTag: string;
  clickHref: string;
};

export type CapturedStep = FormStep | ClickStep;

/** A step as stored: anything with a text signature is kept, the rest dropped. */
export function asLoginStep(value: unknown): LoginStep | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const signature = (value as { signature?: unknown }).signature;
  return typeof signature === 'string' ? (value as LoginStep) : null;
}

export function loginSteps(value: unknown): LoginStep[] {
  if (!Array.isArray(value)) return [];
  return value.map(asLoginStep).filter((s): s is LoginStep => s !== null);
}
