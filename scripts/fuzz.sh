#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs one of them.
#
#   scripts/fuzz.sh TARGET [SECONDS] [extra libFuzzer options...]
#   scripts/fuzz.sh build            only build
#
# TARGET is settings_line, frame_pass, scene_file, hud_file, import, flight_log, frei0r, web_action or http_request. The run starts
# from the committed seeds in fuzz/corpus/TARGET and keeps what it finds in
# build-fuzz/corpus/TARGET; crashes go to build-fuzz/findings/TARGET/.
# FUZZ_JOBS=N runs N fuzzing processes side by side (default 1), each with its
# log in build-fuzz/logs/TARGET/fuzz-N.log.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))

[ -n "${FUZZ_NO_BUILD:-}" ] || CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHUD_FUZZ=ON -DHUD_SANITIZE=ON -DHUD_TESTS=OFF -DHUD_BENCH=OFF >/dev/null
if [ "$target" = build ]; then
  cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-4}"
  exit 0
fi
case "$target" in
  settings_line|frame_pass|scene_file|hud_file|import|flight_log|frei0r|web_action|http_request) ;;
  *) echo "fuzz.sh: unknown target '$target' (settings_line, frame_pass, scene_file, hud_file, import, flight_log, frei0r, web_action or http_request)" >&2; exit 2 ;;
esac
# Several runs side by side share one build: build once with `fuzz.sh build`,
# then start each with FUZZ_NO_BUILD=1.
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-4}" --target "fuzz_$target"
fi

root=$(pwd)
work=$root/build-fuzz/corpus/$target
findings=$root/build-fuzz/findings/$target
logs=$root/build-fuzz/logs/$target
mkdir -p "$work" "$findings" "$logs"
jobs=${FUZZ_JOBS:-1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TMPDIR=${TMPDIR:-/tmp}
opts=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix="$findings/")
if [ "$target" = scene_file ]; then opts+=(-dict="$root/fuzz/scene.dict"); fi
if [ "$jobs" -gt 1 ]; then opts+=(-jobs="$jobs" -workers="$jobs"); fi
# Parallel jobs write their logs (fuzz-N.log) into the current folder.
cd "$logs"
exec "$root/build-fuzz/fuzz/fuzz_$target" "${opts[@]}" "$@" "$work" "$root/fuzz/corpus/$target"
