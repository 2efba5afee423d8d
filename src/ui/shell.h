// The shell: deck, rail, status line and gutters around the stage, and the
// panels, dialogs, command palette and notifications drawn inside it.
// GUI thread only, once per frame inside the GUI frame.
#pragma once

#include <string>

struct App;

// Draws the whole interface for this frame. `dpi_scale` is the monitor's
// DPI scale (1 at 96 DPI).
void draw_shell(App& app, float dpi_scale);

// The title the system shows for the window (task bar, window switcher):
// what the stage shows and whether it has unsaved edits, then the program,
// joined by an en dash. A map: its display name, with " *" while it has
// unsaved edits ("Courtyard * – Kestrome"); a model, texture or other
// file in its viewer: its file name ("Crate01.LTB – Kestrome"); nothing
// open: "Kestrome".
std::string window_title(const App& app);
