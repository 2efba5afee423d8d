// The stage and view accessors: where the stage lies in the window, what the
// renderer and picking read of the open map, and framing the camera on the
// selection. GUI thread only.
#pragma once

#include "app/app_state.h"
#include "scene/map_view.h"

// The stage rectangle for a back buffer of (width, height) at the display's
// DPI scale, from the layout values (the shell draws the same regions).
void app_update_stage(App& app, int width, int height, float dpi_scale);
// What the renderer and picking read of the open map this frame.
MapView app_map_view(const App& app);
// "Frame the selection (or the whole map)": a selected piece is framed,
// otherwise the whole map (and the sky box goes off).
void frame_selection(App& app);
