"""Makes the Blender fixtures of the import tests: a banking camera with three
targets and a light, exported by Blender's own glTF exporter in its three
forms. Run it with Debian's Blender 3.4 (and python3-numpy, which the
exporter needs):

    blender --background --factory-startup --python-exit-code 1 \\
        --python tests/data/import/blender/make_blender_fixtures.py

(--python-exit-code 1: Blender exits with 1 when this script fails; without
it, with 0.)

It writes, beside itself (or into the folder given after --, as in
`... make_blender_fixtures.py -- out/`): shot.glb, shot.gltf with shot.bin,
and shot_embedded.gltf. The tests use the committed files; this script is
how they were made.

The shot, in Blender's axes (Z up, Y ahead), at 30 frames per second over
frames 0 to 60:
  Cockpit  a camera looking along +Y from (0, 0.5, 100) to (0, 60.5, 100),
           rolled to its right from 10.25 to 40.25 degrees (its Euler Y, order ZXY),
           both linear
  Target1  a cube at (25, 300, 95)
  Target2  a cube at (-45, 150, 100)
  Target3  a cube from (5.5, 250, 105) to (65.5, 250, 105), linear
  Sun      a sun lamp
Positions stay off multiples of 10 and angles off round values (sin 30 is
exactly 1/2), so that the HUD's integer rounding of them does not depend on
the last bits of single precision.
"""
import math
import os
import sys

import bpy

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[sys.argv.index("--") + 1] if "--" in sys.argv[:-1] else HERE


def linear(obj):
    for curve in obj.animation_data.action.fcurves:
        for key in curve.keyframe_points:
            key.interpolation = 'LINEAR'


def cube(name, location):
    mesh = bpy.data.meshes.new(name + "Mesh")
    mesh.from_pydata([(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1),
                      (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)], [],
                     [(0, 1, 2, 3), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)])
    obj = bpy.data.objects.new(name, mesh)
    obj.location = location
    bpy.context.scene.collection.objects.link(obj)
    return obj


bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.fps = 30
scene.frame_start = 0
scene.frame_end = 60

camera = bpy.data.objects.new("Cockpit", bpy.data.cameras.new("CockpitLens"))
scene.collection.objects.link(camera)
camera.rotation_mode = 'ZXY'
for frame, y, roll in ((0, 0.5, 10.25), (60, 60.5, 40.25)):
    camera.location = (0, y, 100)
    camera.rotation_euler = (math.radians(90), math.radians(roll), 0)
    camera.keyframe_insert("location", frame=frame)
    camera.keyframe_insert("rotation_euler", frame=frame)
linear(camera)

cube("Target1", (25, 300, 95))
cube("Target2", (-45, 150, 100))
moving = cube("Target3", (5.5, 250, 105))
moving.keyframe_insert("location", frame=0)
moving.location = (65.5, 250, 105)
moving.keyframe_insert("location", frame=60)
linear(moving)

sun = bpy.data.objects.new("Sun", bpy.data.lights.new("SunLamp", type='SUN'))
sun.location = (0, 0, 500)
scene.collection.objects.link(sun)

for name, form in (("shot.glb", 'GLB'), ("shot.gltf", 'GLTF_SEPARATE'), ("shot_embedded.gltf", 'GLTF_EMBEDDED')):
    bpy.ops.export_scene.gltf(filepath=os.path.join(OUT, name), export_format=form, export_cameras=True,
                              export_lights=True, export_yup=True, export_animations=True, export_apply=False)
