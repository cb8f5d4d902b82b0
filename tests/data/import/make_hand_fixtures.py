#!/usr/bin/env python3
"""Writes the hand-made glTF fixtures of the import tests into this folder.

Each file is small enough to check by hand: one or two nodes, keys at whole
seconds, values whose samples at chosen frames the tests work out on paper.
Buffers are embedded as base64 data URIs, so every fixture is one file.

    python3 tests/data/import/make_hand_fixtures.py
"""
import base64
import json
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Gltf:
    def __init__(self):
        self.doc = {"asset": {"version": "2.0", "generator": "make_hand_fixtures.py"},
                    "scene": 0, "scenes": [{"nodes": []}], "nodes": [],
                    "accessors": [], "bufferViews": [], "buffers": []}
        self.data = b""

    def accessor(self, kind, values):
        """values: a flat list of floats; kind SCALAR, VEC3 or VEC4."""
        width = {"SCALAR": 1, "VEC3": 3, "VEC4": 4}[kind]
        raw = struct.pack("<%df" % len(values), *values)
        self.doc["bufferViews"].append({"buffer": 0, "byteOffset": len(self.data), "byteLength": len(raw)})
        self.data += raw
        acc = {"bufferView": len(self.doc["bufferViews"]) - 1, "componentType": 5126,
               "count": len(values) // width, "type": kind}
        if kind == "SCALAR":
            acc["min"], acc["max"] = [min(values)], [max(values)]
        self.doc["accessors"].append(acc)
        return len(self.doc["accessors"]) - 1

    def mesh(self):
        """A mesh of one point: enough to make a node an object."""
        if "meshes" not in self.doc:
            pos = self.accessor("VEC3", [0, 0, 0])
            self.doc["accessors"][pos].update({"min": [0, 0, 0], "max": [0, 0, 0]})
            self.doc["meshes"] = [{"name": "Point", "primitives": [{"attributes": {"POSITION": pos}, "mode": 0}]}]
        return 0

    def camera(self):
        if "cameras" not in self.doc:
            self.doc["cameras"] = [{"type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.1}}]
        return 0

    def node(self, name, root=True, **fields):
        self.doc["nodes"].append(dict(name=name, **fields))
        index = len(self.doc["nodes"]) - 1
        if root:
            self.doc["scenes"][0]["nodes"].append(index)
        return index

    def animate(self, name, node, path, interpolation, times, values):
        anims = self.doc.setdefault("animations", [])
        anim = next((a for a in anims if a["name"] == name), None)
        if anim is None:
            anim = {"name": name, "channels": [], "samplers": []}
            anims.append(anim)
        kind = "VEC4" if path == "rotation" else "VEC3"
        anim["samplers"].append({"input": self.accessor("SCALAR", times), "interpolation": interpolation,
                                 "output": self.accessor(kind, values)})
        anim["channels"].append({"sampler": len(anim["samplers"]) - 1, "target": {"node": node, "path": path}})

    def write(self, name):
        if self.data:
            self.doc["buffers"] = [{"byteLength": len(self.data),
                                    "uri": "data:application/octet-stream;base64," +
                                           base64.b64encode(self.data).decode()}]
        for key in ("accessors", "bufferViews", "buffers"):
            if not self.doc[key]:
                del self.doc[key]
        with open(os.path.join(HERE, name), "w") as f:
            json.dump(self.doc, f, indent=1)
            f.write("\n")


def about(axis, degrees):
    """A unit quaternion [x, y, z, w] turning by `degrees` about axis x, y or z (glTF axes)."""
    s, c = math.sin(math.radians(degrees) / 2), math.cos(math.radians(degrees) / 2)
    return [s if axis == "x" else 0, s if axis == "y" else 0, s if axis == "z" else 0, c]


# LINEAR: a camera moving, turning and growing over one second, and two
# objects of the same name.
g = Gltf()
cam = g.node("Probe", camera=g.camera())
g.animate("Move", cam, "translation", "LINEAR", [0, 1], [0, 0, 0, 30, 60, -90])
g.animate("Move", cam, "rotation", "LINEAR", [0, 1], about("y", 0) + about("y", 90))
g.animate("Move", cam, "scale", "LINEAR", [0, 1], [1, 1, 1, 2, 4, 1])
g.node("Target", mesh=g.mesh(), translation=[5, 0, -20])
g.node("Target", mesh=g.mesh(), translation=[-5, 0, -20])
g.write("linear.gltf")

# STEP: a camera jumping at 0.5 s and 1 s, and banking at 0.5 s.
g = Gltf()
cam = g.node("Probe", camera=g.camera())
g.animate("Jump", cam, "translation", "STEP", [0, 0.5, 1], [1, 0, 0, 2, 0, 0, 3, 0, 0])
g.animate("Jump", cam, "rotation", "STEP", [0, 0.5], about("z", 0) + about("z", 60))
g.write("step.gltf")

# CUBICSPLINE: keys at 0 s and 1 s, each [in-tangent, value, out-tangent].
# The first key's in-tangent and the last's out-tangent lie outside the
# curve: 99s show if they were used.
g = Gltf()
cam = g.node("Probe", camera=g.camera())
g.animate("Curve", cam, "translation", "CUBICSPLINE", [0, 1],
          [99, 99, 99, 0, 0, 0, 30, 0, 0,
           0, 0, 0, 10, 0, 0, 99, 99, 99])
g.animate("Curve", cam, "rotation", "CUBICSPLINE", [0, 1],
          [9, 9, 9, 9] + about("z", 0) + [0, 0, 0, 0] +
          [0, 0, 0, 0] + about("z", 90) + [9, 9, 9, 9])
g.write("cubicspline.gltf")

# A node matrix: T(1, 2, 3) x Rz(90) x S(2, 3, 4), column by column; a
# camera below it placed by translation, and a node with nothing below it,
# which the import leaves out. The rig is listed after its child.
g = Gltf()
lens = g.node("Lens", root=False, camera=g.camera(), translation=[1, 0, 0])
g.node("Rig", children=[lens], matrix=[0, 2, 0, 0,
                                       -3, 0, 0, 0,
                                       0, 0, 4, 0,
                                       1, 2, 3, 1])
g.node("Unused", translation=[7, 7, 7])
g.write("matrix.gltf")
