import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig(({ mode }) => ({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The host serves the build from its compiled-in asset table; keep the
    // file count small and avoid inline data for fonts so the CSP stays simple.
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  server: { port: 4000, strictPort: true },
  // Vitest can otherwise load react-router twice (CommonJS and ESM).
  resolve: mode === 'test' ? { conditions: ['module-sync', 'node', 'development|production'] } : {},
  test: {
    environment: 'jsdom',
    globals: false,
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}', 'tools/**/*.test.ts'],
    // Time-zone tests need the forks pool: TZ is ignored under threads.
    pool: 'forks',
    // Diagnostic lines are printed only for failing tests.
    silent: 'passed-only',
    // Shared, loaded machines: generous limits, never a timing assertion.
    testTimeout: 30_000,
    env: { TZ: 'Europe/Paris' },
    reporters: ['default', './tools/plain-summary-reporter.ts'],
  },
}));
