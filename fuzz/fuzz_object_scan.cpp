// Scans arbitrary bytes for map objects and touches every result.
#include <cstddef>
#include <cstdint>

#include "formats/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t total = 0;
    for (const MapObject& o : scan_world_objects(data, size)) total += o.name.size() + o.base_name.size() + o.index;
    volatile size_t touched = total;
    (void)touched;
    return 0;
}
