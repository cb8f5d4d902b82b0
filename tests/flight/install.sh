#!/usr/bin/env bash
# Installs the flight-log producers (node-mavlink, Garmin's FIT SDK,
# @foxglove/ulog) into this folder with `npm ci` when node_modules is
# missing or older than the lock. Exit 77 when node or npm is missing or the
# registry cannot be reached, so that the tests that need them skip.
set -euo pipefail
cd "$(dirname "$0")"
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "flight-log producers not installed: $tool is missing (bash scripts/setup.sh installs it)"
    exit 77
  fi
done
stamp=node_modules/.hud-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  if ! npm ci --no-audit --no-fund --loglevel=error; then
    echo "flight-log producers not installed: npm ci failed (no registry?)"
    exit 77
  fi
  cp package-lock.json "$stamp"
fi
