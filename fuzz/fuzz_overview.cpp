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
#include <string>

#include "app/stage_access.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "scene/overview.h"

#include "fuzz_app_map.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_map_target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MapInput input;
    if (!fuzz::split_map_input(data, size, input)) return 0;
    App app;
    fuzz::GlobalsReset reset;
    if (!fuzz::open_app_map(app, input)) return 0;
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
