// What the browser shows, without the GUI.
//
// [SECTION] Catalog search
// [SECTION] Catalog rows
// [SECTION] Prop library filter
// [SECTION] Prop rows
#include "catalog/browse.h"

#include <algorithm>
#include <cstdio>

#include "catalog/prop_library.h"
#include "formats/ascii.h"
#include "library/asset_library.h"
#include "scene/map_scene.h"

// ---------------------------------------------------------------------------
// [SECTION] Catalog search
// ---------------------------------------------------------------------------
using ascii::contains_upper;

// Checks each field on its own, so a search text can never match across the border between path,
// group and display name; catalog_search falls back to this when the text holds a byte that its
// combined haystack uses as a separator.
bool catalog_entry_matches(const AssetRef& entry, const std::string& upper_search) {
    if (contains_upper(entry.path, upper_search)) return true;
    if (contains_upper(entry.group, upper_search)) return true;
    // Only Maps entries are tested against their display name, in step with the haystack, which
    // adds that field for the Maps category alone.
    if (entry.category == kCategoryMaps && contains_upper(map_display_name(entry.path), upper_search)) return true;
    return false;
}

// Two cache levels: the match list is reused while text, category and entry count stay the same,
// and the haystack is rebuilt only when category or entry count change, so typing a new search in
// the same category reuses the joined text.
const std::vector<int>& catalog_search(const AssetLibrary& library, int category, const std::string& search,
                                       CatalogSearchCache& cache) {
    // Upper-casing first lets "box" and "BOX" share one cache result and lets the upper-cased
    // haystack be searched with a plain find.
    std::string upper = ascii::upper(search);
    if (cache.valid && cache.text == upper && cache.category == category &&
        cache.entry_count == library.entries.size())
        return cache.matches;
    // The size test also forces a build when the start list does not hold exactly one more value
    // than the entry list, as in a fresh cache where both are empty and 0 is not 0 + 1.
    if (cache.haystack_category != category || cache.haystack_entry_count != library.entries.size() ||
        cache.haystack_starts.size() != cache.haystack_entries.size() + 1) {
        cache.haystack_category = category;
        cache.haystack_entry_count = library.entries.size();
        cache.haystack.clear();
        cache.haystack_starts.clear();
        cache.haystack_entries.clear();
        // The exact length: path and group plus two separators per entry (line break and closing 0
        // byte), plus one spare; for Maps, 24 bytes per library entry are added because display
        // names are not known before they are made.
        size_t total = 1;
        for (const AssetRef& e : library.entries)
            if (e.category == category) total += e.path.size() + e.group.size() + 2;
        cache.haystack.reserve(total + (category == kCategoryMaps ? library.entries.size() * 24 : 0));
        for (size_t i = 0; i < library.entries.size(); ++i) {
            const AssetRef& e = library.entries[i];
            if (e.category != category) continue;
            // The start offset is pushed before the entry's text, so starts[k] is where entry k
            // begins, and the final push below closes the last entry.
            cache.haystack_starts.push_back(cache.haystack.size());
            cache.haystack_entries.push_back(int(i));
            cache.haystack += e.path;
            cache.haystack += '\n';
            cache.haystack += e.group;
            if (category == kCategoryMaps) {
                cache.haystack += '\n';
                cache.haystack += map_display_name(e.path);
            }
            // The 0 byte ends each entry, so a search text without 0 bytes or line breaks can
            // never span two entries or two fields.
            cache.haystack += '\0';
        }
        // Upper-cased once here, after every entry is appended, instead of on each search.
        for (char& c : cache.haystack) c = ascii::upper(c);
        // This closing offset lets starts[k + 1] be read for the last entry too, when the search
        // jumps past a hit.
        cache.haystack_starts.push_back(cache.haystack.size());
    }
    // The match fields are set before the list is rebuilt, so the early return above serves the
    // next call with the same text, category and count.
    cache.valid = true;
    cache.text = std::move(upper);
    cache.category = category;
    cache.entry_count = library.entries.size();
    cache.matches.clear();
    if (cache.text.empty()) {
        // An empty text matches every entry (and would find itself at every position, past the end too).
        cache.matches = cache.haystack_entries;
        return cache.matches;
    }
    if (cache.text.find('\n') != std::string::npos || cache.text.find('\0') != std::string::npos) {
        // Texts that could run across the separators: entry by entry.
        for (int i : cache.haystack_entries)
            if (catalog_entry_matches(library.entries[size_t(i)], cache.text)) cache.matches.push_back(i);
        return cache.matches;
    }
    // One pass over the whole text; a hit names the entry it lies in, and
    // the search goes on from the next entry.
    const std::vector<size_t>& starts = cache.haystack_starts;
    size_t pos = 0;
    while ((pos = cache.haystack.find(cache.text, pos)) != std::string::npos) {
        // Worked trace: haystack "A\nG\0B\nH\0" gives starts {0, 4, 8}; searching "B" finds it at
        // 4, upper_bound points at 8, one less is entry 1, its library index is recorded, and the
        // search resumes at 8, where nothing more is found.
        size_t k = size_t(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
        cache.matches.push_back(cache.haystack_entries[k]);
        // Jumping to the next entry's start records each entry once however often the text occurs
        // in it, and keeps the matches in library order because hits are found left to right.
        pos = starts[k + 1];
    }
    return cache.matches;
}

// ---------------------------------------------------------------------------
// [SECTION] Catalog rows
// ---------------------------------------------------------------------------
float catalog_row_height(int category) { return category == kCategoryTextures ? 40.0f : 24.0f; }

// Maps show their file stem; other categories build tags from the upper-cased stem. Example: stem
// "m_woman_bl" becomes "M_WOMAN_BL", which gives "female BL ", with "loose " added for a loose
// file.
std::string catalog_row_tag(const AssetRef& entry) {
    std::string stem = file_stem(entry.path);
    if (entry.category == kCategoryMaps) return stem;
    std::string up = ascii::upper(stem);
    // Suffix test on the upper-cased stem; the size check keeps substr from being given a start
    // before the beginning of the text.
    auto ends = [&](const char* tail) {
        std::string_view t(tail);
        return up.size() >= t.size() && std::string_view(up).substr(up.size() - t.size()) == t;
    };
    std::string tag;
    if (up.size() > 5 && ascii::contains(up, "_WOMAN")) tag += "female ";
    if (up.size() > 3 && (ends("_BL") || ascii::contains(up, "_BL_"))) tag += "BL ";
    if (up.size() > 3 && (ends("_GR") || ascii::contains(up, "_GR_"))) tag += "GR ";
    if (entry.loose) tag += "loose ";
    return tag;
}

// Falls through from map display name to table name to file stem; Maps always use the display
// name, even when a table name exists.
std::string catalog_row_label(const AssetRef& entry) {
    if (entry.category == kCategoryMaps) return map_display_name(entry.path);
    if (!entry.table_name.empty()) return entry.table_name;
    return file_stem(entry.path);
}

// With an empty table name the tooltip starts straight with the path and has no blank first line.
// Example: table name "Oak" and path "a/b.ltb" from an archive give "Oak\na/b.ltb\nin " followed
// by the archive's file name.
std::string catalog_row_tooltip(const AssetRef& entry) {
    std::string out = entry.table_name;
    if (!entry.table_name.empty()) out += "\n";
    out += entry.path;
    out += "\n";
    out += entry.loose ? std::string("loose file") : "in " + file_name(entry.source.str());
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Prop library filter
// ---------------------------------------------------------------------------
namespace {
// ASCII only: every other byte, including each byte of multibyte UTF-8 text, counts as a word
// border in prop_word_match.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Used for the byte before a hit; search keys are lower-cased, so only lower-case letters can join
// a hit to a preceding word.
bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
}  // namespace

// Example: map_filter -2 with the open map at prop library index 7 gives 7; with no map open, or
// an open map missing from the list, it gives -3, which prop_filter turns into no matches. Any
// other value, including -1 for every map, passes through.
int effective_map_filter(const PropLibrary& props, const PropFilterInput& in) {
    if (in.map_filter != -2) return in.map_filter;
    if (!in.map_mode) return -3;
    int m = map_index_of(props, in.open_map_path);
    return m >= 0 ? m : -3;
}

// Looping while start <= size lets the text after the last space become a word. Example: "  Red
// box " gives "red" and "box"; a search of spaces only gives no words.
std::vector<std::string> search_words(const std::string& search) {
    std::vector<std::string> words;
    std::string lowered = ascii::lower(search);
    size_t start = 0;
    while (start <= lowered.size()) {
        size_t end = lowered.find(' ', start);
        if (end == std::string::npos) end = lowered.size();
        if (end > start) words.push_back(lowered.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Occurrences preceded by a lower-case letter are skipped. Example key "red box crate": {"box"}
// hits at 4 and ends at a space, so 2; {"cra"} hits at 8 but "t" follows, so 1; {"ox"} only occurs
// after "b", so 0.
int prop_word_match(const std::string& key, const std::vector<std::string>& words) {
    // No words counts as whole, so an empty search keeps every entry in the first tier.
    bool whole = words.empty();
    for (const std::string& w : words) {
        size_t at = key.find(w);
        while (at != std::string::npos && at > 0 && is_lower_letter(key[at - 1])) at = key.find(w, at + 1);
        if (at == std::string::npos) return 0;
        size_t end = at + w.size();
        // Only the first accepted occurrence of each word is tested for a word end; a later whole
        // occurrence of the same word does not count.
        if (end == key.size() || !is_letter(key[end])) whole = true;
    }
    return whole ? 2 : 1;
}

// The key joins the lower-cased search with kind, group, effective map filter and entry count, so
// a case-only change in the search reuses the result while any filter change reruns it.
const PropFilterCache& prop_filter(const PropLibrary& props, const PropFilterInput& in, PropFilterCache& cache) {
    const int m = effective_map_filter(props, in);
    char tail[96];
    std::snprintf(tail, sizeof tail, "|%d|%d|%d|%zu", in.kind_filter, in.group_filter, m, props.entries.size());
    std::string key = ascii::lower(in.search) + tail;
    if (cache.valid && cache.key == key) return cache;
    cache.valid = true;
    cache.key = std::move(key);
    cache.matches.clear();
    for (int& c : cache.group_counts) c = 0;
    const std::vector<std::string> words = search_words(in.search);
    std::vector<int> partial;
    // The map filter as a 16-bit value for comparison with entry map lists; outside 0..65535 it is
    // never compared, since such filters skip every entry below.
    const uint16_t map16 = m >= 0 && m <= 0xFFFF ? uint16_t(m) : 0;
    for (size_t i = 0; i < props.entries.size(); ++i) {
        const PropEntry& e = props.entries[i];
        if (in.kind_filter == 1 && e.kind != kPropModel && e.kind != kPropObject) continue;
        if (in.kind_filter == 2 && e.kind != kPropTexture) continue;
        // -1 keeps every map; -3 or an index above 65535 keeps nothing, because entries store
        // 16-bit map indices.
        if (m != -1) {
            if (m < 0 || m > 0xFFFF) continue;
            bool found = false;
            for (uint16_t x : e.maps)
                if (x == map16) {
                    found = true;
                    break;
                }
            if (!found) continue;
        }
        int match = prop_word_match(e.search_key, words);
        if (match == 0) continue;
        // Counted before the group filter, so each group shows how many entries it would hold
        // under the current kind, map and search; groups at or above kPropGroupSlots are not
        // counted.
        if (e.group < kPropGroupSlots) ++cache.group_counts[e.group];
        if (in.group_filter >= 0 && e.group != in.group_filter) continue;
        (match == 2 ? cache.matches : partial).push_back(int(i));
    }
    // Partial matches follow the whole-word ones; each part keeps library order because both are
    // filled in one forward pass.
    cache.matches.insert(cache.matches.end(), partial.begin(), partial.end());
    return cache;
}

// ---------------------------------------------------------------------------
// [SECTION] Prop rows
// ---------------------------------------------------------------------------
std::string prop_map_label(const PropLibrary& props, int map) {
    // An index outside the map list gives an empty label.
    if (map < 0 || size_t(map) >= props.maps.size()) return {};
    const std::string& path = props.maps[size_t(map)];
    return map_display_name(path) + "  (" + file_stem(path) + ")";
}

// A single map index past the map list reads as "no map"; two or more give only a count, such as
// "3 maps", without checking the indices.
std::string prop_map_text(const PropLibrary& props, const PropEntry& entry) {
    if (entry.maps.empty()) return "no map";
    if (entry.maps.size() == 1) {
        size_t m = entry.maps[0];
        return m < props.maps.size() ? map_display_name(props.maps[m]) : std::string("no map");
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%zu maps", entry.maps.size());
    return buf;
}

std::string prop_detail_line(const PropLibrary& props, const PropEntry& entry) {
    char buf[512];
    // Objects: each size is multiplied by 0.01 and printed with one decimal, so size {250, 80,
    // 1200} gives "2.5x0.8x12.0 m", then the triangles, the map text, and "  x3" when the shape
    // was found three times.
    if (entry.kind == kPropObject) {
        std::string times;
        if (entry.occurrences >= 2) times = "  x" + std::to_string(entry.occurrences);
        std::snprintf(buf, sizeof buf, "%.1fx%.1fx%.1f m  %u tris  %s%s", double(entry.size.x) * 0.01,
                      double(entry.size.y) * 0.01, double(entry.size.z) * 0.01, entry.triangles,
                      prop_map_text(props, entry).c_str(), times.c_str());
        return buf;
    }
    if (entry.kind == kPropTexture) {
        // A texture with no map shows its normalised path instead; a model with no map ends with
        // its file name and two spaces.
        std::string where = entry.maps.empty() ? normalise_path(entry.key) : prop_map_text(props, entry);
        return "texture  " + where;
    }
    std::string where = entry.maps.empty() ? std::string() : prop_map_text(props, entry);
    return "model  " + file_name(entry.key) + "  " + where;
}

// Lists at most 12 map names, then "..." when there are more; an index past the map list still
// takes an indented line, left empty. The closing hint depends on map_mode and the kind.
std::string prop_tooltip(const PropLibrary& props, const PropEntry& entry, bool map_mode) {
    std::string out = entry.name + "\n";
    out += entry.kind == kPropObject ? "made of " + entry.texture : entry.key;
    if (!entry.maps.empty()) {
        out += "\n\nOn " + std::to_string(entry.maps.size()) + (entry.maps.size() == 1 ? " map:" : " maps:");
        size_t shown = 0;
        for (uint16_t m : entry.maps) {
            if (shown == 12) break;
            out += "\n  ";
            if (m < props.maps.size()) out += map_display_name(props.maps[m]);
            ++shown;
        }
        if (entry.maps.size() > 12) out += "\n  ...";
    }
    if (map_mode)
        out += entry.kind == kPropTexture ? "\n\nDrag it onto a surface to swap that texture, or click to pick it."
                                          : "\n\nDrag it onto the map to place it, or click to pick it.";
    else
        out += entry.kind == kPropObject ? "\n\nClick to open its map with it selected." : "\n\nClick to look at it.";
    return out;
}
