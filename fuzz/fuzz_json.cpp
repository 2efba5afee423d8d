// Reads arbitrary bytes as JSON; whatever reads must write in both layouts
// and read back to the same compact text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "edit/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JsonValue v;
    std::string error;
    if (!parse_json(reinterpret_cast<const char*>(data), size, v, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::string compact = to_json_text(v, -1);
    std::string indented = to_json_text(v, 2);
    JsonValue a, b;
    if (!parse_json(compact, a) || !parse_json(indented, b)) std::abort();
    if (to_json_text(a, -1) != compact || to_json_text(b, -1) != compact) std::abort();
    return 0;
}
