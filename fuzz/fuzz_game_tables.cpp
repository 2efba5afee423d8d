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
    // Every model a weapon or character record names is found again by its path.
    size_t found = 0;
    for (const TableRecord& r : records) {
        for (const auto& [field, value] : r.fields) {
            const bool model = (r.kind == "Weapon" || r.kind == "Character") &&
                               (field == "ModelFileName" || field == "PViewModelFileName");
            if (model && !value.empty() && tables.find_entry(value) == nullptr) __builtin_trap();
            found += tables.find_entry(value) != nullptr;
        }
    }
    return found == 12345 ? 1 : 0;
}
