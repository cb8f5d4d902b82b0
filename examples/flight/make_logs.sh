#!/usr/bin/env bash
# Makes the example flight logs of this folder from one known track
# (make_track.py) with the producers the tests use: gpsbabel (drone.gpx,
# glider.igc), node-mavlink (drone.tlog, MAVLink 1 and 2 frames mixed),
# Garmin's FIT SDK (ride.fit), and tests/flight/make_log.mjs's own ULog and
# DJI subtitle writers (px4.ulg, DJI_0001.SRT); then imports each into a
# scene with its starter HUD (NAME-KIND.json) that names the log as its items. Run from anywhere after a build:
#
#   bash examples/flight/make_logs.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
producers="$root/build/tests/flight"
hud="$root/build/bin/hud"
bash "$producers/install.sh"
cd "$here"
python3 make_track.py
gpsbabel -t -i unicsv -f track.csv -o gpx,gpxver=1.1 -F drone.gpx
gpsbabel -t -i unicsv -f track.csv -o igc -F glider.igc
node "$producers/make_log.mjs" tlog track.json drone.tlog mixed
node "$producers/make_log.mjs" fit track.json ride.fit
node "$producers/make_log.mjs" ulg track.json px4.ulg
node "$producers/make_log.mjs" srt track.json DJI_0001.SRT
rm -f track.csv track.json
for log in drone.gpx glider.igc drone.tlog ride.fit px4.ulg DJI_0001.SRT; do
  scene="${log%.*}-${log##*.}.json"
  rm -f "$scene"
  "$hud" import "$log" -o "$scene" --fps 25
  # The scene names the log rather than holding its keys, over the sky.
  python3 - "$scene" "$log" <<'PY'
import json, sys
scene, log = sys.argv[1], sys.argv[2]
with open(scene) as f:
    doc = json.load(f)
out = {"fps": doc["fps"], "size": [640, 480], "background": {"sky": {}}, "items": {"import": log},
       "filters": doc["filters"]}
with open(scene, "w") as f:
    json.dump(out, f, indent=2)
    f.write("\n")
PY
done
