// The shell: deck, rail, status line and gutters around the stage, and the
// panels, dialogs, command palette and notifications drawn inside it.
// GUI thread only, once per frame inside the GUI frame.
#pragma once

struct App;

// Draws the whole interface for this frame. `dpi_scale` is the monitor's
// DPI scale (1 at 96 DPI).
void draw_shell(App& app, float dpi_scale);
