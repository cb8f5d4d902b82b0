#!/usr/bin/env python3
"""Writes hud40.json, the scene of the comparison with ffmpeg (compare-ffmpeg):
the demo scene's HUD with every element switched on, 40 elements in all:
4 lines, 4 boxes, 4 circles, 4 crosses, 4 see-through boxes, 4 blinkers,
3 meters, the radar's sweep and its 8 item dots, the 3 read-out numbers and
the horizon. The settings keep the demo's 640 x 480 base size; the
comparison renders at 1920 x 1080. Run it again after changing the settings:
python3 bench/make_scene.py
"""
import copy
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import make_demo  # noqa: E402  (the demo's record, items and line writer)

OBJECT = make_demo.OBJECT

s = copy.deepcopy(make_demo.s)
scene = copy.deepcopy(make_demo.scene)

# Four more radar targets, appended after the demo's objects so that the
# demo's identifiers stay what its settings name.
objects = list(make_demo.objects) + [
    {"name": "Target%d" % k,
     "position": [[0, [-400 + 200 * k, 110, 700 + 300 * k]],
                  [make_demo.LAST, [300 - 150 * k, 110, 1500 - 200 * k]]]}
    for k in range(1, 5)]
first_target = len(make_demo.objects) + 1

s["line_on"] = [1] * 4
s["box_on"] = [1] * 4
s["box"][1:] = [[524, 16, 60, 100], [16, 100, 40, 60], [564, 100, 40, 60]]
s["circle_on"] = [1] * 4
s["circle"][3] = [320, 240, 120, 0]
s["cross_on"] = [1] * 4
s["cross"][1:] = [[120, 240, 16, 16], [520, 240, 16, 16], [320, 120, 12, 24]]
s["tbox_on"] = [1] * 4
s["tbox"][2:] = [[524, 16, 60, 100, 70], [250, 440, 30, 140, 40]]
s["blink_on"] = [1] * 4
s["blink"][2:] = [[564, 20, 12, 15], [544, 20, 12, 30]]
s["blink_rgb"][2:] = [[0, 200, 255], [255, 255, 255]]
s["radar_item"] = s["radar_item"][:4] + [
    make_demo.item_id(OBJECT, first_target + k) for k in range(4)]

scene["items"] = [dict({"name": o["name"], "type": "object"},
                       **{k: v for k, v in o.items() if k != "name"}) for o in objects] + \
                 [i for i in scene["items"] if i["type"] != "object"]
scene["size"] = [1920, 1080]
scene["frames"] = [0, 299]
scene["filters"] = [{"server": "Ovra_HUDBETA", "settings": make_demo.settings_line(s)}]

if __name__ == "__main__":
    path = os.path.join(HERE, "hud40.json")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(make_demo.dump(scene))
    os.replace(tmp, path)
    print("wrote", path)
