#!/usr/bin/env bash
# Runs every benchmark and the comparison with ffmpeg, and prints the figures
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
