// What a run asked for on its command line, done once the library is in:
// the map or file to open (--open / --load) with the view options, then the
// batch steps in their order (lists, browser filters, placing and dropping
// props, the texture picker, picking, saving, the exports), and the issues
// printed at the end. GUI thread only.
//
// A new batch step goes into run_batch_steps, at its place in the order, and
// into batch_steps_ready when it needs more than the library.
#pragma once

#include "app/app_state.h"

// --open / --load, once the library has loaded: opens what was asked and
// applies --spawn, --select-piece and --camera to an opened map. Does
// nothing before the library is in or after the first call that ran.
void open_command_line_request(App& app);
// True when the batch steps may run this frame.
bool batch_steps_ready(const App& app);
// Runs the batch steps once and decides whether the loop ends.
void run_batch_steps(App& app);
