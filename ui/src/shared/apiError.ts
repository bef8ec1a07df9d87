/** Failure of a companion-service or page-relative call. */
export class ApiError extends Error {
  readonly status: number;
  readonly details: string;
  readonly data: unknown;
  constructor(status: number, message: string, details = '', data: unknown = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.details = details;
    this.data = data;
  }
}

export function isApiError(value: unknown): value is ApiError {
  return value instanceof ApiError;
}
