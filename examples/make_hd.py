#!/usr/bin/env python3
"""Writes hd.json: the demo's flight with a HUD laid out for 1920 x 1080.

A HUD authored for 640 x 480 and rendered at 1920 x 1080 is scaled 3 x across
and 2.25 x down: its 1-pixel strokes stay 1 pixel, and a meter, drawn as one
line per base-size unit of its thickness, falls apart into lines 2 or 3
pixels apart. This HUD is laid out on the largest base size instead, Print
2560 x 1920, which maps to 1080p at 0.75 x across and 0.5625 x down: a meter's
lines lie closer than a pixel and fill the bar, and every position has a
finer step than a pixel. Strokes are thickened to 3 x 3 pixels (Pixel Expand
1) and the read-out uses 24 x 24 digits, which do not follow the base size.

The layout is written below in pixels of the 1080p frame and converted to
base-size units by h() (across) and v() (down). Run it again after changing
it:  python3 examples/make_hd.py
"""
import copy
import os

from make_demo import LAST, defaults, dump, ids, scene_items, settings_line

WIDTH, HEIGHT = 1920, 1080
BASE_W, BASE_H = 2560, 1920         # basesize 4, Print
SX, SY = WIDTH / BASE_W, HEIGHT / BASE_H


def h(px):
    """A horizontal position or size of `px` pixels, in base-size units."""
    return round(px / SX)


def v(px):
    """A vertical position or size of `px` pixels, in base-size units."""
    return round(px / SY)


def at(x, y):
    return [h(x), v(y)]


GREEN = [0, 255, 96]

s = copy.deepcopy(defaults())
s["basesize"] = 4               # Print 2560 x 1920
s["pixel"] = 1                  # 3 x 3 strokes
s["digits"] = 2                 # 24 x 24 digits
s["line_rgb"] = s["box_rgb"] = s["circle_rgb"] = s["cross_rgb"] = GREEN

# Horizon: a half box 540 x 270 pixels, tilting with the jet's bank.
s["hz_item"] = ids["Jet"]
s["hz_type"] = 4
s["hz_height"] = v(270)
s["hz_width"] = h(540)

# Heading tape across the top, its centre tick, and the flight-path marks
# beside the centre.
s["line_on"] = [1, 1, 1, 1]
s["line"] = [at(660, 68) + at(1260, 68), at(960, 68) + at(960, 96),
             at(822, 540) + at(894, 540), at(1026, 540) + at(1098, 540)]
s["cross_on"][0] = 1
s["cross"][0] = at(960, 540) + [v(24), h(24)]
s["circle_on"][:3] = [1, 1, 1]
s["circle"][0] = at(1720, 880) + [h(150), 0]
s["circle"][1] = at(1720, 880) + [h(75), 0]
s["circle"][2] = at(960, 540) + [h(14), 0]

# Read-out panel at the top left: a dark see-through box in a frame.
s["tbox_on"][:2] = [1, 1]
s["tbox"][0] = at(40, 40) + [v(170), h(300), 55]
s["tbox"][1] = at(40, 900) + [v(140), h(560), 55]
s["tbox_rgb"] = [0, 30, 10]
s["box_on"][0] = 1
s["box"][0] = at(40, 40) + [v(170), h(300)]
s["coord"] = [[1] + at(64, 60), [1] + at(64, 108), [1] + at(64, 156)]
s["coord_places"] = 1           # six digits
s["coord_item"] = ids["Jet"]
s["coord_rgb"] = [64, 255, 96]

# Warning lights at the top right, 27 pixels a side.
s["blink_on"][:2] = [1, 1]
s["blink"][0] = at(1830, 40) + [h(27), 10]
s["blink"][1] = at(1780, 40) + [h(27), 25]
s["blink_rgb"][0] = [255, 32, 32]
s["blink_rgb"][1] = [255, 176, 0]

# Radar at the lower right, inside the rings: 150 pixels for 768 world
# units, as the demo's 64 pixels are; dots of 6 x 6 pixels (not scaled).
s["radar_on"] = 1
s["radar_cx"], s["radar_cy"] = at(1720, 880)
s["radar_r"] = h(150)
s["radar_sa"], s["radar_tl"] = 6, 40
s["radar_rgb"] = [0, 255, 64]
s["radar_axis"] = 0
s["radar_dot"] = 6
s["radar_range"] = 768.0 / h(150)
s["radar_item"][:4] = [ids["Tower"], ids["Crossing"], ids["Oncoming"], ids["Wingman"]]

# Meters in the lower left panel, 14 pixels thick: throttle and fuel across,
# the g-load upward.
s["meter_on"] = [1, 1, 1]
s["meter"] = [at(64, 930) + [h(440), v(14), 0], at(64, 966) + [h(440), v(14), 0],
              at(540, 1020) + [v(100), h(14), 1]]
s["meter_rgb"] = [[255, 176, 0], [0, 200, 255], [255, 64, 64]]
s["meter_ctl"] = [[ids["Throttle"], 0], [ids["Fuel"], 1], [ids["GLoad"], 2]]
s["meter_div"] = [1.0, 2.0, 4.0]

scene = {
    "fps": 30,
    "frames": [0, LAST],
    "size": [WIDTH, HEIGHT],
    "background": {"sky": {}},
    "items": scene_items(),
    "filters": [{"server": "Ovra_HUDBETA", "settings": settings_line(s)}],
}

if __name__ == "__main__":
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hd.json")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(dump(scene))
    os.replace(tmp, path)
    print("wrote", path)
