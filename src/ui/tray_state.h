// The state of the console tray — owned by tray.cpp.
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread only.
#pragma once

struct TrayState {
};
