// The state of the export dialog (drawn by ui/export_dialog.cpp): which export it is
// for and the lighting chosen in it. A plain record kept in UiState.
#pragma once

#include <memory>

struct ExportDialogState {
    bool open = false;   // wanted: opens itself as a modal popup while set
    bool glb = true;     // glTF binary, else OBJ
    int lighting = 0;    // 0 none, 1 glTF lightmaps (GLB only), 2 baked into textures
    int density = 0;     // index into the dialog's texel densities
};

// The overview dialog (ui/overview_dialog.cpp): size, style, floors and
// layers, preset from the settings when it opens, then the export's progress.
// The picture sizes the dialog offers (the longer side, in pixels).
inline constexpr int kOverviewSizeCount = 5;
inline constexpr int kOverviewSizes[kOverviewSizeCount] = {1024, 2048, 4096, 8192, 16384};

class OverviewExportRun;

struct OverviewDialogState {
    bool open = false;
    // While the pictures are drawn (after the save dialog): the run, stepped
    // a band per frame under a progress bar (app/overview_steps.h).
    std::shared_ptr<OverviewExportRun> run;
    bool choose_file = false;  // "Choose file..." was pressed: the save dialog once the popup is drawn
    int size = 2048;       // one of the dialog's sizes
    int style = 0;         // 0 textured, 1 plan
    bool floors = false;   // one picture per floor
    bool layers[4] = {true, true, true, true};  // spawns, cameras, markers, scale
};
