#!/usr/bin/env bash
# Configures and builds one flavour: `normal` into build/, `sanitize`
# (AddressSanitizer + UndefinedBehaviorSanitizer) into build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-normal}
case "$flavour" in
  normal) dir=build; flags=() ;;
  sanitize) dir=build-sanitize; flags=(-DHUD_SANITIZE=ON -DHUD_BENCH=OFF) ;;
  *) echo "build.sh: unknown flavour '$flavour' (normal or sanitize)" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
