// Export entry and gathering.
//
// [SECTION] Textures
// [SECTION] Map geometry and props
// [SECTION] The export entry

#include "export/export_map.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "base/log.h"
#include "export/gltf_writer.h"
#include "export/obj_writer.h"
#include "library/asset_library.h"

namespace {

// Triangles whose doubled area squared falls below this are lines or points
// (hidden pieces collapse to one point) and are not exported.
constexpr float kDegenerateArea2 = 1e-10f;

// The file name without folders, cut at its first '.'.
std::string texture_display_name(const std::string& path) {
    // Cuts at the first dot, not the last: a path ending in "brick.01.tga" gives "brick", a name
    // without a dot is kept whole, and a name starting with '.' becomes empty.
    std::string name = file_name(path);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// Reads every fourth byte from index 3 on, which is the alpha of each pixel in a four-byte RGBA
// layout; an empty picture returns false.
bool any_alpha_below_128(const Image& image) {
    for (size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] < 128) return true;
    return false;
}

// Negative indices and indices at or past the end of the material list are both invalid; callers
// check this before they index scene.materials.
bool material_valid(const MapScene& scene, int32_t material) {
    return material >= 0 && static_cast<size_t>(material) < scene.materials.size();
}

}  // namespace

// The inputs are held by reference, so the map, edit set and loader must outlive the gathering.
// Each swap's from-name is normalised once, in list order, so swap_from[i] belongs to
// edits.textures[i].
ExportGathering::ExportGathering(const OpenMap& m, const EditSet& e, const ExportTextureLoader& loader)
    : map(m), edits(e), load_texture(loader) {
    swap_from.reserve(edits.textures.size());
    for (const TextureSwap& swap : edits.textures) swap_from.push_back(normalise_path(swap.from));
}

// ---------------------------------------------------------------------------
// [SECTION] Textures
// ---------------------------------------------------------------------------

int32_t resolve_export_texture(ExportGathering& g, int32_t material) {
    // The cache is keyed by the raw material number, so every range of one material shares one
    // texture, while each distinct invalid number (say -1 and -7) gets its own "untextured" entry.
    auto seen = g.texture_of_material.find(material);
    if (seen != g.texture_of_material.end()) return seen->second;

    ExportTexture texture;
    if (!material_valid(g.map.scene, material)) {
        texture.name = "untextured";
    } else {
        const std::string& path = g.map.scene.materials[static_cast<size_t>(material)].texture_name;
        texture.name = texture_display_name(path);
        // Swaps are applied in list order, each to the result of the ones
        // before, so a chain of swaps ends at its last picture.
        std::string wanted = path;
        // Worked example: swaps A to B, then B to C, turn A into C, because the second swap sees
        // B. Listed as B to C, then A to B, they stop at B. The current name is normalised again
        // on each step.
        for (size_t i = 0; i < g.edits.textures.size(); ++i)
            if (g.swap_from[i] == normalise_path(wanted)) wanted = g.edits.textures[i].to;
        Image image;
        // A missing loader, a failed load or a zero width leaves the default empty picture, but
        // the texture is still added so the material keeps an index. Alpha is scanned before the
        // picture is moved away.
        if (g.load_texture && g.load_texture(wanted, image) && image.width > 0) {
            texture.alpha_masked = any_alpha_below_128(image);
            texture.image = std::move(image);
        }
    }
    g.model.textures.push_back(std::move(texture));
    const auto index = static_cast<int32_t>(g.model.textures.size() - 1);
    // Caching the new index makes every later range of this material return at the lookup above.
    g.texture_of_material.emplace(material, index);
    return index;
}

// ---------------------------------------------------------------------------
// [SECTION] Map geometry and props
// ---------------------------------------------------------------------------

namespace {

void gather_map_ranges(ExportGathering& g) {
    const MapScene& scene = g.map.scene;
    // These are the edited vertices; range.first_vertex indexes into this list.
    const std::vector<SceneVertex>& corners = shown_vertices(g.map.scene, g.map.lists);
    std::vector<int32_t> mesh_of_texture;  // per texture index: its map mesh, or -1

    // Normalised material names, made on first need.
    std::vector<std::string> material_key(scene.materials.size());
    // One flag per material, so each name is normalised at most once, and only when a blank
    // material has to be checked against the swaps.
    std::vector<uint8_t> material_key_made(scene.materials.size(), 0);
    // True when a valid material's own texture path equals any swap's from-name. It compares the
    // material's path, not the result of earlier swaps. An empty swap list answers false without
    // normalising anything.
    auto swap_applies = [&](int32_t material) {
        if (!material_valid(scene, material) || g.swap_from.empty()) return false;
        const auto m = static_cast<size_t>(material);
        if (!material_key_made[m]) {
            material_key[m] = normalise_path(scene.materials[m].texture_name);
            material_key_made[m] = 1;
        }
        for (const std::string& from : g.swap_from)
            if (from == material_key[m]) return true;
        return false;
    };

    // First the mesh of every range and the corners each mesh will take, so
    // each mesh's lists are reserved once: many ranges share a texture, and
    // growing a list to just fit each range in turn would copy it again for
    // every range (hundreds of times for a large map).
    std::vector<int32_t> mesh_of_range(scene.ranges.size(), -1);
    std::vector<size_t> corners_of_mesh;
    // The first pass applies the skip rules: sky, world models while they are off, empty ranges,
    // and blank textures that no swap replaces. A skipped range keeps -1 in mesh_of_range, and the
    // second pass passes over it.
    for (size_t r = 0; r < scene.ranges.size(); ++r) {
        const DrawRange& range = scene.ranges[r];
        if (range.sky) continue;
        if (range.world_model && !scene.options.world_models) continue;
        if (range.vertex_count == 0) continue;
        if (material_valid(scene, range.material) && scene.materials[static_cast<size_t>(range.material)].blank &&
            !swap_applies(range.material))
            continue;

        // Resolving here adds textures in the order ranges first use them. A texture stays in the
        // model even if every triangle of its mesh later proves degenerate.
        const int32_t texture = resolve_export_texture(g, range.material);
        if (mesh_of_texture.size() <= static_cast<size_t>(texture)) mesh_of_texture.resize(texture + 1, -1);
        if (mesh_of_texture[static_cast<size_t>(texture)] < 0) {
            ExportMesh mesh;
            mesh.name = g.model.textures[static_cast<size_t>(texture)].name;
            mesh.texture = texture;
            g.model.meshes.push_back(std::move(mesh));
            mesh_of_texture[static_cast<size_t>(texture)] = static_cast<int32_t>(g.model.meshes.size() - 1);
            // Map meshes come first in g.model.meshes, so corners_of_mesh grows in step with them
            // and shares their indices; gathering props before this would break that.
            corners_of_mesh.push_back(0);
        }
        mesh_of_range[r] = mesh_of_texture[static_cast<size_t>(texture)];
        const size_t first = range.first_vertex;
        const size_t available = first < corners.size() ? corners.size() - first : 0;
        // This is an upper bound: it counts corners before the cut to whole triangles and before
        // degenerate triangles are dropped.
        corners_of_mesh[static_cast<size_t>(mesh_of_range[r])] += std::min<size_t>(range.vertex_count, available);
    }
    for (size_t m = 0; m < corners_of_mesh.size(); ++m) {
        ExportMesh& mesh = g.model.meshes[m];
        const size_t n = corners_of_mesh[m];
        mesh.positions.reserve(n * 3);
        mesh.uvs.reserve(n * 2);
        mesh.indices.reserve(n);
        if (g.keep_lighting) {
            mesh.lightmap_uvs.reserve(n * 2);
            // One lightmap entry per triangle, so a third of the corners.
            mesh.lightmap_of_triangle.reserve(n / 3);
        }
    }

    for (size_t r = 0; r < scene.ranges.size(); ++r) {
        if (mesh_of_range[r] < 0) continue;
        const DrawRange& range = scene.ranges[r];
        ExportMesh& mesh = g.model.meshes[static_cast<size_t>(mesh_of_range[r])];

        // The edited vertices mirror the scene's vertices one for one; a range
        // reaching past them (a scene and lists out of step) is cut short
        // rather than read out of bounds.
        const int32_t lightmap =
            range.lightmap >= 0 && static_cast<size_t>(range.lightmap) < scene.lightmaps.size() ? range.lightmap : -1;
        const size_t first = range.first_vertex;
        const size_t available = first < corners.size() ? corners.size() - first : 0;
        // Rounded down to whole triangles: a range of 10 corners with only 8 available reads 6
        // corners, which is two triangles.
        const size_t count = std::min<size_t>(range.vertex_count, available) / 3 * 3;
        for (size_t v = first; v < first + count; v += 3) {
            const SceneVertex& c0 = corners[v];
            const SceneVertex& c1 = corners[v + 1];
            const SceneVertex& c2 = corners[v + 2];
            // The cross product's length is twice the triangle's area, so the test compares that
            // doubled area, squared. Legs of 0.001 at a right angle give 1e-6, squared 1e-12,
            // which is below the threshold, so the triangle is skipped.
            const Vec3 n = cross(c2.position - c0.position, c1.position - c0.position);
            if (dot(n, n) < kDegenerateArea2) continue;
            for (const SceneVertex* c : {&c0, &c1, &c2}) {
                mesh.positions.insert(mesh.positions.end(), {c->position.x, c->position.y, c->position.z});
                mesh.uvs.insert(mesh.uvs.end(), {c->u, c->v});
                // Each kept corner gets its own index, equal to its position number, so indices
                // run 0, 1, 2, ... and no corner is shared between triangles.
                mesh.indices.push_back(static_cast<uint32_t>(mesh.indices.size()));
                if (g.keep_lighting) mesh.lightmap_uvs.insert(mesh.lightmap_uvs.end(), {c->lu, c->lv});
            }
            // Pushed once per kept triangle, so it stays aligned with the index count divided by
            // three. An out-of-range scene lightmap was already turned into -1 above.
            if (g.keep_lighting) mesh.lightmap_of_triangle.push_back(lightmap);
        }
    }

    // Drops meshes whose triangles were all degenerate. Nothing outside this function holds a mesh
    // index yet, and the textures of dropped meshes stay in model.textures.
    std::erase_if(g.model.meshes, [](const ExportMesh& m) { return m.indices.empty(); });
}

void gather_props(ExportGathering& g, const ExportPropLookup& prop_model) {
    // An empty lookup exports no props.
    if (!prop_model) return;
    for (const Prop& prop : g.edits.props) {
        const LoadedModel* model = prop_model(prop);
        if (!model || !model->ok) continue;
        const float* m = prop.matrix.m;
        for (size_t j = 0; j < model->meshes.size(); ++j) {
            const ModelMesh& source = model->meshes[j];

            ExportTexture texture;
            // Each prop mesh gets a texture of its own, named after the prop and the mesh's
            // position in the model, even when several props use the same picture. The picture is
            // copied, and alpha_masked stays false.
            texture.name = prop.name + "_" + std::to_string(j);
            if (source.texture >= 0 && static_cast<size_t>(source.texture) < model->textures.size())
                texture.image = model->textures[static_cast<size_t>(source.texture)];
            g.model.textures.push_back(std::move(texture));

            ExportMesh mesh;
            mesh.name = prop.name + "_" + source.name;
            mesh.texture = static_cast<int32_t>(g.model.textures.size() - 1);
            // Truncated to whole triples. Each point is multiplied by the matrix read column by
            // column, with m[12], m[13] and m[14] added as the translation.
            mesh.positions.resize(source.positions.size() / 3 * 3);
            for (size_t i = 0; i + 2 < source.positions.size(); i += 3) {
                const float x = source.positions[i], y = source.positions[i + 1], z = source.positions[i + 2];
                mesh.positions[i] = x * m[0] + y * m[4] + z * m[8] + m[12];
                mesh.positions[i + 1] = x * m[1] + y * m[5] + z * m[9] + m[13];
                mesh.positions[i + 2] = x * m[2] + y * m[6] + z * m[10] + m[14];
            }
            // UVs and indices are copied unchanged, so they still index the same positions; props
            // carry no lightmap data.
            mesh.uvs = source.uvs;
            mesh.indices = source.indices;
            g.model.meshes.push_back(std::move(mesh));
        }
    }
}

}  // namespace

ExportPropLookup export_props_from_cache(EditContext& ctx) {
    // Captures ctx by reference. An entry that is missing or not loaded gives nullptr, which
    // gather_props skips.
    return [&ctx](const Prop& prop) -> const LoadedModel* {
        const PropModel* entry = prop_model(ctx, prop.model, prop.skin);
        return entry && entry->loaded ? entry->meshes.get() : nullptr;
    };
}

ExportModel gather_export_model(const OpenMap& map, const EditSet& edits, const ExportTextureLoader& load_texture,
                                const ExportPropLookup& prop_model, bool keep_lighting) {
    ExportGathering g(map, edits, load_texture);
    g.keep_lighting = keep_lighting;
    // Map ranges must come before props, because gather_map_ranges relies on the mesh list
    // starting empty.
    gather_map_ranges(g);
    gather_props(g, prop_model);
    return std::move(g.model);
}

// ---------------------------------------------------------------------------
// [SECTION] The export entry
// ---------------------------------------------------------------------------

bool export_is_glb(const std::string& path) {
    // The extension of the file name: from its last '.', when that dot is
    // not the name's first byte (".glb" alone is a hidden file's name).
    const std::string name = file_name(path);
    // The extension starts at the last dot: "Town.GLB" gives ".GLB", which is lower-cased to
    // ".glb" and accepted; "scene.glb.obj" gives ".obj"; a name of ".glb" alone has its dot at 0
    // and is refused.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot);
    // Lower-cases ASCII letters only.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".glb";
}

std::string export_success_message(const std::string& path, const ExportModel& model) {
    // Triangles are counted over every mesh, props included; "materials" is the number of
    // textures.
    return "Exported " + file_name(path) + ": " + std::to_string(export_triangle_count(model)) + " triangles, " +
           std::to_string(model.textures.size()) + " materials";
}

bool export_map(const OpenMap& map, const EditSet& edits, const ExportServices& services, const std::string& path,
                const ExportLightingOptions& lighting) {
    if (!map.open || !map.scene.ready) {
        report(log_warning, "Open a map first.");
        return false;
    }
    if (path.empty()) return false;

    // Called until the streamer reports nothing left, and the huge budget normally finishes in one
    // call. An empty streamer is skipped.
    if (services.stream_textures)
        while (services.stream_textures(kExportStreamBudgetMs)) {
        }

    const bool glb = export_is_glb(path);
    ExportLightingOptions light = lighting;
    // Overbright always follows the map's view options, whatever the caller passed.
    light.overbright = map.scene.options.overbright;
    // Only uv2 needs a second UV set. Baked lighting still works for OBJ because it changes the
    // textures themselves.
    if (!glb && light.mode == ExportLightingMode::uv2) {
        log_message(log_warning,
                    "OBJ has one set of texture coordinates: %s is exported without lighting (choose \"baked into "
                    "textures\" to keep it)",
                    file_name(path).c_str());
        light.mode = ExportLightingMode::none;
    }
    // Lighting data is gathered only when a lighting mode is still set after the OBJ check.
    ExportModel model = gather_export_model(map, edits, services.load_texture, services.prop_model,
                                            light.mode != ExportLightingMode::none);
    if (light.mode != ExportLightingMode::none) {
        // Runs after gathering and before writing, so the writers see the lit textures or the
        // second UV sets.
        const ExportLightingSummary summary = apply_export_lighting(model, map.scene.lightmaps, light);
        log_message(log_info, "%s", summary.text.c_str());
    }

    std::string error;
    // The extension alone picks the writer; both writers get the same scale, 0.01, from game units
    // to metres.
    const bool ok = glb ? write_glb(model, path, kExportScale, error)
                                        : write_obj(model, path, kExportScale, error);
    if (ok)
        report(log_success, export_success_message(path, model));
    else
        report(log_error, "Export failed: " + error);
    return ok;
}
