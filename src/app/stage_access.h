// The stage and view accessors: where the stage lies in the window, what the
// renderer and picking read of the open map, and framing the camera on the
// selection. GUI thread only.
#pragma once

#include "app/app_state.h"
#include "app/stage_layout.h"
#include "scene/map_view.h"

// The one place the stage rectangle is made: the shell laid out in a main
// viewport at (x, y) of size (w, h) window pixels at interface scale s, its
// stage made the app's stage in back-buffer pixels (fx, fy back-buffer
// pixels per window pixel), and the deck's hit-test rectangle set. Returns
// the layout, whose regions the shell draws.
ShellLayout place_stage(App& app, float x, float y, float w, float h, float s, float fx = 1, float fy = 1);
// The stage rectangle for a back buffer of (width, height) at the display's
// DPI scale, from the layout values (the shell draws the same regions).
void app_update_stage(App& app, int width, int height, float dpi_scale);
// What the renderer and picking read of the open map this frame.
MapView app_map_view(const App& app);
// "Frame the selection (or the whole map)": a selected piece is framed,
// otherwise the whole map (and the sky box goes off).
void frame_selection(App& app);
