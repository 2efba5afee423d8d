// The open map's exports as the program runs them (the File menu, the export
// dialog and the batch options): the edited map to glTF binary or OBJ, and to
// one web page. GUI thread only.
#pragma once

#include <string>

#include "app/app_state.h"
#include "export/export_lighting.h"

// Exports the open map with its edits to `path` (".glb": glTF binary, else
// OBJ), loading every texture first; reports the result. False when nothing
// was written. The baked lighting follows export_lighting_options.
bool export_map(App& app, const std::string& path);
// Exports the edited map as one web page (export/web_export.h).
bool export_web_page(App& app, const std::string& path);
// The exports' lighting: --export-lighting / --export-texel-scale when given,
// else the stored setting.
ExportLightingOptions export_lighting_options(const App& app);

// The save dialog of "Export the map as glTF" / "... as OBJ", then the
// export itself (with the lighting of the settings).
void export_with_file_dialog(App& app, bool glb);
// The save dialog of "Export the map as a web page", then the export.
void export_web_page_with_dialog(App& app);
// The choice made in the export dialog becomes the stored one (written to
// settings.ini only when it changed): lighting 0 none, 1 glTF lightmaps,
// 2 baked; texel_scale relative to the textures' own.
void remember_export_lighting(App& app, int lighting, float texel_scale);
