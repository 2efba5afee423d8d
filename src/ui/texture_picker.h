// The texture picker: the modal "Choose a texture", in which the user chooses
// the texture a prop wears (its skin) or the texture that replaces one of the
// map's textures everywhere the map uses it.
//
// It lists the texture entries of the prop library (filtered by words and by
// whether the open map uses them), shows a large preview of the one looked
// at, and applies the choice through the edit operations as one undo step.
//
// The openers only set the request (PickerState); the window opens on the
// next frame drawn by draw_texture_picker (called from draw_dialogs). The
// openers and the list rule need no GUI (app/picker_requests.cpp); the
// drawing does (ui/texture_picker.cpp). GUI thread only.
#pragma once

#include "app/picker_requests.h"

struct App;

// The modal, once per frame inside a GUI frame (draw_dialogs calls it).
void draw_texture_picker(App& app);
