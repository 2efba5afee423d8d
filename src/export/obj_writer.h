// Wavefront OBJ + MTL + PNG writer over an ExportModel.
//
// For an output path "<folder>/<stem>.<ext>" it writes:
//   - the OBJ text at the path;
//   - "<folder>/<stem>.mtl", one material per texture;
//   - "<folder>/<stem>_textures/<material>.png" for every texture with a
//     picture that encodes (the folder is created only when the first picture
//     is written; other files in it are left alone).
// Texture i's material is named "<i>_<stem of the texture name>", and an
// object is named after its mesh; in both every byte other than an ASCII
// letter, digit, '_', '-' or '.' becomes '_' (an empty name becomes
// "material"). Positions become metres with Y up and Z negated, texture V is
// flipped (1 - v), and triangles are written c-b reversed (a, c, b) to keep
// their winding after the mirror. A mesh without one UV pair per position
// gets "vt 0.000000 1.000000" for every position.
//
// Every file goes through a temporary file renamed over its target, so a
// failure never leaves a half-written file under a final name; the MTL and
// OBJ are only put in place once both were written completely.
//
// Errors: "cannot write the .mtl beside " + path (nothing written),
// "writing " + picture path + " failed", "cannot write " + path,
// "writing " + path + " failed" (for the OBJ or the MTL file's path).
#pragma once

#include <string>

#include "export/export_model.h"

// The name rule above applied to any text.
std::string obj_safe_name(const std::string& text);
// The material name of texture `index` named `texture_name`.
std::string obj_material_name(size_t index, const std::string& texture_name);

bool write_obj(const ExportModel& model, const std::string& path, float scale, std::string& error);
