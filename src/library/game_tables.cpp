// Game tables: table text parsing, merging per model key, reading RB001.REZ.
#include "library/game_tables.h"
#include "platform/files.h"
#include "formats/ascii.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using ascii::lower;
using ascii::upper;

// The number after a field-name prefix: decimal digits, 1 when nothing follows.
int skin_number(const std::string& field, size_t prefix_length) {
    // "SkinFileName" with nothing after it is skin 1; "SkinFileName3" gives 3, and a non-digit
    // right after the prefix gives 0.
    if (field.size() == prefix_length) return 1;
    long long n = 0;
    for (size_t i = prefix_length; i < field.size(); ++i) {
        char c = field[i];
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // Digits stop being added once the value passes 1000000000, so the long long never
        // overflows.
        if (n > 1000000000) break;
    }
    return static_cast<int>(n);
}

void add_model(GameTables& out, const std::string& model, const std::string& name,
               std::vector<std::pair<int, std::string>> skins) {
    // Records without a model file are ignored.
    if (model.empty()) return;
    // operator[] creates the entry on first use; a later record fills the name only while it is
    // still empty, and gives its skins only while none are set.
    TableEntry& e = out.entries[model_key(model)];
    if (e.name.empty()) e.name = name;
    if (e.skins.empty() && !skins.empty()) {
        // A stable sort keeps text order for equal numbers: SkinFileName2 "b" then SkinFileName
        // "a" give ["a", "b"].
        std::stable_sort(skins.begin(), skins.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& s : skins) e.skins.push_back(std::move(s.second));
    }
}

}  // namespace

std::string model_key(const std::string& path) {
    std::string s;
    s.reserve(path.size());
    // Separators become '/' before the last one is searched, so both kinds split the path.
    for (char c : path) s.push_back(c == '\\' ? '/' : lower(c));
    size_t slash = s.rfind('/');
    if (slash != std::string::npos) s.erase(0, slash + 1);
    size_t dot = s.rfind('.');
    // Only extensions of up to three characters are dropped: "ak47.ltb" gives "ak47", but
    // "sky.jpeg" stays whole.
    if (dot != std::string::npos && s.size() - dot - 1 <= 3) s.erase(dot);
    return s;
}

const TableEntry* GameTables::find_entry(const std::string& model_path) const {
    auto it = entries.find(model_key(model_path));
    return it == entries.end() ? nullptr : &it->second;
}

std::vector<TableRecord> parse_tables(const std::string& text) {
    std::vector<TableRecord> records;
    std::string field;
    bool has_field = false;
    // Depth 0 opens a record named by its first word, depth 1 names a field, and only quoted
    // strings directly inside a field (depth 2) become values, e.g. (Weapon (ModelFileName
    // "a.ltb")) gives one pair; strings in deeper lists are ignored.
    int depth = 0;
    const size_t n = text.size();
    size_t i = 0;
    auto word_end = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ')' || c == '"';
    };
    while (i < n) {
        char c = text[i];
        // "//" starts a comment to the end of the line; inside quotes it is read as text, because
        // quotes are consumed by their own branch.
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
        } else if (c == '(') {
            ++i;
            while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
            size_t start = i;
            while (i < n && !word_end(text[i])) ++i;
            std::string name = text.substr(start, i - start);
            if (depth == 0) {
                records.push_back(TableRecord{std::move(name), {}});
            } else if (depth == 1) {
                field = std::move(name);
                has_field = true;
            }
            ++depth;
        } else if (c == ')') {
            if (depth == 2) has_field = false;
            // A ')' with no open list is ignored rather than driving the depth negative.
            if (depth > 0) --depth;
            ++i;
        } else if (c == '"') {
            ++i;
            std::string value;
            while (i < n && text[i] != '"') {
                // Only \" is an escape; other backslashes are kept, so paths like
                // models\weapons\a.ltb survive.
                if (text[i] == '\\' && i + 1 < n && text[i + 1] == '"') {
                    value.push_back('"');
                    i += 2;
                } else {
                    value.push_back(text[i++]);
                }
            }
            // An unterminated string takes the rest of the text.
            if (i < n) ++i;  // closing quote
            if (depth == 2 && has_field && !records.empty())
                records.back().fields.emplace_back(field, std::move(value));
        } else {
            ++i;
        }
    }
    return records;
}

void merge_records(const std::vector<TableRecord>& records, GameTables& out) {
    for (const TableRecord& r : records) {
        // Kinds are compared case-sensitively.
        if (r.kind != "Weapon" && r.kind != "Character") continue;
        std::string name, model, pview_model;
        std::vector<std::pair<int, std::string>> skins, pview_skins;
        for (const auto& [field, value] : r.fields) {
            if (field == "WeaponName") name = value;
            else if (field == "ModelFileName") model = value;
            else if (field == "PViewModelFileName") pview_model = value;
            else if (ascii::begins(field, "SkinFileName")) skins.emplace_back(skin_number(field, 12), value);
            else if (ascii::begins(field, "PViewSkinFileName")) pview_skins.emplace_back(skin_number(field, 17), value);
        }
        add_model(out, model, name, std::move(skins));
        // The first-person model gets the same name; when it is absent, add_model skips it.
        add_model(out, pview_model, name, std::move(pview_skins));
    }
}

std::string decode_table(const std::vector<uint8_t>& bytes) {
    size_t start = 0;
    // A UTF-8 byte order mark is left out of the text.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    for (size_t i = start; i < bytes.size(); ++i) {
        uint8_t b = bytes[i];
        // Any control byte other than tab, CR and LF rejects the whole table, while bytes of 0x80
        // and above pass, so UTF-8 text is accepted.
        if (b < 0x20 && b != '\t' && b != '\r' && b != '\n') return {};  // not text: a scrambled table
    }
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
}

void read_game_tables(const std::vector<std::string>& archive_paths, const lodesdk::ArchiveDecoder& decoder,
                      GameTables& out) {
    for (const std::string& archive : archive_paths) {
        size_t cut = archive.find_last_of("/\\");
        std::string base = cut == std::string::npos ? archive : archive.substr(cut + 1);
        // The base name is found across both separators and compared in upper case.
        if (ascii::upper(base) != "RB001.REZ") continue;
        std::vector<lodesdk::RezIndexEntry> list;
        if (!lodesdk::rez_index(archive, decoder, list)) continue;
        // The unique_ptr closes the archive on every continue.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(open_file(archive, "rb"), &std::fclose);
        // The file size is found by seeking to the end, to bound the entries' offsets.
        if (!f || fseeko(f.get(), 0, SEEK_END) != 0) continue;
        const off_t end = ftello(f.get());
        if (end < 0) continue;
        const uint64_t file_size = static_cast<uint64_t>(end);
        for (const lodesdk::RezIndexEntry& e : list) {
            size_t slash = e.name.find_last_of("/\\");
            std::string leaf = ascii::upper(slash == std::string::npos ? e.name : e.name.substr(slash + 1));
            if (leaf != "BF004" && leaf != "BF005") continue;
            // Checking offset first keeps the subtraction from wrapping: a 100-byte file with
            // offset 90 and size 20 is skipped, since 20 > 10.
            if (e.offset > file_size || e.size > file_size - e.offset) continue;  // cannot be read in full
            std::vector<uint8_t> bytes(e.size);
            if (fseeko(f.get(), static_cast<off_t>(e.offset), SEEK_SET) != 0) continue;
            // A zero-size entry is not read; it decodes to "" and is skipped.
            if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) continue;
            std::string text = decode_table(bytes);
            if (text.empty()) continue;
            std::vector<TableRecord> records = parse_tables(text);
            // Entries are merged in index order, and per model key the first name and skin list
            // merged stay.
            if (!records.empty()) merge_records(records, out);
        }
    }
}
