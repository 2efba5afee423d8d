// What the renderer draws this frame: the stage mode, the cameras, the open
// map and its overlays, or the model viewer's batches and switches.
// GUI thread only; the frame points into `app`, which must outlive it.
#pragma once

#include "scene/renderer.h"

struct App;

// Map mode when a map is open and its scene is ready; viewer mode while a
// model or texture is viewed (view state 2); otherwise none.
StageMode app_stage_mode(const App& app);

// The frame for draw_stage. `gui_time` is the GUI clock in seconds, which
// turns the viewed model while the viewer's "Turntable" is on.
StageFrame app_stage_frame(const App& app, double gui_time);
