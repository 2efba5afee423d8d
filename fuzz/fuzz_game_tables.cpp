// Fuzz target: the game's weapon and character tables as stored in RB001.REZ:
// decoding, parsing the nested lists, merging, and the lookups the skin rules
// make with what was merged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/game_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string text = decode_table(bytes);
    if (text.size() > size) __builtin_trap();
    const std::vector<TableRecord> records = parse_tables(text);
    GameTables tables;
    merge_records(records, tables);
    // The model each weapon or character record names (its last
    // ModelFileName and PViewModelFileName) is found again by that path.
    size_t found = 0;
    for (const TableRecord& r : records) {
        std::string model, pview;
        for (const auto& [field, value] : r.fields) {
            if (field == "ModelFileName") model = value;
            if (field == "PViewModelFileName") pview = value;
            found += tables.find_entry(value) != nullptr;
        }
        if (r.kind != "Weapon" && r.kind != "Character") continue;
        if ((!model.empty() && !tables.find_entry(model)) || (!pview.empty() && !tables.find_entry(pview)))
            __builtin_trap();
    }
    return found == 12345 ? 1 : 0;
}
