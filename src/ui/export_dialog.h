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

struct App;

// Opens the dialog on the next frame, preset from the settings.
void request_export_dialog(App& app, bool glb);
void draw_export_dialog(App& app);

// The save dialog of an export, then the export itself (with the lighting
// of the settings).
void export_with_file_dialog(App& app, bool glb);

// The texel densities the dialog offers (relative to the textures' own) and
// their labels.
constexpr int kExportDensityCount = 4;
extern const float kExportDensities[kExportDensityCount];
extern const char* const kExportDensityLabels[kExportDensityCount];
