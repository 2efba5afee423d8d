// Fuzz target: a hostile map and map edit through the overview pictures, on
// the null device. The input is laid out as fuzz_map_open's (a 4-byte
// little-endian length L, L bytes of world file, then the .kst text). The
// map is opened and the edit applied as the program does it; then the floors
// are found and pictures rendered small in both styles: the whole map under
// its default band, the first floors' bands, and a band cut through the
// middle of the map, with tiles forced smaller than the picture so the
// tiling runs too. Nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/edit_flows.h"
#include "app/map_open_flow.h"
#include "app/stage_access.h"
#include "base/log.h"
#include "edit/map_edit_file.h"
#include "platform/gpu.h"
#include "platform/system.h"
#include "scene/map_open.h"
#include "scene/overview.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gpu_init_null();
    set_batch_run(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t world_size = 0;
    std::memcpy(&world_size, data, 4);
    if (world_size > size - 4) return 0;
    const uint8_t* world = data + 4;
    const std::string_view kst(reinterpret_cast<const char*>(world + world_size), size - 4 - world_size);

    App app;
    clear_log();
    clear_issues();
    struct Reset {
        ~Reset() {
            clear_log();
            clear_issues();
            gpu_null_clear_calls();
        }
    } reset;
    if (!open_map_bytes(app, std::vector<uint8_t>(world, world + world_size), "worlds/fuzz.dat")) return 0;
    MapEdit doc;
    std::string error;
    if (read_map_edit(kst, doc, error)) {
        adopt_opened_edit(app.edit, std::move(doc), "fuzz.kst");
        app_apply_edits(app);
    }
    MapView view = app_map_view(app);
    view.slice = HeightSlice{};
    const std::vector<FloorLevel> floors = find_floors(view);
    for (std::size_t i = 1; i < floors.size(); ++i)
        if (!(floors[i - 1].height < floors[i].height)) __builtin_trap();  // lowest first

    const MapScene& scene = app.map.scene;
    std::vector<HeightSlice> slices = {default_overview_slice(view, floors)};
    for (std::size_t i = 0; i < floors.size() && i < 2; ++i)
        slices.push_back(HeightSlice{true, floors[i].band_min, floors[i].band_max});
    const float middle = 0.5f * (scene.bounds_min.y + scene.bounds_max.y);
    slices.push_back(HeightSlice{true, middle - 64.0f, middle + 64.0f});

    OverviewRequest rq;
    rq.size = 48;
    rq.max_tile = 32;  // two tiles across the longer side
    bool textured = true;
    for (const HeightSlice& slice : slices) {
        rq.slice = slice;
        rq.style = textured ? OverviewStyle::textured : OverviewStyle::plan;
        textured = !textured;
        Image picture;
        OverviewResult result;
        std::string render_error;
        if (render_overview_picture(view, true, rq, picture, result, render_error)) {
            if (picture.width != result.transform.width || picture.height != result.transform.height) __builtin_trap();
            if (picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4) __builtin_trap();
        } else if (render_error.empty()) {
            __builtin_trap();  // a failure always says why
        }
    }
    close_open_map(app.map);
    return 0;
}
