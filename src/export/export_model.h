// ExportModel: what an export writes, gathered fresh for every export.
//
// The exporters (GLB and OBJ) are pure over this record: they never look at
// the open map. Positions are in game units; the writers convert them to
// metres with Y up and Z negated, and swap the winding to match the mirror.
// Owned by value by the export call that built it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/image.h"

struct ExportTexture {
    // A map texture's file name without folders and without anything from
    // its first '.' on, "untextured" for geometry without a material, or a
    // name derived from a prop.
    std::string name;
    // Width 0 when the texture could not be loaded (written as grey).
    Image image;
    // Set when at least one pixel has alpha below 128.
    bool alpha_masked = false;
};

struct ExportMesh {
    std::string name;
    // Index into ExportModel::textures; anything out of range means "no
    // material".
    int32_t texture = -1;
    std::vector<float> positions;  // x, y, z triples in game units
    std::vector<float> uvs;        // u, v pairs, one pair per position
    std::vector<uint32_t> indices; // three per triangle, into the positions
};

struct ExportModel {
    std::vector<ExportTexture> textures;  // in the order first needed
    std::vector<ExportMesh> meshes;       // in creation order
};

// Number of triangles over all meshes (index count / 3 each).
inline uint64_t export_triangle_count(const ExportModel& model) {
    uint64_t n = 0;
    for (const auto& m : model.meshes) n += m.indices.size() / 3;
    return n;
}

// True when `mesh.texture` names one of `model`'s textures.
inline bool export_texture_valid(const ExportModel& model, const ExportMesh& mesh) {
    return mesh.texture >= 0 && static_cast<size_t>(mesh.texture) < model.textures.size();
}
