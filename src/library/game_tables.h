// The game's weapon and character tables (BF004 and BF005 in RB001.REZ).
//
// The tables name each weapon and character model and list the skin
// textures the game puts on it. `read_game_tables` finds the table entries in
// the archives, `decode_table` turns stored bytes into table text,
// `parse_tables` reads the text's nested lists, and `merge_records` keeps, per
// model key, the first name and the first skin list a record gives it.
//
// Table decoding: plain-text tables pass through; tables the game stores
// scrambled are not understood by this program and yield no text, so nothing
// is merged from them (see docs/library.md).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/rez.h"

struct TableEntry {
    std::string name;                // the record's "WeaponName" (may be empty)
    std::vector<std::string> skins;  // texture paths as written, in skin-number order
};

struct TableRecord {
    std::string kind;                                         // node name, e.g. "Weapon"
    std::vector<std::pair<std::string, std::string>> fields;  // (field, value) in text order
};

struct GameTables {
    std::unordered_map<std::string, TableEntry> entries;  // by model key

    // The entry for a model path (any form: models\weapons\AK47.LTB,
    // /models/weapons/ak47.ltb), or nullptr.
    const TableEntry* find_entry(const std::string& model_path) const;
};

// Lower case, '\' as '/', the part after the last '/', without a final
// extension of at most three characters: models\weapons\AK47.LTB -> ak47.
std::string model_key(const std::string& path);

// Parses table text into its top-level records (see docs/library.md).
std::vector<TableRecord> parse_tables(const std::string& text);

// Merges "Weapon" and "Character" records into `out`; other kinds are skipped.
void merge_records(const std::vector<TableRecord>& records, GameTables& out);

// Stored table bytes -> plain text. Text passes through (a UTF-8 byte order
// mark is dropped); anything that is not text (scrambled tables) gives "".
std::string decode_table(const std::vector<uint8_t>& bytes);

// For every archive whose file name is RB001.REZ (any case): lists it with the
// REZ reader (using `decoder`, which may be empty), reads entries named BF004
// or BF005, decodes, parses and merges them into `out`. Archives that cannot
// be opened, entries that cannot be read in full and texts with no records
// change nothing.
void read_game_tables(const std::vector<std::string>& archive_paths, const lodesdk::ArchiveDecoder& decoder,
                      GameTables& out);
