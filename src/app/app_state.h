// The program state: one record the GUI thread owns for the whole run. The
// flows, the batch steps and the panels all work on it; what starts, runs
// and ends a run is in app.h.
#pragma once

#include <string>

#include <memory>

#include "app/command_line.h"
#include "app/logo.h"
#include "app/map_rays.h"
#include "app/path_ops.h"
#include "app/recovery.h"
#include "app/stage_tools.h"
#include "base/settings.h"
#include "library/catalog.h"  // category_name
#include "scene/apply_edits.h"
#include "edit/edit_document.h"
#include "export/export_lighting.h"
#include "formats/image.h"
#include "library/asset_library.h"
#include "catalog/prop_library.h"
#include "library/loader.h"
#include "scene/camera.h"
#include "scene/map_view.h"
#include "scene/open_map.h"
#include "scene/picking.h"
#include "scene/thumbnails.h"
#include "scene/view_math.h"
#include "scene/viewers.h"
#include "app/ui_state.h"

enum class LibraryState { none, loading, loaded, failed };

struct App {
    CommandLineOptions options;
    bool batch = false;
    int result = result_ok;
    bool pending_open = false;  // --open / --load not attempted yet
    bool steps_done = false;    // batch steps have run (or are not wanted)
    int shot_countdown = -1;    // frames left before the screenshot; -1 not started
    double shot_wait_ms = 0;    // frame time since the countdown started
    bool quit = false;          // leave the main loop after this frame

    Settings settings;
    std::string root;  // the library root chosen at start-up (may be empty)

    // The copy dialog (opened at start-up when there is no root, or with
    // --first-run) and the folder it is offered.
    bool open_copy_dialog = false;
    std::string copy_dialog_source;

    LibraryState library = LibraryState::none;
    std::string library_message;  // the loader's final message
    bool prop_library_ready = false;
    std::string progress_status;  // the last count of the indexing or the prop library put on the status line

    AssetLibrary assets;                    // the installed library (valid when library == loaded)
    std::unique_ptr<LibraryLoader> loader;  // made by the loader hook at start-up
    int browser_category = 0;               // the browser's category (0 Maps .. 9 Shaders)

    // What the stage shows: 0 nothing (the welcome card), 1 a map, 2 the
    // model viewer, 3 the texture viewer, 4 a file with no viewer.
    int view_state = 0;

    // The interface's state between frames (panels, dialogs, palette).
    UiState ui;
    LogoTexture logo;  // loaded after the GUI backends start, released before they stop

    // Recovery copies of unsaved edits (interactive runs only).
    RecoveryWriter recovery;

    // The prop library (built after each library install; stop it before
    // the asset library is replaced or a game files copy starts).
    PropLibrary props;

    MapRays rays;    // the open map's ray tree (built in the background at open)
    StageTools tools;  // measure, sightline, what can be seen (app/stage_tools.h)
    // --viewshed: the grid worked out by the batch step, shaded on --shot.
    std::shared_ptr<struct Viewshed> shot_viewshed;
    OpenMap map;     // the open map (scene, derived lists, objects, names)
    // The status line before the original-map view took it (app/original_view.h).
    std::string status_before_original;
    EditState edit;  // the edit document of the open map
    // --select-piece: the piece to select once the map is open (-1: none).
    // The renderer's selection takes it over and frames the camera on it.
    int selected_piece = -1;

    // The stage: cameras, selection, overlay switches and the stage
    // rectangle (back-buffer pixels, recomputed each frame before the hooks).
    FlyCamera fly;
    OrbitCamera orbit;
    Selection selection;
    OverlayOptions overlay;
    StageRect stage;
    int spawn_counter = 0;  // next_spawn's counter, for the whole run

    // The prop model cache (applying edits, drawing and exporting props); it
    // outlives a map and is pruned at every full apply.
    PropModelCache prop_models;

    // The model viewer and the texture view (view states 2 and 3), and the
    // thumbnails the panels show (made each frame within 6 ms).
    ViewerState viewer;
    ThumbnailCache thumbnails;

    static constexpr int frame_ring = 120;
    float frame_ms[frame_ring] = {};  // frame durations in milliseconds
    int frame_index = 0;              // next slot of frame_ms
    HeightSlice slice;  // the View tab's "Height slice" (or --slice)
    PathPlayer path_player;           // the camera path's playback and list selection
};

