// The state of the welcome card and the dialogs — owned by dialogs.cpp.
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread only.
#pragma once

struct DialogsState {
};
