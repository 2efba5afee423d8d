// The user's own files: an OBJ model placed as a prop and a PNG picture worn
// by a map texture. The file is embedded byte for byte in the edit document
// (an EmbeddedAsset, "asset:" + id) so a saved .kst carries it.
//
// add_user_model / add_user_picture ask for the file (nothing is shown in a
// batch run) and call embed_user_model / embed_user_picture, which do the
// rest for a chosen path. GUI thread only.
#pragma once

#include <string>

#include "app/app_state.h"

// "Your OBJ...": false when nothing was placed.
bool add_user_model(App& app);
// Reads `path`, checks it with the OBJ reader (scale 100), embeds it as a
// "mesh" asset and places it as a prop at the placement point. Reports
// "Could not read <path>" or "<file name>: <reader message>" at error level
// and adds nothing on failure.
bool embed_user_model(App& app, const std::string& path);

// "Your PNG..." for one map texture: false when no swap was made.
bool add_user_picture(App& app, const std::string& texture_name);
// Reads `path`, checks that it decodes, embeds it as a "texture" asset and
// swaps `texture_name` for it. Reports "Could not read <path>" or
// "<file name>: not a PNG this can read" at error level on failure. A
// picture whose bytes are already embedded is worn from that copy.
bool embed_user_picture(App& app, const std::string& texture_name, const std::string& path);
