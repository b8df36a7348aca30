// The lint rules of the pages (src/) and their tests (tests/pages/); scripts/format runs it from the
// repository's root with this file as its configuration.
import js from '@eslint/js';
import globals from 'globals';

export default [
  {
    ignores: ['**/node_modules/**', 'build*/**'],
  },
  js.configs.recommended,
  {
    rules: {
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      eqeqeq: ['error', 'always', { null: 'ignore' }],
    },
  },
  {
    files: ['src/**/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    // The program fills these two in when it injects the bridge into a window.
    files: ['src/host/page_bridge.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { __QUENDAL_LABEL__: 'readonly', __QUENDAL_MOVED_EVENT__: 'readonly' },
    },
  },
  {
    files: ['tests/pages/**/*.mjs'],
    // Functions handed to page.evaluate and init scripts run in the page.
    languageOptions: { sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
  },
];
