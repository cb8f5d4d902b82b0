#!/usr/bin/env bash
# Lints the editor page's script and the browser tests with eslint
# (eslint.config.mjs), installed from the npm lock when needed
# (npm_ready.sh). Exit 77 (skipped) only when node or npm is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
source ./npm_ready.sh

# Run from the project folder, so that the files named lie under eslint's
# base path; the config and eslint itself come from this folder.
cd "${HUD_SOURCE_DIR:?HUD_SOURCE_DIR names the project folder}"
exec "$here/node_modules/.bin/eslint" --config "$here/eslint.config.mjs" --max-warnings 0 \
  standin/edit/page/app.js tests/web/editor.test.mjs tests/web/eslint.config.mjs
