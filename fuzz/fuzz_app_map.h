// Shared by the fuzz targets that take a hostile map and map edit through
// the program's own flows (fuzz_overview, fuzz_raycast): the map opened and
// its edit applied as the program does it. The input's layout and the
// per-input reset are fuzz_map_input.h's.
#pragma once

#include <string>
#include <utility>

#include "app/app.h"
#include "app/edit_flows.h"
#include "app/map_open_flow.h"
#include "edit/map_edit_file.h"
#include "fuzz_map_input.h"

namespace fuzz {

// Opens the input's world in `app` and, when its .kst text reads, lays the
// edit over it. False when the map does not open.
inline bool open_app_map(App& app, const MapInput& input) {
    if (!open_map_bytes(app, input.world, "worlds/fuzz.dat")) return false;
    MapEdit doc;
    std::string error;
    if (read_map_edit(input.kst, doc, error)) {
        adopt_opened_edit(app.edit, std::move(doc), "fuzz.kst");
        app_apply_edits(app);
    }
    return true;
}

}  // namespace fuzz
