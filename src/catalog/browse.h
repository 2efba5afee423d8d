// What the browser shows, worked out without the GUI: the catalog search,
// the prop library filter with its whole-word-first ranking, and the texts
// of the rows (labels, row tags, detail lines, tooltips).
//
// Every function here is pure over the records it is given (the asset
// library, the prop library) plus the small caches below, which the browser
// keeps in its BrowserState between frames. A cache recomputes only when its
// key changes (search text, category, entry count; filters), so an unchanged
// frame costs one comparison. GUI thread only (the caches are not locked).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/file_stem.h"

struct AssetLibrary;
struct AssetRef;
struct PropEntry;
struct PropLibrary;

// ---------------------------------------------------------------------------
// Catalog search
// ---------------------------------------------------------------------------

// The matches of the last search: the upper-cased text, the category and the
// library's entry count they were computed for.
struct CatalogSearchCache {
    bool valid = false;
    std::string text;  // upper-cased search text
    int category = -1;
    std::size_t entry_count = 0;
    std::vector<int> matches;  // asset library indices, library order
    // What a search looks through, made once per category and library: the
    // upper-cased path, group and (Maps) display name of every entry of the
    // category, separated by line breaks, each entry ended by a 0 byte, all
    // in one text; where each entry starts, and its library index.
    int haystack_category = -1;
    std::size_t haystack_entry_count = 0;
    std::string haystack;
    std::vector<std::size_t> haystack_starts;  // one per entry, plus the end
    std::vector<int> haystack_entries;
};

// True when `entry` matches the upper-cased `upper_search`: its upper-cased
// path contains it, or its upper-cased catalog group does, or (Maps only) its
// upper-cased map display name does.
bool catalog_entry_matches(const AssetRef& entry, const std::string& upper_search);

// The entries of `category` matching `search` (any case), in library order.
// Recomputed only when the upper-cased text, the category or the library's
// entry count differ from the cache's; returns the cached list.
const std::vector<int>& catalog_search(const AssetLibrary& library, int category, const std::string& search,
                                       CatalogSearchCache& cache);

// ---------------------------------------------------------------------------
// Catalog rows
// ---------------------------------------------------------------------------

// 40 for Textures (6), 24 for every other category (unscaled pixels).
float catalog_row_height(int category);


// The row tag: for Maps the file stem; otherwise "female " (upper stem longer
// than 5 holding "_WOMAN"), "BL " (longer than 3, ending "_BL" or holding
// "_BL_"), "GR " (likewise "_GR"), "loose " for a loose file, concatenated.
std::string catalog_row_tag(const AssetRef& entry);

// The label: the map display name for Maps, else the table name when not
// empty, else the file stem.
std::string catalog_row_label(const AssetRef& entry);

// "%s%s%s\n%s%s": the table name, a line break when it is not empty, the
// path, then "loose file" or "in " + the archive's file name.
std::string catalog_row_tooltip(const AssetRef& entry);

// ---------------------------------------------------------------------------
// Prop library filter
// ---------------------------------------------------------------------------

constexpr int kPropGroupSlots = 13;

// The prop view's filters as the browser keeps them.
struct PropFilterInput {
    std::string search;   // as typed
    int kind_filter = 0;  // 0 all, 1 meshes (kinds 0 and 1), 2 textures (kind 2)
    int group_filter = -1;  // -1 every group, else a PropGroup
    int map_filter = -1;    // -1 every map, -2 the open map, else a prop library map index
    bool map_mode = false;  // a map is open (for "The open map")
    std::string open_map_path;  // the open map's asset path (map mode)
};

struct PropFilterCache {
    bool valid = false;
    std::string key;
    std::vector<int> matches;  // PropEntry indices: whole-word matches first, each part in library order
    int group_counts[kPropGroupSlots] = {};
};

// The effective map filter: -2 becomes the open map's index in map mode, and
// -3 (matches nothing) otherwise or when the map is not in the list.
int effective_map_filter(const PropLibrary& props, const PropFilterInput& in);

// The words of a search: lower-cased, split at spaces, empty words dropped.
std::vector<std::string> search_words(const std::string& search);

// Word test of one search key: 0 when a word is missing, 1 when every word
// occurs at a word start (position 0 or after a byte that is not a-z), 2 when
// moreover at least one word's first such occurrence ends a word (end of the
// text or a byte that is not a letter) or there are no words.
int prop_word_match(const std::string& search_key, const std::vector<std::string>& words);

// The cached filter (`prop_filter`): recomputes when the key (lower-cased
// search + "|kind|group|map|entries") changes. Group counts ignore the group
// filter but follow kind, map and search.
const PropFilterCache& prop_filter(const PropLibrary& props, const PropFilterInput& in, PropFilterCache& cache);

// ---------------------------------------------------------------------------
// Prop rows
// ---------------------------------------------------------------------------

// A map's label in the map list: display name, "  (", file stem, ")".
std::string prop_map_label(const PropLibrary& props, int map);
// "no map", the one map's display name, or "%zu maps".
std::string prop_map_text(const PropLibrary& props, const PropEntry& entry);
// The detail line under a prop row's name.
std::string prop_detail_line(const PropLibrary& props, const PropEntry& entry);
// The row's tooltip; `map_mode`: a map is open.
std::string prop_tooltip(const PropLibrary& props, const PropEntry& entry, bool map_mode);
