// Overview (radar) images of the open map written to files: the picture as
// a PNG and, beside it with the same stem, a JSON file with the transform
// that places world points on it and the items drawn on it. Used by the
// batch step --export-overview and by File > "Export overview image...".
//
// GUI thread (it renders through the GPU).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/overview.h"

struct App;

struct OverviewExportSettings {
    int size = 2048;                                // the longer side, 256..16384
    OverviewStyle style = OverviewStyle::textured;  // textured or plan
    bool floors = false;                            // one picture per floor
    unsigned layers = overview_all_layers;
    HeightSlice slice;  // on: cut the map to it (ignored with floors)
    int max_tile = 0;   // > 0: force tiles of at most this side
    std::vector<OverviewLayer> extra_layers;  // drawn over each picture after the items
};

// How an overview export ended.
struct OverviewExportOutcome {
    bool ok = false;
    bool no_map = false;          // nothing to draw: no map is open
    bool cancelled = false;       // stopped by the user; nothing written
    bool empty_slice = false;     // written, but nothing of the map lay in the slice
    std::string message;          // what to tell the user (the error on failure)
    std::vector<std::string> files;  // every file written, pictures first
};

// The JSON file of a picture path: the same folder and stem, ".json".
std::string overview_json_path(const std::string& png_path);
// The picture of floor `number` (1 = lowest): "<stem>-<number>.png".
std::string overview_floor_path(const std::string& png_path, int number);

// An overview export drawn a band of rows per step, so the window keeps
// drawing frames (with a progress bar and a Cancel button) while a 16384-
// pixel picture is made. Each finished picture is encoded as a PNG on a
// second thread, into a temporary file beside its final name, while the next
// one is drawn; only when every picture is in are they renamed over their
// names and the JSON written. A cancel or a failure before that leaves no
// file behind, neither under the final names nor half-written.
//
// start -> step (each frame, or in a loop) until finished -> outcome.
// GUI thread only.
class OverviewExportRun {
public:
    OverviewExportRun();
    ~OverviewExportRun();  // waits for the encoder; drops every unfinished file
    OverviewExportRun(const OverviewExportRun&) = delete;
    OverviewExportRun& operator=(const OverviewExportRun&) = delete;

    // Checks the map, loads every texture of it, finds the floors and plans
    // the pictures. False (and finished) when nothing can be drawn: no map
    // open, or floors asked of a map without one.
    bool start(App& app, const std::string& png_path, const OverviewExportSettings& settings);
    // Draws the next band, hands a finished picture to the encoder, or (at
    // the end) puts the files in place. `wait`: block on the encoder instead
    // of returning while it works (batch runs).
    void step(App& app, bool wait = false);
    // Stops drawing; the run finishes (with message "cancelled") once the
    // encoder, if busy, is done, leaving no file.
    void cancel();
    bool finished() const;
    bool cancelling() const;
    // Rows drawn of every picture's rows (the progress bar), and what is
    // going on ("Drawing picture 1 of 2", "Writing the pictures").
    int rows_done() const;
    int rows_total() const;
    std::string status() const;
    const OverviewExportOutcome& outcome() const;
    // Rows drawn per step; 0 (the default) about two million pixels.
    int band_rows = 0;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Loads every texture of the open map, renders the overview (or one per
// floor) and writes the pictures and the JSON: an OverviewExportRun stepped
// to its end. `progress(rows done, rows)` between bands; returning false
// cancels (nothing is written then).
OverviewExportOutcome export_overview(App& app, const std::string& png_path, const OverviewExportSettings& settings,
                                      const std::function<bool(int, int)>& progress = {});

// File > "Export overview image..." (the panel in ui/overview_dialog.cpp
// draws and calls these). remember_overview_choice keeps the dialog's
// choice in the settings (layer bits as OverviewLayerBits).
// export_overview_with_file_dialog shows the save dialog; the chosen file
// starts a run kept in the dialog's state (with the stage's height slice,
// when one is on), which the dialog shows with a progress bar and
// step_overview_export advances one band a frame; at the run's end the
// outcome is reported as the program reports others and the run is dropped.
// cancel_overview_export stops it (no file is left).
void remember_overview_choice(App& app, int size, int style, bool floors, unsigned layers);
void export_overview_with_file_dialog(App& app);
void step_overview_export(App& app);
void cancel_overview_export(App& app);

// The batch step --export-overview: reads the --overview-* options and
// --slice, runs export_overview, prints its lines and sets the result code
// (3 without a map, 5 when a file could not be written).
void run_overview_step(App& app);
