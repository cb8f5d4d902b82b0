#!/usr/bin/env bash
# Runs the browser tests in this folder: installs the npm packages when
# needed (npm_ready.sh), then node's test runner. Exit 77 (skipped) only when
# node, npm or chromium is missing.
set -euo pipefail
cd "$(dirname "$0")"

chromium=${HUD_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ]; then
  echo "web editor browser tests skipped: chromium is not installed (bash scripts/setup.sh installs it)"
  exit 77
fi
export HUD_CHROMIUM="$chromium"

source ./npm_ready.sh

exec node --test --test-concurrency=1 --test-reporter=spec editor.test.mjs
