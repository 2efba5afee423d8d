// The state of the texture picker — owned by texture_picker.cpp.
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread only.
#pragma once

struct PickerState {
};
