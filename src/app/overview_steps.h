// Overview (radar) images of the open map written to files: the picture as
// a PNG and, beside it with the same stem, a JSON file with the transform
// that places world points on it and the items drawn on it. Used by the
// batch step --export-overview and by File > "Export overview image...".
//
// GUI thread (it renders through the GPU).
#pragma once

#include <functional>
#include <string>

#include "scene/overview.h"

struct App;

struct OverviewExportSettings {
    int size = 2048;                                // the longer side, 256..16384
    OverviewStyle style = OverviewStyle::textured;  // textured or plan
    bool floors = false;                            // one picture per floor
    unsigned layers = overview_all_layers;
    HeightSlice slice;  // on: cut the map to it (ignored with floors)
    int max_tile = 0;   // > 0: force tiles of at most this side
};

// How an overview export ended.
struct OverviewExportOutcome {
    bool ok = false;
    bool no_map = false;          // nothing to draw: no map is open
    bool empty_slice = false;     // written, but nothing of the map lay in the slice
    std::string message;          // what to tell the user (the error on failure)
    std::vector<std::string> files;  // every file written, pictures first
};

// The JSON file of a picture path: the same folder and stem, ".json".
std::string overview_json_path(const std::string& png_path);
// The picture of floor `number` (1 = lowest): "<stem>-<number>.png".
std::string overview_floor_path(const std::string& png_path, int number);

// Loads every texture of the open map, renders the overview (or one per
// floor) and writes the pictures and the JSON, each as a whole file or not
// at all. Pictures already written stay when a later one fails.
OverviewExportOutcome export_overview(App& app, const std::string& png_path, const OverviewExportSettings& settings,
                                      const std::function<bool(int, int)>& progress = {});

// The batch step --export-overview: reads the --overview-* options and
// --slice, runs export_overview, prints its lines and sets the result code
// (3 without a map, 5 when a file could not be written).
void run_overview_step(App& app);
