#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/: a few settings lines (defaults,
everything on, hostile values, cut short), frame-pass inputs around them, HUD
files and scene files."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The record's fields in declaration order (name, count, default), without
# the run-time blink phases; doubles have float defaults.
FIELDS = [
    ("rgbmix", 1, 100), ("pixel", 1, 0), ("digits", 1, 0), ("toalpha", 1, 0), ("basesize", 1, 1),
    ("box_on", 4, 0), ("box", 16, 0), ("box_rgb", 3, 255),
    ("line_on", 4, 0), ("line", 16, 0), ("line_rgb", 3, 255),
    ("circle_on", 4, 0), ("circle", 16, None), ("circle_rgb", 3, 255),
    ("cross_on", 4, 0), ("cross", 16, 0), ("cross_rgb", 3, 255),
    ("tbox_on", 4, 0), ("tbox", 20, None), ("tbox_rgb", 3, 255),
    ("blink_on", 4, 0), ("blink", 16, 0), ("blink_rgb", 12, 255),
    ("radar_on", 1, 0), ("radar_cx", 1, 0), ("radar_cy", 1, 0), ("radar_r", 1, 0),
    ("radar_sa", 1, 0), ("radar_tl", 1, 0), ("radar_rgb", 3, 255), ("radar_axis", 1, 0),
    ("radar_dot", 1, 1), ("radar_range", 1, 1.0), ("radar_item", 8, 0),
    ("meter_on", 3, 0), ("meter", 15, 0), ("meter_rgb", 9, 255), ("meter_ctl", 6, 0),
    ("meter_div", 3, 1.0),
    ("coord", 9, 0), ("coord_places", 1, 0), ("coord_item", 1, 0), ("coord_rgb", 3, 255),
    ("coord_div", 1, 1.0),
    ("hz_item", 1, 0), ("hz_type", 1, 0), ("hz_height", 1, 30), ("hz_width", 1, 30),
]


def defaults():
    rec = {}
    for name, n, d in FIELDS:
        if name == "circle":
            rec[name] = [255, 255, 255, 0] * 4
        elif name == "tbox":
            rec[name] = [0, 0, 0, 0, 100] * 4
        else:
            rec[name] = [d] * n
    return rec


def line_values(r):
    """The record's values in the settings line's order."""
    v = [r["rgbmix"][0], r["pixel"][0], r["digits"][0], r["hz_item"][0], r["hz_type"][0],
         r["hz_height"][0], r["hz_width"][0]]
    for k in range(4):
        v += [r[n][k] for n in ("line_on", "box_on", "circle_on", "cross_on", "blink_on", "tbox_on")]
        for i in range(4):
            v += [r[n][4 * k + i] for n in ("line", "box", "circle", "cross", "blink")]
        v += r["tbox"][5 * k:5 * k + 5]
    for c in range(3):
        v += [r[n][c] for n in ("line_rgb", "box_rgb", "circle_rgb", "cross_rgb", "tbox_rgb", "coord_rgb")]
    v += r["blink_rgb"]
    for j in range(3):
        v += [r["meter_on"][j]] + r["meter"][5 * j:5 * j + 5] + r["meter_rgb"][3 * j:3 * j + 3]
        v += r["meter_ctl"][2 * j:2 * j + 2] + [r["meter_div"][j]]
    v += [r[n][0] for n in ("radar_on", "radar_cx", "radar_cy", "radar_r", "radar_sa", "radar_tl")]
    v += r["radar_rgb"] + r["radar_axis"] + r["radar_range"] + r["radar_dot"] + r["radar_item"]
    v += r["coord"] + r["coord_places"] + r["coord_item"] + r["coord_div"] + r["toalpha"] + r["basesize"]
    assert len(v) == 231
    return v


def line(rec):
    return " ".join(("%g" % v) if isinstance(v, float) else str(v) for v in line_values(rec))


def tagged_int(v):
    """An int as the frame-pass fuzzer's pick_int reads it."""
    if -32 <= v <= 159:
        return bytes([v + 32])
    return b"\xf0" + struct.pack("<i", v)


def tagged_double(v):
    """A double as pick_double reads it: raw after the tag 0xf0."""
    return b"\xf0" + struct.pack("<d", v)


def picked_record(rec):
    """The record in declaration order as the fuzzer's picked form: tagged
    values, the blink phases after blink_rgb (an even pick: -1), an int into the padding
    word a double's alignment leaves."""
    out, offset = b"", 0
    for name, _, d in FIELDS:
        for v in rec[name]:
            if isinstance(d, float):
                if offset % 8:
                    out += tagged_int(0)
                    offset += 4
                out += tagged_double(v)
                offset += 8
            else:
                out += tagged_int(v)
                offset += 4
        if name == "blink_rgb":
            out += tagged_int(0) * 4
            offset += 16
    return out


def everything_on():
    r = defaults()
    r["pixel"], r["digits"], r["toalpha"], r["basesize"] = [1], [1], [1], [0]
    r["box_on"] = r["line_on"] = r["circle_on"] = r["cross_on"] = r["tbox_on"] = r["blink_on"] = [1] * 4
    r["box"] = [10, 10, 20, 30, 50, 50, 10, 10, 100, 20, 5, 5, 0, 0, 119, 159]
    r["line"] = [0, 0, 159, 119, 159, 0, 0, 119, 80, 0, 80, 119, 0, 60, 159, 60]
    r["circle"] = [80, 60, 30, 0, 20, 20, 5, 0, 140, 100, 10, 0, 80, 60, 1, 0]
    r["cross"] = [80, 60, 9, 9, 10, 100, 5, 7, 150, 10, 4, 4, 0, 0, 3, 3]
    r["tbox"] = [5, 5, 20, 40, 25, 100, 80, 30, 50, 0, 0, 0, 119, 159, 90, 60, 10, 10, 10, -100]
    r["blink"] = [2, 2, 6, 1, 150, 2, 6, 5, 2, 110, 6, 0, 150, 110, 6, -3]
    r["radar_on"], r["radar_cx"], r["radar_cy"], r["radar_r"] = [1], [120], [90], [25]
    r["radar_sa"], r["radar_tl"], r["radar_axis"], r["radar_dot"] = [7], [20], [1], [2]
    r["radar_range"] = [10.0]
    r["radar_item"] = [268435457, 268435458, 268435459, 268435460, 1, 2, 3, 0]
    r["meter_on"] = [1, 1, 1]
    r["meter"] = [10, 100, 50, 4, 0, 150, 20, 60, 3, 1, 60, 110, 40, 2, 0]
    r["meter_ctl"] = [268435457, 0, 268435458, 1, 268435459, 2]
    r["meter_div"] = [1.0, 2.0, 0.5]
    r["coord"] = [1, 5, 5, 1, 5, 20, 1, 5, 35]
    r["coord_places"], r["coord_item"], r["coord_div"] = [2], [268435457], [3.0]
    r["hz_item"], r["hz_type"], r["hz_height"], r["hz_width"] = [268435457], [3], [40], [60]
    return r


def hostile():
    r = everything_on()
    r["pixel"], r["digits"], r["basesize"] = [4], [2147483647], [-1]
    r["circle"] = [80, 60, 2147483647, 0] + r["circle"][4:]
    r["box"] = [-2147483648, -2147483648, 2147483647, 2147483647] + r["box"][4:]
    r["box_rgb"] = [-2147483648, 256, 300]
    r["blink"] = [0, 0, 10, 0, 5, 5, -10, -1] + r["blink"][8:]
    r["radar_r"], r["radar_sa"], r["radar_tl"] = [2147483647], [2147483647], [360]
    r["radar_range"], r["meter_div"], r["coord_div"] = [0.0], [0.0, -0.0, 1e-308], [0.0]
    r["meter"] = [0, 0, 2147483647, -2147483648, 5] + r["meter"][5:]
    return r


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def items_motion(seed):
    out = struct.pack("<I", 805306369)
    for s in range(4):
        vals = []
        for code in range(3):
            vals += [0.1 * (s + 1) * (code + 1), 10.0 * s - 5.0, 2.5 * code]
        vals += [0.05 * s, -1.0 * seed, 0.5]
        vals += [0.0] * 6
        out += struct.pack("<18d", *vals)
    return out


# Frame sizes and frame numbers of the frame-pass seeds; their choice byte is
# form + 3 * 2: three passes.
FRAME_SIZES = [(40, 30, (0, 1, 2)), (64, 64, (5, 10, -1)), (1, 1, (2147483647, -2147483648, 0))]


def main():
    lines = {
        "defaults": line(defaults()),
        "everything_on": line(everything_on()),
        "hostile": line(hostile()),
    }
    lines["cut_short"] = lines["everything_on"][:700]
    lines["inf_nan"] = line(dict(everything_on(), radar_range=[float("inf")],
                                 meter_div=[float("nan"), float("-inf"), 1e300],
                                 coord_div=[-float("nan")]))
    for name, text in lines.items():
        data = text.encode()
        write("settings_line", name, data)
        write("hud_file", name + ".hud", data + b"\0" * (4096 - len(data)))
        for k, (w, h, frames) in enumerate(FRAME_SIZES):
            head = struct.pack("<BBB", w, h, 0 + 3 * 2) + b"".join(tagged_int(f) for f in frames)
            write("frame_pass", "%s_%d" % (name, k), head + items_motion(k) + data)
    records = {"defaults": defaults(), "everything_on": everything_on(), "hostile": hostile()}
    for name, rec in records.items():
        for k, (w, h, frames) in enumerate(FRAME_SIZES):
            for basesize in (0, 4):
                r = dict(rec, basesize=[basesize])
                head = struct.pack("<BBB", w, h, 2 + 3 * 2) + b"".join(tagged_int(f) for f in frames)
                motion = tagged_int(805306369) + b"".join(
                    tagged_double(v) for v in struct.unpack("<72d", items_motion(k)[4:]))
                write("frame_pass", "picked_%s_%d_base%d" % (name, k, basesize),
                      head + motion + picked_record(r))
    write("settings_line", "empty", b"")
    write("hud_file", "empty.hud", b"")
    write("hud_file", "full_no_zero.hud", ((lines["everything_on"] + " ") * 4).encode()[:5000])

    scene = {
        "fps": 25, "frames": [0, 10], "size": [64, 48],
        "background": {"color": [16, 24, 48, 255]},
        "items": [
            {"name": "Jet", "type": "object",
             "position": [[0, [0, 100, 0]], [10, [0, 120, 800]]],
             "rotation": [[0, [0, 0, 0]], [5, [0, 0, 35]], [10, [0, 0, -20]]],
             "scale": [1, 1, 1]},
            {"name": "Cockpit", "type": "camera", "parent": "Jet", "position": [0, 1.2, 0.5]},
            {"name": "Lamp", "type": "light", "id": 7, "rotation": [10, 20, 30]},
        ],
        "filters": [{"server": "Ovra_HUDBETA", "settings": lines["everything_on"]}],
    }
    write("scene_file", "demo.json", json.dumps(scene, indent=1).encode())
    write("scene_file", "sky.json", json.dumps(dict(scene, background={"sky": {}})).encode())
    write("scene_file", "images.json",
          json.dumps(dict(scene, background={"images": "plates/shot.%04d.png"})).encode())
    write("scene_file", "minimal.json", b"{}")
    write("scene_file", "cycle.json", json.dumps({"items": [
        {"name": "A", "type": "object", "parent": "B"},
        {"name": "B", "type": "object", "parent": "A"}]}).encode())

    # The importers: the glTF fixtures of the tests behind a 0 byte, a CSV
    # table behind a 1 byte.
    fixtures = os.path.join(HERE, "..", "tests", "data", "import")
    for name in ("linear.gltf", "step.gltf", "cubicspline.gltf", "matrix.gltf",
                 "blender/shot.glb", "blender/shot_embedded.gltf"):
        with open(os.path.join(fixtures, name), "rb") as f:
            write("import", os.path.basename(name), b"\0" + f.read())
    write("import", "tracks.csv", b"\1" + b"item,type,time,x,y,z,heading,pitch,bank,scale_x,scale_y,scale_z\n"
          b"Jet,object,0,0,100,0,350,5,0,1,1,1\n"
          b"\"Cam, 1\",camera,1,1,2,3,10,-5,20,1,2,1\n"
          b"Jet,object,2.5,1e3,-4,0.5,20,0,-30,1,1,1\n")

    # The flight-log readers: the beginnings of the example logs (made by
    # the tests' producers) behind the byte that picks the reader.
    examples = os.path.join(HERE, "..", "examples", "flight")
    for selector, name in enumerate(("drone.gpx", "glider.igc", "DJI_0001.SRT", "drone.tlog", "ride.fit", "px4.ulg")):
        with open(os.path.join(examples, name), "rb") as f:
            write("flight_log", name, bytes([selector]) + f.read()[:3000])


if __name__ == "__main__":
    main()
