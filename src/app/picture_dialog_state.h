// The state of File > "Save picture of the view..." (drawn by
// ui/picture_dialog.cpp): the size and samples chosen, and the picture being
// drawn band by band (one band a frame, so the progress bar moves and Cancel
// answers) before the save dialog. A plain record kept in UiState.
#pragma once

#include <string>

#include "formats/image.h"
#include "scene/camera.h"

struct PictureDialogState {
    bool open = false;       // wanted: opens itself as a modal popup while set
    int size = 0;            // 0 the stage as it is, 1 1920 x 1080, 2 3840 x 2160, 3 7680 x 4320, 4 own size
    int own_width = 2560, own_height = 1440;
    int samples = 1;         // 0: 1, 1: 4, 2: 16 samples per pixel
    // While drawing: the picture's size, the camera it was asked from, the
    // next band's first row and the bands' height.
    bool drawing = false;
    int width = 0, height = 0, sample_count = 1;
    int next_row = 0, band_rows = 0;
    FlyCamera camera;
    Image picture;
    std::string error;
};
