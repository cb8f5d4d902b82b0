// eslint's rules for the editor page's script (a classic browser script)
// and the browser tests (node modules): eslint's recommended set. A caught
// error may go unused: the page often answers a failure with its own words.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  { rules: { 'no-unused-vars': ['error', { caughtErrors: 'none' }] } },
  {
    files: ['standin/edit/page/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: globals.browser },
  },
  {
    files: ['tests/web/**/*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.node },
  },
  {
    // Code that the tests run inside the page (page.evaluate and friends)
    // sees the browser's names.
    files: ['tests/web/editor.test.mjs'],
    languageOptions: { globals: { ...globals.node, document: 'readonly', Image: 'readonly' } },
  },
];
