// The state of the inspector panel — owned by inspector.cpp.
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread only.
#pragma once

struct InspectorState {
};
