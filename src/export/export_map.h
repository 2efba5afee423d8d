// Exporting the open map: gathering the edited scene and the placed props
// into an ExportModel, and the entry both formats share.
//
// gather_export_model walks the open map's draw ranges and the edit
// document's props and builds the ExportModel the writers take (glTF binary
// in gltf_writer.h, OBJ + MTL + PNG in obj_writer.h):
//   - map geometry is read from the open map's edited vertices, so moved,
//     turned, scaled and hidden pieces come out as they are shown; sky ranges
//     are left out, world-model ranges too while "Doors, glass and movers" is
//     off, and so are ranges whose texture is blank unless a texture swap
//     replaces it; one mesh per texture, corners not shared, triangles whose
//     corners (nearly) lie on a line dropped;
//   - each material becomes one texture (resolve_export_texture), with the
//     edit document's texture swaps applied;
//   - each placed prop whose model loaded adds one texture and one mesh per
//     model mesh, positions moved into the map by the prop's matrix.
// Positions stay in game units; the writers convert them.
//
// export_map is the export entry: it finishes loading the map's textures,
// gathers, picks the writer by extension (".glb" in any case: glTF binary,
// anything else: OBJ) and reports the outcome through report() (base/log.h).
//
// What the caller provides: the open map (read only here; export_map lets the
// texture streamer fill its material slots), the edit set, and the services
// below as callbacks, so the gathering runs without a window or a device.
// GUI thread only. The returned ExportModel is owned by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "scene/apply_edits.h"
#include "edit/edit_document.h"
#include "export/export_lighting.h"
#include "export/export_model.h"
#include "formats/image.h"
#include "scene/model_loading.h"
#include "scene/open_map.h"

// Loads a texture or picture by name the way load_named_texture does ("asset:"
// names are embedded pictures, anything else a texture of the library). True
// only when a picture with a width above 0 came out.
using ExportTextureLoader = std::function<bool(const std::string& name, Image& out)>;

// The loaded model of a placed prop (the prop model cache, prop_model, keyed
// by the prop's model and skin), or nullptr when there is none. Only its
// meshes and textures are read. A model whose `ok`
// is false is skipped like a missing one. The model must outlive the
// gathering call.
using ExportPropLookup = std::function<const LoadedModel*(const Prop& prop)>;

// The lookup over the prop model cache: prop_model(ctx, prop.model,
// prop.skin), the entry's model when it loaded. `ctx` must outlive the
// returned function.
ExportPropLookup export_props_from_cache(EditContext& ctx);


// Runs the texture streamer once with the given budget in milliseconds;
// returns true while material slots remain.
using ExportTextureStreamer = std::function<bool(double budget_ms)>;

// The budget export_map gives the texture streamer: everything in one call.
constexpr double kExportStreamBudgetMs = 1000000000.0;
// Game units to metres.
constexpr float kExportScale = 0.01f;

// One gathering's state: the inputs and the per-material texture cache.
struct ExportGathering {
    const OpenMap& map;
    const EditSet& edits;
    const ExportTextureLoader& load_texture;
    ExportModel model;
    std::unordered_map<int32_t, int32_t> texture_of_material;  // material -> index in model.textures
    std::vector<std::string> swap_from;                         // normalised from-names of the swaps
    // Keep each map triangle's lightmap and lightmap coordinates in the
    // meshes (ExportMesh::lightmap_of_triangle, lightmap_uvs) for the
    // lighting step.
    bool keep_lighting = false;

    ExportGathering(const OpenMap& m, const EditSet& e, const ExportTextureLoader& loader);
};

// The index in g.model.textures for map material `material`, adding the
// texture on first use:
//   - a negative material (or one past the material list) is "untextured"
//     with no picture;
//   - otherwise the name is the material's file name cut at its first '.';
//     the texture loaded starts as the material's path, and each swap in
//     order whose from-name equals the current path (both normalised as
//     library paths) replaces it with the swap's to-name; alpha_masked is set
//     when any pixel's alpha is below 128; a failed load leaves width 0.
int32_t resolve_export_texture(ExportGathering& g, int32_t material);

// Gathers the open map and its props as described above. `prop_model` may
// be empty (no props are exported). The map's scene must be built (the CPU
// side is all that is read).
// With `keep_lighting` the map meshes also carry their lightmap data for
// apply_export_lighting (export_lighting.h).
ExportModel gather_export_model(const OpenMap& map, const EditSet& edits, const ExportTextureLoader& load_texture,
                                const ExportPropLookup& prop_model, bool keep_lighting = false);

// What export_map uses besides the map and the document.
struct ExportServices {
    ExportTextureLoader load_texture;
    ExportPropLookup prop_model;       // may be empty
    ExportTextureStreamer stream_textures;  // may be empty (nothing left to stream)
};

// The export entry:
//   1. without an open map whose scene is ready: report (warning) "Open a map
//      first." and return false;
//   2. an empty path: return false;
//   3. run the texture streamer with an unbounded budget until nothing is left;
//   4. gather, then lay the map's baked lighting in as `lighting` asks
//      (apply_export_lighting; an OBJ cannot carry a second UV set, so "uv2"
//      on an OBJ path exports without lighting and logs a warning saying so);
//   5. lower-cased extension exactly ".glb": write_glb, else write_obj, both
//      at scale 0.01;
//   6. report (success) "Exported <file name>: <N> triangles, <M> materials",
//      or (error) "Export failed: " + the writer's text.
// Returns whether the file was written.
// `lighting.overbright` is taken from the map's view options.
bool export_map(const OpenMap& map, const EditSet& edits, const ExportServices& services, const std::string& path,
                const ExportLightingOptions& lighting = {});

// The message export_map reports on success, for a path and a gathered model.
std::string export_success_message(const std::string& path, const ExportModel& model);
// True when the path's extension, lower-cased, is exactly ".glb".
bool export_is_glb(const std::string& path);
