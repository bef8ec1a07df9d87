import { useMemo } from 'react';
import { useAuth } from './auth';
import { callApi, fetchApi, postApi, type ApiAuth, type CallInit } from '../shared/companion';

/** The page-relative API calls bound to the current auth context. */
export function useApi() {
  const { token, refreshTokenAction, logoutAction } = useAuth();
  return useMemo(() => {
    const auth: ApiAuth = { token, refreshTokenAction, logoutAction };
    return {
      fetchApi: <T = unknown>(
        path: string,
        query?: Record<string, string | number | boolean | null | undefined>,
        cancel?: AbortSignal,
      ) => fetchApi<T>(auth, path, query, cancel),
      postApi: <T = unknown>(path: string, body: unknown, cancel?: AbortSignal) =>
        postApi<T>(auth, path, body, cancel),
      callApi: <T = unknown>(path: string, init: CallInit) => callApi<T>(auth, path, init),
    };
  }, [token, refreshTokenAction, logoutAction]);
}
