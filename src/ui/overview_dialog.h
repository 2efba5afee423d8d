// The overview dialog: File > "Export overview image..." first asks for the
// picture's size, its style (textured or plan), whether to write one picture
// per floor, and which layers to draw (spawns, cameras, markers, scale). The
// choice is remembered in settings.ini (overview_size, overview_style,
// overview_floors, overview_layers). "Choose file..." then shows the save
// dialog and writes the picture(s) and the JSON beside them.
//
// GUI thread only; draw_overview_dialog inside a GUI frame.
#pragma once

struct App;

// The dialog is opened by request_overview_dialog (app/view_requests.h),
// preset from the settings.
void draw_overview_dialog(App& app);
// The save dialog, then the export with the settings' choices.
void export_overview_with_file_dialog(App& app);
