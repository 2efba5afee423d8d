// The parts of run_app (app/run_app.h), in the order it calls them. GUI
// thread only.
#pragma once

#include "app/command_line.h"

struct App;

// Window, GPU backend, GUI context and backends, settings, fonts, theme and
// the command palette, then the app's own start (app_start). Returns -1
// when the frame loop may run, else the exit code of a run that ended here
// (everything it started is undone).
int start_run(App& app, const CommandLineOptions& options);
// The frame loop, until the window closes or the app asks to quit.
void run_frames(App& app);
// Settings, the window hooks, what the run holds (app_release), the logo,
// the GUI, the GPU backend and the window, in that order.
void stop_run(App& app);
