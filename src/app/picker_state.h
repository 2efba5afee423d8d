// The state of the texture picker — owned by texture_picker.cpp (the openers
// in app/picker_requests.cpp set the request fields).
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edit/edit_document.h"
#include "platform/gpu.h"

enum class PickerMode : uint8_t { prop_skin, map_texture };

struct PickerState {
    bool open_request = false;  // set by the openers; the window opens on the next frame
    bool shown = false;         // the modal was drawn in the last frame
    PickerMode mode = PickerMode::prop_skin;
    // Prop-skin mode: the prop's index when the picker opened, and the prop
    // itself as it was then. The record is the key: an index alone would
    // name another prop once props before it are deleted or undone.
    int32_t target_prop = -1;
    Prop target_record;
    std::string target_texture;  // map-texture mode: the map texture being replaced
    std::string current;         // the prop's skin, or the texture's replacement; empty for none
    std::string looked_at;       // asset path of the texture in the preview
    char search[128] = {};
    int scope = 0;               // 0 "This map", 1 "Every texture"
    std::vector<int32_t> list;   // prop library entry indices, filtered
    std::string list_key;        // the list is rebuilt when this changes

    // The decoded picture of the looked-at texture.
    GpuTexture preview;
    int preview_width = 0, preview_height = 0;
    std::string preview_path;
    bool preview_tried = false;  // preview_path was loaded (or failed to)

    // Where the last frame drew the "Use this texture" button and the first
    // grid cell (screen pixels; read by tests), and the cells laid out.
    float use_box[4] = {};         // x0, y0, x1, y1
    float first_cell[2] = {};      // x, y
    int cells_laid_out = 0;
};
