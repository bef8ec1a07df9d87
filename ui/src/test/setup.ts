import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// The machines running the tests are shared and loaded: wait generously for
// what the page draws asynchronously instead of failing on a slow render.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
});
