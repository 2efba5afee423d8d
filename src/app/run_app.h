// Runs an interactive or batch run to its end and returns the exit code:
// window and GUI start-up, the frame loop and the shutdown order. Storage
// runs never come here. Implemented in frame_loop_imgui.cpp (GUI library).
#pragma once

#include "app/command_line.h"

int run_app(const CommandLineOptions& options);
