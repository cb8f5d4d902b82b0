#!/usr/bin/env bash
# Sets up, builds and runs the main job: hud render on the built-in demo scene
# (a jet banking through a sky, seen from its cockpit), 120 frames of 640 x 480.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh normal
build/bin/hud render -o hud-out/frame.%04d.png
echo "demo: 120 frames written to $(pwd)/hud-out/ (frame.0000.png to frame.0119.png)"
# Absolute paths, so that the hint works from whatever folder it is typed in.
echo "demo: watch them with: ffmpeg -framerate 30 -i $(pwd)/hud-out/frame.%04d.png -pix_fmt yuv420p $(pwd)/demo.mp4"
