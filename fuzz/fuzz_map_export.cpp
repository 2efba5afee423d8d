// Fuzz target: a hostile map and map edit through the exports, in memory.
// The input is laid out as fuzz_map_open's (a 4-byte little-endian length L,
// L bytes of world file, then the .kst text). The map is opened and the edit
// applied as the program does it; then the export model is gathered with
// the map's lighting and laid out both ways the exports offer (glTF
// lightmaps: pages of the scene's lightmaps and a second set of texture
// coordinates; baked: charts packed into atlases and multiplied into the
// textures), each written as a glTF binary, and the lightmapped one as the
// web page. Nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/map_open_flow.h"
#include "fuzz_map_input.h"
#include "base/log.h"
#include "edit/map_edit_file.h"
#include "export/export_lighting.h"
#include "export/export_map.h"
#include "export/gltf_writer.h"
#include "export/web_export.h"
#include "export/web_page.h"
#include "export/web_viewer.h"
#include "library/asset_library.h"
#include "platform/gpu.h"
#include "platform/system.h"
#include "scene/map_open.h"
#include "scene/texture_loading.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_map_target();
    return 0;
}

namespace {

// The page writer is under test, not the viewer bundle: a build without the
// bundle writes the page around a stand-in script.
WebViewer page_viewer() {
    WebViewer viewer = built_in_web_viewer();
    if (viewer.available) return viewer;
    viewer.available = true;
    viewer.script = "void 0;";
    viewer.style = "body{margin:0}";
    viewer.script_hash = "sha256-stand-in";
    viewer.style_hash = "sha256-stand-in";
    viewer.three_version = "0";
    return viewer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MapInput input;
    if (!fuzz::split_map_input(data, size, input)) return 0;
    const std::string_view kst = input.kst;

    static AssetLibrary library;  // empty: only embedded pictures are found
    static const WebViewer viewer = page_viewer();
    App app;
    fuzz::GlobalsReset reset;
    if (!open_map_bytes(app, input.world, "worlds/fuzz.dat")) return 0;
    OpenMap& map = app.map;
    MapEdit doc;
    std::string error;
    if (read_map_edit(kst, doc, error)) app.edit.document = std::move(doc);
    const EditSet& edits = app.edit.document.edits;
    const MapEdit& document = app.edit.document;
    const ExportTextureLoader load = [&](const std::string& name, Image& out) {
        return load_named_texture(library, document.assets, name, out);
    };
    const bool lit = !map.scene.lightmaps.empty();
    for (ExportLightingMode mode : {ExportLightingMode::uv2, ExportLightingMode::baked}) {
        ExportModel model = gather_export_model(map, edits, load, {}, lit);
        ExportLightingOptions options;
        options.mode = mode;
        // Small limits keep one input within the time limit; the packing and
        // the scaling code run the same at any size.
        options.max_texels = 1ull << 20;
        options.page_size = 1024;
        options.texel_scale = 0.5f;
        options.overbright = map.scene.options.overbright;
        (void)apply_export_lighting(model, map.scene.lightmaps, options);
        const std::vector<uint8_t> glb = glb_file_bytes(build_glb(model, kExportScale));
        if (mode == ExportLightingMode::uv2 && !glb.empty()) {
            (void)build_web_page(glb, web_page_content(map, document), viewer);
        }
    }
    close_open_map(map);
    return 0;
}
