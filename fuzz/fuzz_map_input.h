// Shared by the fuzz targets that open a whole map as the program does
// (fuzz_map_open, fuzz_map_export, fuzz_overview, fuzz_raycast): their
// input's layout, the set-up of the process and the global records cleared
// around each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "platform/gpu.h"
#include "platform/system.h"

namespace fuzz {

// The null GPU device and a batch run (no dialogs), once per process.
inline void init_map_target() {
    gpu_init_null();
    set_batch_run(true);
}

// The input: a 4-byte little-endian length L, L bytes of world file, then
// the rest as the .kst text. False (the input is skipped) when it is too
// short for its length.
struct MapInput {
    std::vector<uint8_t> world;
    std::string_view kst;
};
inline bool split_map_input(const uint8_t* data, size_t size, MapInput& out) {
    if (size < 4) return false;
    uint32_t world_size = 0;
    std::memcpy(&world_size, data, 4);
    if (world_size > size - 4) return false;
    const uint8_t* world = data + 4;
    out.world.assign(world, world + world_size);
    out.kst = std::string_view(reinterpret_cast<const char*>(world + world_size), size - 4 - world_size);
    return true;
}

// The log, the Issues list and the null device's call record are global;
// each input starts and ends with them empty, so memory stays flat.
struct GlobalsReset {
    GlobalsReset() {
        clear_log();
        clear_issues();
    }
    ~GlobalsReset() {
        clear_log();
        clear_issues();
        gpu_null_clear_calls();
    }
    GlobalsReset(const GlobalsReset&) = delete;
    GlobalsReset& operator=(const GlobalsReset&) = delete;
};

}  // namespace fuzz
