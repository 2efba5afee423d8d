// Fuzz target: a whole map open as the program does it, then a map-edit file
// laid over it. The input is a 4-byte little-endian length L, L bytes of
// world file, then the rest as the .kst text. The world goes through
// open_map_bytes (scene build, upload to the null device, piece lists, object
// scan); a .kst that reads is adopted and applied: piece, object and marker
// edits, texture swaps to embedded pictures and props of embedded OBJ models,
// then every edited piece is refreshed as a drag would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/map_open_flow.h"
#include "fuzz_map_input.h"
#include "base/log.h"
#include "base/settings.h"
#include "scene/apply_edits.h"
#include "edit/map_edit_file.h"
#include "library/asset_library.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "scene/model_loading.h"
#include "scene/texture_loading.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_map_target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MapInput input;
    if (!fuzz::split_map_input(data, size, input)) return 0;
    const std::string_view kst = input.kst;

    static AssetLibrary library;  // empty: only embedded assets are found
    App app;  // opened as the program opens a map: the edit state is reset for it
    OpenMap& map = app.map;
    EditState& edit = app.edit;
    fuzz::GlobalsReset reset;
    if (!open_map_bytes(app, input.world, "worlds/fuzz.dat")) {
        if (map.open || map.scene.status.empty()) __builtin_trap();
        return 0;
    }
    if (map.lists.piece_of_triangle.size() * 3 != map.scene.vertices.size()) __builtin_trap();
    for (size_t p = 0; p < map.lists.pieces.size() && p < 64; ++p) (void)piece_texture_indices(map, p);

    MapEdit doc;
    std::string error;
    if (read_map_edit(kst, doc, error)) {
        adopt_opened_edit(edit, std::move(doc), "fuzz.kst");
        PropModelCache cache;
        KeptPieceMap kept;
        int32_t kind = 0, index = -1;
        EditContext ctx;
        ctx.map = &map;
        ctx.edit = &edit;
        ctx.cache = &cache;
        ctx.selection_kind = &kind;
        ctx.selection_index = &index;
        ctx.load_texture = [&](const std::string& name, Image& out) {
            return load_named_texture(library, edit.document.assets, name, out);
        };
        ctx.load_model = prop_model_loader(ModelSources{&library, &edit.document.assets, &kept});
        apply_edits(ctx);
        for (const auto& [number, piece] : edit.document.edits.pieces) refresh_piece(ctx, number);
        clear_prop_models(cache);
    }
    close_open_map(map);
    return 0;
}
