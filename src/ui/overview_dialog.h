// The overview dialog: File > "Export overview image..." first asks for the
// picture's size, its style (textured or plan), whether to write one picture
// per floor, and which layers to draw (spawns, cameras, markers, scale). The
// choice is remembered in settings.ini (overview_size, overview_style,
// overview_floors, overview_layers). "Choose file..." then shows the save
// dialog; once a file is chosen the dialog shows the pictures being drawn,
// a band a frame, with a progress bar and Cancel (the flow lives in
// app/overview_steps.h).
//
// GUI thread only; draw_overview_dialog inside a GUI frame.
#pragma once

struct App;

// The dialog is opened by request_overview_dialog (app/view_requests.h),
// preset from the settings.
void draw_overview_dialog(App& app);
