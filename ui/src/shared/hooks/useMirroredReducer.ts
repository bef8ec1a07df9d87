import { useCallback, useReducer, useRef, type RefObject } from 'react';

/**
 * `useReducer` whose latest state is also readable at once through a ref, for
 * asynchronous work that must see the effect of its own actions before React
 * draws again (a sign-in step checking that the teacher has not left it).
 * The reducer is pure, so applying each action to the mirror as it is sent
 * and to React's state in the same order gives the same value.
 */
export function useMirroredReducer<S, A>(
  reducer: (state: S, action: A) => S,
  initial: () => S,
): [S, (action: A) => void, RefObject<S>] {
  const [state, dispatch] = useReducer(reducer, undefined, initial);
  const latest = useRef<S>(state);
  const send = useCallback(
    (action: A) => {
      latest.current = reducer(latest.current, action);
      dispatch(action);
    },
    [reducer],
  );
  return [state, send, latest];
}
