// File > "Save picture of the view...": a picture of the map alone from the
// current view at the stage's size or a larger one (up to 16384 pixels a
// side) with 1, 4 or 16 samples, drawn band by band under a progress bar,
// then the save dialog (PNG, or BMP for another extension).
//
// GUI thread only; draw_picture_dialog inside a GUI frame.
#pragma once

struct App;

// The dialog is opened by request_picture_dialog (app/view_requests.h), with
// the sizes and samples chosen last time.
void draw_picture_dialog(App& app);
