// Reads arbitrary bytes as a map-edit file. Whatever reads must write back
// into a file that reads again, with the same edit count and assets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "edit/map_edit_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MapEdit doc;
    std::string error;
    if (!read_map_edit(text, doc, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    const std::string written = write_map_edit(doc, kMapEditApp);
    MapEdit again;
    if (!read_map_edit(written, again, error)) std::abort();
    if (edit_count(again.edits) != edit_count(doc.edits) || !(again.assets == doc.assets)) std::abort();
    return 0;
}
