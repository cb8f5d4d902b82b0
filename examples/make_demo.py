#!/usr/bin/env python3
"""Writes demo.json, the built-in demo scene of `hud render`: a jet banking
through a sky with the cockpit camera on board, targets passing through the
radar, meters driven by the keyed scale of three helper items, the read-out
counting the jet's position, the horizon, static elements and blinkers.

The HUD's settings are written as the filter's settings line: the 231 values
of the settings record in the line's order, ints in decimal and doubles as
an output stream writes them (six significant digits). Run it again after
changing the settings below:  python3 examples/make_demo.py
"""
import json
import os

OBJECT, LIGHT, CAMERA = 0, 1, 2


def item_id(type_code, index):
    """The host's identifier of the index-th item (from 1) of a type."""
    return (type_code + 1) * 2 ** 28 + index


def defaults():
    """A fresh settings record, field by field."""
    return {
        "rgbmix": 100, "pixel": 0, "digits": 0, "toalpha": 0, "basesize": 1,
        "box_on": [0] * 4, "box": [[0] * 4 for _ in range(4)], "box_rgb": [255] * 3,
        "line_on": [0] * 4, "line": [[0] * 4 for _ in range(4)], "line_rgb": [255] * 3,
        "circle_on": [0] * 4, "circle": [[255, 255, 255, 0] for _ in range(4)],
        "circle_rgb": [255] * 3,
        "cross_on": [0] * 4, "cross": [[0] * 4 for _ in range(4)], "cross_rgb": [255] * 3,
        "tbox_on": [0] * 4, "tbox": [[0, 0, 0, 0, 100] for _ in range(4)], "tbox_rgb": [255] * 3,
        "blink_on": [0] * 4, "blink": [[0] * 4 for _ in range(4)],
        "blink_rgb": [[255] * 3 for _ in range(4)],
        "radar_on": 0, "radar_cx": 0, "radar_cy": 0, "radar_r": 0, "radar_sa": 0,
        "radar_tl": 0, "radar_rgb": [255] * 3, "radar_axis": 0, "radar_dot": 1,
        "radar_range": 1.0, "radar_item": [0] * 8,
        "meter_on": [0] * 3, "meter": [[0] * 5 for _ in range(3)],
        "meter_rgb": [[255] * 3 for _ in range(3)], "meter_ctl": [[0, 0] for _ in range(3)],
        "meter_div": [1.0] * 3,
        "coord": [[0] * 3 for _ in range(3)], "coord_places": 0, "coord_item": 0,
        "coord_rgb": [255] * 3, "coord_div": 1.0,
        "hz_item": 0, "hz_type": 0, "hz_height": 30, "hz_width": 30,
    }


def number(v):
    if isinstance(v, float):
        return format(v, "g")       # as an output stream writes a double
    return str(int(v))


def settings_line(s):
    """The 231 values of the settings line, space separated."""
    v = [s["rgbmix"], s["pixel"], s["digits"], s["hz_item"], s["hz_type"],
         s["hz_height"], s["hz_width"]]
    for k in range(4):
        v += [s["line_on"][k], s["box_on"][k], s["circle_on"][k], s["cross_on"][k],
              s["blink_on"][k], s["tbox_on"][k]]
        for i in range(4):
            v += [s["line"][k][i], s["box"][k][i], s["circle"][k][i], s["cross"][k][i],
                  s["blink"][k][i]]
        v += s["tbox"][k]
    for c in range(3):
        v += [s["line_rgb"][c], s["box_rgb"][c], s["circle_rgb"][c], s["cross_rgb"][c],
              s["tbox_rgb"][c], s["coord_rgb"][c]]
    for k in range(4):
        v += s["blink_rgb"][k]
    for j in range(3):
        v += [s["meter_on"][j]] + s["meter"][j] + s["meter_rgb"][j] + s["meter_ctl"][j]
        v += [float(s["meter_div"][j])]
    v += [s["radar_on"], s["radar_cx"], s["radar_cy"], s["radar_r"], s["radar_sa"],
          s["radar_tl"]] + s["radar_rgb"] + [s["radar_axis"], float(s["radar_range"]),
                                             s["radar_dot"]] + s["radar_item"]
    for a in range(3):
        v += s["coord"][a]
    v += [s["coord_places"], s["coord_item"], float(s["coord_div"]), s["toalpha"],
          s["basesize"]]
    assert len(v) == 231, len(v)
    return " ".join(number(x) for x in v)


# --- the scene -------------------------------------------------------------

FRAMES = 120
LAST = FRAMES - 1

# Objects in order: their identifiers follow from their places.
objects = [
    {"name": "Jet",
     "position": [[0, [0, 100, 0]], [LAST, [60, 130, 2400]]],
     "rotation": [[0, [0, 0, 0]], [25, [0, -3, 30]], [55, [0, 0, -25]],
                  [85, [0, 2, 40]], [LAST, [0, 0, 0]]]},
    {"name": "Tower", "position": [250, 110, 1300]},
    {"name": "Crossing",
     "position": [[0, [-700, 120, 900]], [LAST, [500, 120, 1500]]]},
    {"name": "Oncoming",
     "position": [[0, [0, 100, 3200]], [LAST, [100, 100, 800]]]},
    {"name": "Wingman", "parent": "Jet", "position": [-300, 0, -200]},
    {"name": "Throttle",
     "scale": [[0, [0.3, 1, 1]], [30, [1.0, 1, 1]], [70, [0.55, 1, 1]], [LAST, [0.9, 1, 1]]]},
    {"name": "Fuel", "scale": [[0, [1, 2.0, 1]], [LAST, [1, 0.6, 1]]]},
    {"name": "GLoad",
     "scale": [[0, [1, 1, 1]], [25, [1, 1, 6]], [55, [1, 1, 2]], [85, [1, 1, -1]],
               [LAST, [1, 1, 1]]]},
]
ids = {o["name"]: item_id(OBJECT, i + 1) for i, o in enumerate(objects)}
cameras = [{"name": "Cockpit", "parent": "Jet", "position": [0, 1.2, 0.5]}]

GREEN = [0, 255, 96]

s = defaults()
s["basesize"] = 2               # 640 x 480: settings are in pixels of the demo's size
s["digits"] = 1                 # 16 x 16 digits
s["line_rgb"] = s["box_rgb"] = s["circle_rgb"] = s["cross_rgb"] = GREEN

# Horizon: a half box tilting with the jet's bank.
s["hz_item"] = ids["Jet"]
s["hz_type"] = 4
s["hz_height"] = 120
s["hz_width"] = 240

# Heading tape and flight-path marks.
s["line_on"] = [1, 1, 1, 1]
s["line"] = [[220, 30, 420, 30], [320, 30, 320, 42], [276, 240, 300, 240], [340, 240, 364, 240]]
s["cross_on"][0] = 1
s["cross"][0] = [320, 240, 8, 8]
s["circle_on"][:3] = [1, 1, 1]
s["circle"][0] = [560, 400, 66, 0]
s["circle"][1] = [560, 400, 33, 0]
s["circle"][2] = [320, 240, 6, 0]

# Read-out panel: a dark translucent box framed by a box.
s["tbox_on"][:2] = [1, 1]
s["tbox"][0] = [16, 16, 72, 112, 55]
s["tbox"][1] = [16, 410, 58, 218, 55]
s["tbox_rgb"] = [0, 30, 10]
s["box_on"][0] = 1
s["box"][0] = [16, 16, 72, 112]
s["coord"] = [[1, 24, 24], [1, 24, 44], [1, 24, 64]]
s["coord_places"] = 1           # six digits
s["coord_item"] = ids["Jet"]
s["coord_rgb"] = [64, 255, 96]

# Warning lights.
s["blink_on"][:2] = [1, 1]
s["blink"][0] = [604, 20, 12, 10]
s["blink"][1] = [584, 20, 12, 25]
s["blink_rgb"][0] = [255, 32, 32]
s["blink_rgb"][1] = [255, 176, 0]

# Radar at the lower right: 12 world units per pixel, X across, Z up.
s["radar_on"] = 1
s["radar_cx"], s["radar_cy"], s["radar_r"] = 560, 400, 64
s["radar_sa"], s["radar_tl"] = 6, 40
s["radar_rgb"] = [0, 255, 64]
s["radar_axis"] = 0
s["radar_dot"] = 4
s["radar_range"] = 12.0
s["radar_item"][:4] = [ids["Tower"], ids["Crossing"], ids["Oncoming"], ids["Wingman"]]

# Meters: throttle (X scale), fuel (Y scale over 2), g-load (Z scale over 4,
# vertical, held at full scale above 4 and below the base line when negative).
s["meter_on"] = [1, 1, 1]
s["meter"] = [[24, 420, 160, 6, 0], [24, 436, 160, 6, 0], [206, 452, 36, 6, 1]]
s["meter_rgb"] = [[255, 176, 0], [0, 200, 255], [255, 64, 64]]
s["meter_ctl"] = [[ids["Throttle"], 0], [ids["Fuel"], 1], [ids["GLoad"], 2]]
s["meter_div"] = [1.0, 2.0, 4.0]


def scene_items():
    out = []
    for o in objects:
        out.append(dict({"name": o["name"], "type": "object"},
                        **{k: v for k, v in o.items() if k != "name"}))
    for c in cameras:
        out.append(dict({"name": c["name"], "type": "camera"},
                        **{k: v for k, v in c.items() if k != "name"}))
    return out


scene = {
    "fps": 30,
    "frames": [0, LAST],
    "size": [640, 480],
    "background": {"sky": {}},
    "items": scene_items(),
    "filters": [{"server": "Ovra_HUDBETA", "settings": settings_line(s)}],
}

def dump(scene):
    """The scene as JSON with one item per line."""
    def compact(v):
        return json.dumps(v, separators=(", ", ": "))
    lines = ["{"]
    keys = list(scene)
    for n, key in enumerate(keys):
        end = "," if n + 1 < len(keys) else ""
        value = scene[key]
        if isinstance(value, list) and value and isinstance(value[0], dict):
            lines.append("  %s: [" % json.dumps(key))
            for i, entry in enumerate(value):
                lines.append("    %s%s" % (compact(entry), "," if i + 1 < len(value) else ""))
            lines.append("  ]" + end)
        else:
            lines.append("  %s: %s%s" % (json.dumps(key), compact(value), end))
    lines.append("}")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    # A fresh record must give the line every fresh instance saves.
    fresh = settings_line(defaults())
    assert fresh.startswith("100 0 0 0 0 30 30 ") and fresh.endswith(" 1 0 1"), fresh
    assert len(fresh) == 581, len(fresh)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.json")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(dump(scene))
    os.replace(tmp, path)
    print("wrote", path)
