#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the sanitizer
# build, which stops at the first finding.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh normal
ctest --test-dir build --output-on-failure -j "$jobs"

bash scripts/build.sh sanitize
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
