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
    // An earlier texture (index into ExportModel::textures) whose picture
    // this one shows, so the picture is stored once; -1 when `image` is its own.
    int32_t picture_of = -1;
    // The lightmap page (index into ExportModel::lightmap_pages) laid over
    // this texture through the meshes' second UV set, or -1.
    int32_t lightmap_page = -1;
};

struct ExportMesh {
    std::string name;
    // Index into ExportModel::textures; anything out of range means "no
    // material".
    int32_t texture = -1;
    std::vector<float> positions;  // x, y, z triples in game units
    std::vector<float> uvs;        // u, v pairs, one pair per position
    std::vector<uint32_t> indices; // three per triangle, into the positions
    // Second UV set (lightmap page coordinates): empty, or one pair per position.
    std::vector<float> uvs2;
    // Where the map's baked lighting comes from, kept only when an export asks
    // for lighting (see export_lighting.h) and consumed by it: the scene's
    // lightmap coordinates (one pair per position) and, per triangle, the
    // scene's lightmap index (-1: unlit). Empty for props.
    std::vector<float> lightmap_uvs;
    std::vector<int32_t> lightmap_of_triangle;
};

struct ExportModel {
    std::vector<ExportTexture> textures;  // in the order first needed
    std::vector<ExportMesh> meshes;       // in creation order
    // Lightmap pages referred to by ExportTexture::lightmap_page (RGBA,
    // written as PNG pictures beside the textures).
    std::vector<Image> lightmap_pages;
};

// The picture texture `index` shows (its own, or the one it shares).
inline const Image& export_picture(const ExportModel& model, size_t index) {
    const ExportTexture& t = model.textures[index];
    if (t.picture_of >= 0 && static_cast<size_t>(t.picture_of) < model.textures.size() && t.picture_of != static_cast<int32_t>(index))
        return model.textures[static_cast<size_t>(t.picture_of)].image;
    return t.image;
}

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
