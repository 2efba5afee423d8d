// The export dialog: before the save dialog of "Export the map as glTF" or
// "Export the map as OBJ", a small modal asks how the map's baked lighting
// goes with it ("Lighting: none / glTF lightmaps / baked into textures";
// OBJ offers none and baked) and, for baked pictures, their texel density.
// The choice is remembered in settings.ini (export_lighting,
// export_texel_scale) and used by later exports, the command line's default
// included. "Choose file..." then shows the save dialog and exports.
//
// GUI thread only; draw_export_dialog inside a GUI frame.
#pragma once

#include "app/map_exports.h"
#include "app/view_requests.h"

struct App;

void draw_export_dialog(App& app);
