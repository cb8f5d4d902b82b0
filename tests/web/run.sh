#!/usr/bin/env bash
# Runs the browser tests in this folder: installs playwright-core with
# `npm ci` when node_modules is missing or older than the lock, then node's
# test runner. Exit 77 (skipped) only when node, npm or chromium is missing.
set -euo pipefail
cd "$(dirname "$0")"

for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web editor browser tests skipped: $tool is not installed (bash scripts/setup.sh installs it)"
    exit 77
  fi
done
chromium=${HUD_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ]; then
  echo "web editor browser tests skipped: chromium is not installed (bash scripts/setup.sh installs it)"
  exit 77
fi
export HUD_CHROMIUM="$chromium"

stamp=node_modules/.hud-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

exec node --test --test-concurrency=1 --test-reporter=spec editor.test.mjs
