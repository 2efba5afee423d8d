// The run of the program: start-up order, per-frame hooks and batch steps.
//
// main() parses the command line, sends storage runs to run_storage_flow,
// and hands every other run to run_app (frame_loop_imgui.cpp), which creates
// the window and GUI and calls, in this order:
//
//   app_init          batch flag (before the window: it decides how the
//                     window is shown and that settings are never written)
//   [window, OpenGL context, GUI context and backends]
//   app_load_settings settings.ini
//   choose_root       --root, else the storage copy, else none (copy dialog)
//   app_begin         batch layout reset, "Kestrome started", loader start or
//                     the no-folder exit, pending-open and steps-done flags
//   each frame:       app_record_frame_time, app_frame_hooks (loader poll,
//                     pending open, prop library poll, batch steps), GUI,
//                     scene, screenshot check (screenshot_frame), present
//   app_finish        settings written at the end of an interactive run
//
// The record below is the whole run state; the GUI thread owns it.
#pragma once

#include <string>

#include <memory>

#include "app/command_line.h"
#include "app/logo.h"
#include "app/recovery.h"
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
#include "app/map_rays.h"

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
    bool map_open = false;        // a map scene is open (mirrors map.open; set by the open flow)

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

    OpenMap map;     // the open map (scene, derived lists, objects, names)
    MapRays rays;    // its ray tree (built in the background at open)
    // --viewshed: the grid worked out by the batch step, shaded on --shot.
    std::shared_ptr<struct Viewshed> shot_viewshed;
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
};

// The stage rectangle for a back buffer of (width, height) at the display's
// DPI scale, from the layout values (the shell draws the same regions).
void app_update_stage(App& app, int width, int height, float dpi_scale);
// What the renderer and picking read of the open map this frame.
MapView app_map_view(const App& app);
// "Frame the selection (or the whole map)": a selected piece is framed,
// otherwise the whole map (and the sky box goes off).
void frame_selection(App& app);

// Exports the open map with its edits to `path` (".glb": glTF binary, else
// OBJ), loading every texture first; reports the result. False when nothing
// was written. The baked lighting follows export_lighting_options.
bool export_map(App& app, const std::string& path);
// Exports the edited map as one web page (export/web_export.h).
bool export_web_page(App& app, const std::string& path);
// The exports' lighting: --export-lighting / --export-texel-scale when given,
// else the stored setting.
ExportLightingOptions export_lighting_options(const App& app);

// Takes the options and sets the process-wide batch flag.
void app_init(App& app, const CommandLineOptions& options);
// How the window is shown for this run.
bool app_wants_multisample(const App& app);
// Reads settings.ini.
void app_load_settings(App& app);
// Chooses the library root and whether the copy dialog opens.
void choose_root(App& app);
// The rest of start-up. Returns -1 to enter the main loop, or the exit code
// of a run that ends here (2: batch run without a game folder; the message
// is already printed).
int app_begin(App& app);
// dt in seconds, already capped; stored in milliseconds.
void app_record_frame_time(App& app, double dt);
// The per-frame hooks, before the GUI frame.
void app_frame_hooks(App& app);
// True when the batch steps may run this frame.
bool batch_steps_ready(const App& app);
// Runs the batch steps once and decides whether the loop ends.
void run_batch_steps(App& app);
// The screenshot check, after the frame is drawn and before it is
// presented. Returns true on the frame whose back buffer must be captured
// (the caller then calls finish_screenshot).
bool screenshot_frame(App& app, bool thumbnails_pending, bool copy_dialog_busy, bool textures_settled);
// Writes the captured picture to --shot and ends the loop; a failure sets 6.
void finish_screenshot(App& app, const Image& picture, bool captured);
// End of the run: settings in an interactive run.
void app_finish(App& app);

// Writes `picture` as a 24-bit bottom-up BMP. False for an empty picture or
// a file that cannot be written.
bool write_bmp(const std::string& path, const Image& picture);

