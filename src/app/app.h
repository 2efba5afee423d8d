// The run of the program: start-up order, per-frame hooks and batch steps.
//
// main() parses the command line, sends storage runs to run_storage_flow,
// and hands every other run to run_app (frame_loop_imgui.cpp: start_run,
// run_frames, stop_run), which creates the window and GUI and calls, in
// this order:
//
//   app_init          batch flag (before the window: it decides how the
//                     window is shown and that settings are never written)
//   [window, GPU backend, GUI context and backends]
//   app_load_settings settings.ini
//   [fonts, theme, command palette]
//   app_start:
//   choose_root       --root, else the storage copy, else none (copy dialog)
//   app_begin         batch layout reset, "Kestrome started", loader start or
//                     the no-folder exit, pending-open and steps-done flags
//   each frame:       app_record_frame_time, app_frame_hooks (loader poll,
//                     pending open, prop library poll, batch steps), GUI,
//                     scene, screenshot check (screenshot_frame), present
//   app_finish        settings written at the end of an interactive run
//   app_release       the map, models, thumbnails, viewers, prop library
//
// The run state itself (App) is in app_state.h; the GUI thread owns it.
#pragma once

#include "app/app_state.h"
#include "app/command_line.h"
// The run's other parts, which the frame loop and the tests call as well:
// the stage accessors, the command-line steps, the screenshot, the exports.
#include "app/batch_steps.h"
#include "app/map_exports.h"
#include "app/screenshot.h"
#include "app/stage_access.h"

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
// choose_root, then app_begin: the start of a run once its settings are read
// (the frame loop, and the GUI tests with the settings they set).
int app_start(App& app);
// End of the run: settings in an interactive run.
void app_finish(App& app);
// Releases what the run holds, before the GPU and the GUI go: the texture
// picker, the open map and its GPU resources, the prop models, the
// thumbnails, the viewers, and the prop library's builder. The frame loop's
// shutdown and the GUI tests' tear-down both call it.
void app_release(App& app);

