#!/usr/bin/env python3
"""Writes static.json: a scene that turns on every static element of the HUD.

Four HUD filters lie over one dark frame of 320 x 240, each with its own base
size and pixel expansion, and each with four lines, boxes, circles, crosses,
see-through boxes and blinkers:

  filter  base size          scale  expansion  region of the frame
  1       1 Low 320x240      1      0 (1x1)    top left
  2       2 Medium 640x480   0.5    1 (3x3)    top right
  3       0 Superlow 160x120 2      2 (5x5)    bottom left
  4       4 Print 2560x1920  0.125  4 (9x9)    bottom right

Every group has its own colour, some of them outside 0 to 255 (300 draws as
44, 256 as 0, -1 as 255); the see-through boxes show 0, 25, 50 and 75 per
cent of the image; the blinkers run at rates 1 to 5, negative rates and 0
(never shown), so the twelve frames show each timing. Run it again after
changing the settings below:  python3 examples/make_static.py
"""
import copy
import os

from make_demo import defaults, dump, settings_line


def hud(basesize, pixel, base_w, base_h, colours, rates):
    """One filter's settings, laid out on its own quarter of the base size."""
    s = copy.deepcopy(defaults())
    s["basesize"] = basesize
    s["pixel"] = pixel
    u = base_w / 320             # base-size units per pixel of the 320 x 240 frame
    ox = base_w // 2 if colours["right"] else 0
    oy = base_h // 2 if colours["bottom"] else 0

    def at(x, y):
        return [ox + int(x * u), oy + int(y * u)]

    def size(v):
        return int(v * u)

    for k in range(4):
        s["line_on"][k] = 1
        s["box_on"][k] = 1
        s["circle_on"][k] = 1
        s["cross_on"][k] = 1
        s["tbox_on"][k] = 1
        s["blink_on"][k] = 1
    # Lines: a horizontal, a vertical, a shallow and a steep diagonal.
    s["line"][0] = at(4, 4) + at(150, 4)
    s["line"][1] = at(4, 8) + at(4, 110)
    s["line"][2] = at(10, 112) + at(150, 70)
    s["line"][3] = at(150, 8) + at(120, 110)
    # Boxes, the last two drawn up and to the left.
    s["box"][0] = at(10, 10) + [size(12), size(20)]
    s["box"][1] = at(36, 10) + [0, size(6)]
    s["box"][2] = at(80, 34) + [size(-20), size(-30)]
    s["box"][3] = at(110, 30) + [size(-18), size(-16)]
    # Circles: small radii show the open and closed diagonals.
    for k, (x, y, r) in enumerate([(20, 50, 3), (40, 50, 5), (70, 55, 12), (110, 60, 20)]):
        s["circle"][k] = at(x, y) + [size(r), 0]
    # Crosses, one with a negative height.
    for k, (x, y, h, w) in enumerate([(20, 80, 7, 4), (40, 80, -9, 9), (60, 80, 14, 3),
                                      (135, 40, 20, 20)]):
        s["cross"][k] = at(x, y) + [size(h), size(w)]
    # See-through boxes over the lines and the circles.
    for k, t in enumerate([0, 25, 50, 75]):
        s["tbox"][k] = at(8 + 36 * k, 92) + [size(14), size(30), t]
    # Blinkers with their own colours and rates.
    for k in range(4):
        s["blink"][k] = at(84 + 12 * k, 80) + [size(8), rates[k]]
        s["blink_rgb"][k] = colours["blink"][k]
    for group in ("line", "box", "circle", "cross", "tbox"):
        s[group + "_rgb"] = colours[group]
    return s


FILTERS = [
    hud(1, 0, 320, 240,
        {"right": False, "bottom": False,
         "line": [255, 255, 255], "box": [0, 255, 0], "circle": [0, 160, 255],
         "cross": [255, 255, 0], "tbox": [255, 0, 255],
         "blink": [[255, 0, 0], [0, 255, 0], [0, 0, 255], [300, 300, 300]]},
        [1, 2, 5, -3]),
    hud(2, 1, 640, 480,
        {"right": True, "bottom": False,
         "line": [255, 128, 0], "box": [256, 200, -1], "circle": [200, 0, 0],
         "cross": [0, 255, 255], "tbox": [255, 255, 255],
         "blink": [[255, 255, 0], [0, 255, 255], [255, 0, 255], [128, 128, 128]]},
        [3, -1, 4, 0]),
    hud(0, 2, 160, 120,
        {"right": False, "bottom": True,
         "line": [128, 255, 128], "box": [255, 64, 64], "circle": [255, 255, 255],
         "cross": [64, 64, 255], "tbox": [0, 255, 0],
         "blink": [[255, 128, 0], [128, 0, 255], [0, 128, 0], [255, 255, 255]]},
        [2, 5, -5, 1]),
    hud(4, 4, 2560, 1920,
        {"right": True, "bottom": True,
         "line": [0, 0, 255], "box": [255, 255, 255], "circle": [255, 128, 128],
         "cross": [255, 0, 0], "tbox": [0, 0, 255],
         "blink": [[0, 255, 0], [255, 0, 0], [255, 255, 255], [0, 0, 255]]},
        [4, -2, 1, 3]),
]

scene = {
    "fps": 30,
    "frames": [0, 11],
    "size": [320, 240],
    "background": {"color": [16, 24, 48, 255]},
    "items": [],
    "filters": [{"server": "Ovra_HUDBETA", "settings": settings_line(s)} for s in FILTERS],
}


if __name__ == "__main__":
    for s in FILTERS:
        assert len(settings_line(s).split(" ")) == 231
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static.json")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(dump(scene))
    os.replace(tmp, path)
    print("wrote", path)
