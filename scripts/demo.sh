#!/usr/bin/env bash
# Sets up, builds and runs the main job: hud render on the demo scene.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh normal
build/bin/hud render examples/basic.json -o hud-out/frame.%04d.png
echo "demo: frames written to $(pwd)/hud-out/"
