// The batch screenshot (--shot): when the frame is settled enough to be
// captured, and writing the captured picture as a BMP file.
#pragma once

#include <string>

#include "app/app_state.h"
#include "formats/image.h"

// The screenshot check, after the frame is drawn and before it is
// presented. Returns true on the frame whose back buffer must be captured
// (the caller then calls finish_screenshot).
bool screenshot_frame(App& app, bool thumbnails_pending, bool copy_dialog_busy, bool textures_settled);
// Writes the captured picture to --shot and ends the loop; a failure sets 6.
void finish_screenshot(App& app, const Image& picture, bool captured);

// Writes `picture` as a 24-bit bottom-up BMP. False for an empty picture or
// a file that cannot be written, with the reason in `reason` when given.
// Written through a temporary file renamed into place (in place for a device).
bool write_bmp(const std::string& path, const Image& picture, std::string* reason = nullptr);
