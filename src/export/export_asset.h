// Exporting one asset on its own: a loaded model (the model viewer's, or a
// map piece loaded by the same loader) through the map exports' writers, and
// a decoded texture as a PNG file.
//
// model_export_model turns a LoadedModel into the ExportModel the GLB and OBJ
// writers take:
//   - one ExportTexture per model texture that some mesh uses, in the order
//     the meshes first use it, named "<name>_<texture index>", holding the
//     decoded picture the viewer draws (width 0 when it was not found: the
//     writers give such a material grey); alpha_masked when any pixel's alpha
//     is below 128 (the viewer draws models with an alpha test at 128);
//   - one ExportMesh per model mesh with triangles, named after the mesh
//     ("<name>_<mesh index>" when the mesh has no name), positions in game
//     units as loaded (the writers convert to metres, Y up, Z negated),
//     texture coordinates and indices unchanged; a mesh without a texture
//     has no material.
//
// export_model_file writes it by extension (".glb" in any case: glTF binary,
// anything else: OBJ with its MTL and textures folder) at the map exports'
// scale and reports "Exported <file>: <N> triangles, <M> materials" (success)
// or "Export failed: <writer's text>" (error). A model that did not load
// reports "Open a model first." (warning) and writes nothing.
//
// export_png_file writes a picture as an 8-bit RGBA PNG under a temporary
// name and renames it over `path` only when complete. Reports "Exported
// <file>: <w> x <h> pixels" (success), "Export failed: cannot encode the
// picture" or "Export failed: cannot write <path>" (error); an empty picture
// reports "Open a texture first." (warning).
//
// Pure over their inputs apart from the files and the log; GUI thread (the
// log). Paths are UTF-8.
#pragma once

#include <string>

#include "export/export_model.h"
#include "formats/image.h"
#include "scene/model_loading.h"

// `name`: the stem the textures and unnamed meshes are named after.
ExportModel model_export_model(const LoadedModel& model, const std::string& name);

bool export_model_file(const LoadedModel& model, const std::string& name, const std::string& path);

bool export_png_file(const Image& picture, const std::string& path);
