#!/usr/bin/env bash
# Runs every benchmark, the comparisons with ffmpeg (raw frames and video
# files) and oiiotool (OpenEXR sequences), and the web editor's
# latency in the browser, and prints the figures
# against the targets (docs/performance.md):
#
#   bash bench/run.sh [compare-ffmpeg options, such as --repeat 5]
#
# Builds the normal build first. Results of the benchmarks are kept in
# build/bench-results/ (console and JSON).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh normal
results=build/bench-results
mkdir -p "$results"

build/bin/hud_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/bench.json" --benchmark_out_format=json | tee "$results/bench.txt"
echo
python3 bench/ratios.py "$results/bench.json" | tee "$results/ratios.txt"
echo
bash bench/compare-ffmpeg "$@" | tee "$results/compare-ffmpeg.txt"
echo
bash bench/compare-video | tee "$results/compare-video.txt"
echo
bash bench/compare-exr | tee "$results/compare-exr.txt"
echo
# The web editor's latency in the browser, where the browser tests installed
# playwright-core (ctest -R web_editor_browser, or npm ci in build/tests/web).
if [ -d build/tests/web/node_modules/playwright-core ] && command -v node >/dev/null && [ -x /usr/bin/chromium ]; then
  (cd build/tests/web && node ../../../bench/editor-latency.mjs) | tee "$results/editor-latency.txt"
else
  echo "editor latency: skipped (run the browser tests once so that build/tests/web has playwright-core)"
fi
