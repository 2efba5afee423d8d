// Everything the interface keeps between frames, one record per panel.
// Each record lives in its own header and is changed only by its panel's
// code (or by run_command); the App holds one UiState for the whole run.
#pragma once

#include "app/browser_state.h"
#include "app/dialogs_state.h"
#include "app/inspector_state.h"
#include "app/picker_state.h"
#include "app/shell_state.h"
#include "app/tray_state.h"
#include "app/export_dialog_state.h"
#include "app/picture_dialog_state.h"
#include "app/stage_keys_state.h"

struct UiState {
    ShellState shell;
    BrowserState browser;
    InspectorState inspector;
    TrayState tray;
    DialogsState dialogs;
    PickerState picker;
    StageKeyLatch stage_keys;  // flight keys held as part of a shortcut
    ExportDialogState export_dialog;
    PictureDialogState picture_dialog;
    OverviewDialogState overview_dialog;
};
