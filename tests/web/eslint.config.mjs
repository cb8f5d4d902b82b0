// eslint's rules for the editor page's script (a classic browser script)
// and the browser tests (node modules): eslint's recommended set. A caught
// error may go unused: the page often answers a failure with its own words.
import js from '@eslint/js';

const browser = Object.fromEntries([
  'window', 'document', 'navigator', 'fetch', 'crypto', 'URL', 'CSS', 'Event', 'performance',
  'setTimeout', 'clearTimeout', 'console',
].map((name) => [name, 'readonly']));
const node = Object.fromEntries([
  'process', 'console', 'setTimeout', 'clearTimeout', 'URL', 'Buffer',
].map((name) => [name, 'readonly']));

export default [
  js.configs.recommended,
  { rules: { 'no-unused-vars': ['error', { caughtErrors: 'none' }] } },
  {
    files: ['standin/edit/page/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: browser },
  },
  {
    files: ['tests/web/**/*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: node },
  },
  {
    // Code that the tests run inside the page (page.evaluate and friends)
    // sees the browser's names.
    files: ['tests/web/editor.test.mjs'],
    languageOptions: { globals: { ...node, document: 'readonly', Image: 'readonly' } },
  },
];
