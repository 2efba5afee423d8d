# Renders an exported map (.glb) in Blender, headless, from where Kestrome's
# stage first looks at a map, for a manual comparison of the baked lighting:
#
#   blender -b --factory-startup -P tools/blender_render_glb.py -- in.glb out.png [width height]
#
# Every material's base colour is shown as it is (an emission shader, the
# "Standard" view transform), so what comes out is the exported pictures
# themselves: with "--export-lighting baked" the lamp's glow and the crates'
# shadows are in them. Cycles on the CPU, a few samples.
import math
import sys

import bpy
from mathutils import Vector

args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
if len(args) < 2:
    sys.exit("usage: blender -b -P blender_render_glb.py -- in.glb out.png [width height]")
source, target = args[0], args[1]
width = int(args[2]) if len(args) > 2 else 960
height = int(args[3]) if len(args) > 3 else 540

# Debian's Blender 3.4 glTF importer still names numpy.bool, which newer
# numpy releases dropped; give it the builtin it stood for.
import numpy

if not hasattr(numpy, "bool") or numpy.bool is not bool:
    try:
        numpy.bool = bool
    except Exception:
        pass

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=source)

# Base colour straight to the picture.
for material in bpy.data.materials:
    if not material.use_nodes:
        continue
    nodes, links = material.node_tree.nodes, material.node_tree.links
    output = next((n for n in nodes if n.type == "OUTPUT_MATERIAL"), None)
    bsdf = next((n for n in nodes if n.type == "BSDF_PRINCIPLED"), None)
    if output is None or bsdf is None:
        continue
    emission = nodes.new("ShaderNodeEmission")
    base = bsdf.inputs["Base Color"]
    surface = emission.outputs["Emission"]
    if base.is_linked:
        picture = base.links[0].from_node
        links.new(base.links[0].from_socket, emission.inputs["Color"])
        # Cut-out texels (alpha below 0.5, as the material's mask says) stay see-through.
        if material.blend_method == "CLIP" and "Alpha" in picture.outputs:
            cutoff = nodes.new("ShaderNodeMath")
            cutoff.operation = "GREATER_THAN"
            cutoff.inputs[1].default_value = 0.5
            links.new(picture.outputs["Alpha"], cutoff.inputs[0])
            mix = nodes.new("ShaderNodeMixShader")
            links.new(cutoff.outputs[0], mix.inputs["Fac"])
            links.new(nodes.new("ShaderNodeBsdfTransparent").outputs["BSDF"], mix.inputs[1])
            links.new(surface, mix.inputs[2])
            surface = mix.outputs["Shader"]
    else:
        emission.inputs["Color"].default_value = base.default_value
    links.new(surface, output.inputs["Surface"])

# The map's bounds, and the stage's first view of them: from above the
# near side, looking along the map's depth and 0.63 rad down.
lo = Vector((1e30, 1e30, 1e30))
hi = Vector((-1e30, -1e30, -1e30))
for obj in bpy.context.scene.objects:
    if obj.type != "MESH":
        continue
    for corner in obj.bound_box:
        p = obj.matrix_world @ Vector(corner)
        lo = Vector(map(min, lo, p))
        hi = Vector(map(max, hi, p))
centre = (lo + hi) * 0.5
h = (hi - lo).length * 0.5
# Blender is Z up; the map's depth (game Z) is Blender's Y.
position = centre + Vector((0.0, -0.75 * h, 0.55 * h))
pitch = -0.63
forward = Vector((0.0, math.cos(pitch), math.sin(pitch)))

camera_data = bpy.data.cameras.new("stage")
camera_data.sensor_fit = "VERTICAL"
camera_data.angle = 1.22
camera_data.clip_start = 0.04
camera_data.clip_end = 1200.0
camera = bpy.data.objects.new("stage", camera_data)
camera.location = position
camera.rotation_euler = forward.to_track_quat("-Z", "Y").to_euler()
bpy.context.scene.collection.objects.link(camera)

scene = bpy.context.scene
scene.camera = camera
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 16
scene.cycles.use_denoising = False
scene.render.resolution_x = width
scene.render.resolution_y = height
scene.render.resolution_percentage = 100
scene.view_settings.view_transform = "Standard"
world = bpy.data.worlds.new("black")
world.color = (0.04, 0.04, 0.047)
scene.world = world
scene.render.filepath = target
bpy.ops.render.render(write_still=True)
