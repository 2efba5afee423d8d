// What the commands ask of the panels, dialogs and viewers: each sets the
// view state the panels draw from on the next frame (a dialog to open, a
// browser category to show, a viewer option), and nothing else. The panels
// in ui/ draw that state. GUI thread only; no GUI frame needed.
#pragma once

#include <string>

struct App;

// Opens the copy dialog on `source` (empty: the stored source, else the
// guessed install); `update` for the update after a game patch. The
// estimate of the source starts at once.
void open_copy_dialog(App& app, const std::string& source, bool update);
void open_storage_dialog(App& app);
void show_shortcuts_window(App& app);
void show_about_window(App& app);

// The export dialog opens on the next frame, preset from the settings.
void request_export_dialog(App& app, bool glb);
// "Export overview image...": the dialog opens on the next frame, preset
// from the settings; overview_size_index is the offered size
// (kOverviewSizes) nearest to `size`.
void request_overview_dialog(App& app);
int overview_size_index(int size);
// "Save picture of the view...": the dialog opens on the next frame (only
// with a map ready to draw).
void request_picture_dialog(App& app);
// The texel densities the export dialog offers (relative to the textures'
// own), their labels, and the offered density nearest to a scale.
constexpr int kExportDensityCount = 4;
extern const float kExportDensities[kExportDensityCount];
extern const char* const kExportDensityLabels[kExportDensityCount];
int export_density_index(float texel_scale);

// The browser on `category` (0 Maps, 4 Props, 6 Textures, ...): sets the
// category, clears the browser's filter and opens the browser.
void browser_show_category(App& app, int category);
// No browser row is selected any more (the library is about to be replaced).
void browser_clear_selection(App& app);

// The asset viewers (model and texture): wireframe and textures of the model
// viewer, and framing the viewed model or texture. Each does nothing when no
// viewer is showing. The two queries give the model viewer's options.
void viewer_toggle_wireframe(App& app);
void viewer_toggle_textures(App& app);
void viewer_frame(App& app);
bool viewer_wireframe(const App& app);
bool viewer_textures(const App& app);
// The path of the file a viewer shows (view states 2, 3 and 4); empty when
// none.
std::string viewer_file_path(const App& app);
