// The state of the browser panel and the picked prop/texture — owned by browser.cpp.
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread only.
#pragma once

struct BrowserState {
};
