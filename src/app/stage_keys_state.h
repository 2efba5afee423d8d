// The stage's key state kept between frames (ui/stage_keys.h reads and
// updates it). A plain record kept in UiState.
#pragma once

// Which flight keys are held as part of a shortcut (W A S D Q E, space, the
// four arrows), kept from frame to frame.
struct StageKeyLatch {
    bool held[11] = {};
};
