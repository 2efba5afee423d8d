// The state of the browser panel and the picked prop/texture — owned by
// browser.cpp. A plain record kept in UiState (ui_state.h) for the whole run
// (never saved); GUI thread only.
//
// The browser's category is App::browser_category (0 Maps .. 9 Shaders), set
// by the rail, the commands and --open.
//
// The picked prop and the picked texture are what the inspector places or
// swaps. The browser writes them when an entry is activated while a map is
// open and ready (activate_prop, open_asset) and reads them to highlight its
// rows; the inspector reads them (and may clear them). A new pick of one kind
// leaves the other kind's pick as it was.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/browse.h"

struct BrowserState {
    // --- the picked prop and texture (read by the inspector) ---------------
    // The picked prop's model reference: a prop library entry's key (an LTB
    // asset path or a "piece:" key) or a model's asset path; empty: none.
    std::string picked_prop;
    std::string picked_prop_name;  // its display name
    // The picked texture's asset path (a prop library texture key or a
    // texture's asset path); empty: none.
    std::string picked_texture;

    // --- the catalog view ---------------------------------------------------
    int open_entry = -1;  // asset library index last opened from the browser, or -1
    char search[128] = {};
    CatalogSearchCache search_cache;  // the matches of `search` (catalog/browse.h)
    // Whether each folder row is expanded, keyed by the category number, "/"
    // and the folder's path from the category root ("0/Team deathmatch").
    std::unordered_map<std::string, bool> folder_open;

    // --- the prop library view ------------------------------------------------
    char prop_search[128] = {};  // --props writes it
    int kind_filter = 0;         // 0 all, 1 meshes, 2 textures
    int group_filter = -1;       // -1 every group, else a PropGroup
    int map_filter = -1;         // -1 every map, -2 the open map, else a prop library map index
    char map_search[64] = {};    // the text typed in the map list
    // The prop filter's result: matching PropEntry indices (whole words
    // first) and one count per PropGroup, with the key they were made for.
    PropFilterCache prop_cache;

    int dragged = -1;  // the PropEntry index being dragged, or -1

    // The text of the last empty state that explains unread archives or an
    // empty category (for tests; the panel never reads it back).
    std::string empty_text;
};
