/*
 * Moves a built MapScene onto the GPU and takes it off again. upload_map_scene parses the bytes,
 * builds the scene with world models and lightmaps, and hands it to upload_built_scene. That
 * function makes the vertex buffer and the lightmap textures, and resets the material slots so the
 * texture streamer starts again. release_gpu is the shared teardown: upload_built_scene calls it
 * first, so an earlier buffer is freed before a new one is made, and clear_map_scene calls it
 * before resetting every field except the view options.
 */
#include "scene/map_scene_gpu.h"

#include <string>

#include "formats/world.h"
#include "platform/gpu.h"

namespace {
// Destroys each GPU object the scene holds. The buffer and material texture handles are zeroed,
// while the lightmap and swap lists are emptied. The CPU lists (vertices, lightmap pixels,
// materials) stay as they are.
void release_gpu(MapScene& scene) {
    gpu_destroy_buffer(scene.vertex_buffer);
    scene.vertex_buffer = {};
    for (Material& m : scene.materials) {
        gpu_destroy_texture(m.texture);
        m.texture = {};
    }
    for (GpuTexture& t : scene.lightmap_textures) gpu_destroy_texture(t);
    scene.lightmap_textures.clear();
    for (SwapOverride& o : scene.swap_overrides) gpu_destroy_texture(o.texture);
    scene.swap_overrides.clear();
    scene.ready = false;
}
}  // namespace

void clear_map_scene(MapScene& scene) {
    release_gpu(scene);
    // Saved and restored around the reset because the view switches persist across maps.
    ViewOptions options = scene.options;
    scene = MapScene{};
    scene.options = options;
}

bool upload_built_scene(MapScene& scene) {
    release_gpu(scene);
    if (scene.vertices.empty()) {
        scene.status = "map has no drawable geometry";
        return false;
    }
    GpuBufferDesc desc;
    desc.kind = GpuBufferKind::vertex;
    desc.data = scene.vertices.data();
    desc.size = scene.vertices.size() * sizeof(SceneVertex);
    scene.vertex_buffer = gpu_make_buffer(desc);
    // An id of 0 means the device refused the buffer, and the lightmap textures are then not
    // attempted.
    if (!scene.vertex_buffer.id) {
        scene.status = "out of video memory";
        return false;
    }
    scene.lightmap_textures.assign(scene.lightmaps.size(), GpuTexture{});
    for (size_t i = 0; i < scene.lightmaps.size(); ++i) {
        Lightmap& lightmap = scene.lightmaps[i];
        const size_t need = size_t(lightmap.width) * size_t(lightmap.height) * 4;
        // A lightmap whose pixel count does not equal width*height*4 keeps an empty texture slot
        // instead of failing the upload; for example, a 4x2 lightmap needs 32 bytes.
        if (lightmap.width > 0 && lightmap.height > 0 && lightmap.pixels.size() == need) {
            GpuTextureDesc tex;
            tex.width = lightmap.width;
            tex.height = lightmap.height;
            tex.rgba = lightmap.pixels.data();
            tex.mipmaps = false;
            scene.lightmap_textures[i] = gpu_make_texture(tex);
        }
        // The pixels stay: the exports bake them into their pictures.
    }
    // The texture handles were already destroyed by release_gpu. This resets the streamer's
    // per-material state so that, with next at 0, it begins again from the first material.
    for (Material& m : scene.materials) {
        m.texture = {};
        m.attempted = m.loaded = m.has_alpha = m.blank = false;
        m.status.clear();
        m.label.clear();
    }
    scene.swap_overrides.assign(scene.materials.size(), SwapOverride{});
    scene.next = 0;
    scene.loaded_count = 0;
    scene.ready = true;
    scene.status = std::to_string(scene.triangle_count) + " triangles, " + std::to_string(scene.materials.size()) +
                   " textures, " + std::to_string(scene.lightmaps.size()) + " lightmaps";
    return true;
}

bool upload_map_scene(MapScene& scene, const uint8_t* bytes, size_t size) {
    clear_map_scene(scene);
    World world;
    std::string error;
    if (!read_world(bytes, size, world, &error)) {
        scene.status = "map geometry: " + error;
        return false;
    }
    ViewOptions options = scene.options;
    // threads takes its default of 1, so the build runs on this thread only.
    scene = build_map_scene(world, true, true);
    scene.options = options;
    if (!upload_built_scene(scene)) {
        // Keep the message, drop the rest: a failed open leaves the scene cleared.
        std::string status = scene.status;
        clear_map_scene(scene);
        scene.status = status;
        return false;
    }
    return true;
}
