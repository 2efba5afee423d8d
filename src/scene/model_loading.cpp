// [SECTION] LoadedModel lifetime
// [SECTION] Textures
// [SECTION] Map pieces
// [SECTION] OBJ and LTB models
// [SECTION] Draw batches
// [SECTION] load_model
#include "scene/model_loading.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include "library/piece_key.h"
#include "library/skin_rules.h"
#include "edit/edit_document.h"
#include "formats/dtx.h"
#include "formats/ltb.h"
#include "formats/obj.h"
#include "formats/world.h"
#include "library/asset_library.h"
#include "scene/map_view.h"
#include "scene/texture_loading.h"

// ---------------------------------------------------------------------------
// [SECTION] LoadedModel lifetime
// ---------------------------------------------------------------------------
namespace {
// Frees each batch's vertex buffer, index buffer and texture, then empties the list. The
// destructor, move assignment, clear_model and build_model_batches all call it before a model's
// batches are replaced or dropped.
void release_batches(std::vector<ModelDrawBatch>& batches) {
    for (ModelDrawBatch& b : batches) {
        gpu_destroy_buffer(b.vertex_buffer);
        gpu_destroy_buffer(b.index_buffer);
        gpu_destroy_texture(b.texture);
    }
    batches.clear();
}
}  // namespace

// Delegates to move assignment. This object's batch list starts empty, so the release_batches call
// there has nothing to free.
LoadedModel::LoadedModel(LoadedModel&& other) noexcept { *this = std::move(other); }

// Releases this model's own batches first, then takes over the other's. other.batches is cleared
// afterwards, so the moved-from model's destructor frees nothing that this model now holds, and
// its ok flag reads false.
LoadedModel& LoadedModel::operator=(LoadedModel&& other) noexcept {
    if (this != &other) {
        release_batches(batches);
        name = std::move(other.name);
        skin = std::move(other.skin);
        batches = std::move(other.batches);
        meshes = std::move(other.meshes);
        textures = std::move(other.textures);
        bounds_min = other.bounds_min;
        bounds_max = other.bounds_max;
        ok = other.ok;
        error = std::move(other.error);
        other.batches.clear();
        other.ok = false;
    }
    return *this;
}

LoadedModel::~LoadedModel() { release_batches(batches); }

// Resets a model to the empty state that load_model starts from. The bounds are set inverted (+1e9
// and -1e9) so that the first position folded in replaces both.
void clear_model(LoadedModel& model) {
    release_batches(model.batches);
    model.name.clear();
    model.skin.clear();
    model.meshes.clear();
    model.textures.clear();
    model.bounds_min = Vec3{1e9f, 1e9f, 1e9f};
    model.bounds_max = Vec3{-1e9f, -1e9f, -1e9f};
    model.ok = false;
    model.error.clear();
}

// Dropping the kept scene makes the next load_piece read and build its map again.
void clear_kept_map(KeptPieceMap& kept) { kept = KeptPieceMap{}; }

// ---------------------------------------------------------------------------
// [SECTION] Textures
// ---------------------------------------------------------------------------
namespace {

// Empties `out` first, so a missing library or a failed lookup leaves a zero-sized image. An empty
// asset list is passed when the sources carry none.
bool load_texture(const std::string& name, Image& out, const ModelSources& sources) {
    static const std::vector<EmbeddedAsset> no_assets;
    out = Image{};
    if (!sources.library) return false;
    return load_named_texture(*sources.library, sources.assets ? *sources.assets : no_assets, name, out);
}

// Matches a name of the form "asset:<id>" against the embedded assets by exact id, so "asset:rock"
// finds the asset whose id is "rock". Names shorter than the prefix are rejected before the
// compare.
const EmbeddedAsset* embedded_model(const std::string& name, const ModelSources& sources) {
    if (!sources.assets || name.size() <= 5 || name.compare(0, 6, "asset:") != 0) return nullptr;
    for (const EmbeddedAsset& asset : *sources.assets)
        if (asset.id.size() == name.size() - 6 && name.compare(6, std::string::npos, asset.id) == 0) return &asset;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Map pieces
// ---------------------------------------------------------------------------
namespace {

// Cuts everything from the last dot of file_name's result: "Brick.dtx" gives "Brick", and "a.b.c"
// gives "a.b". A name with no dot is returned whole.
std::string texture_stem(const std::string& texture) {
    std::string name = file_name(texture);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The kept scene is reused only when it came from the same map path and the same byte range of the
// same source. An empty kept path never matches, so a fresh KeptPieceMap always leads to a build.
bool same_asset(const KeptPieceMap& kept, const std::string& map_path, const AssetRef& asset) {
    return !kept.map_path.empty() && kept.map_path == map_path && kept.source == asset.source.str() &&
           kept.offset == asset.offset && kept.size == asset.size;
}

// Rebuilds one piece of a map as a model. The map is read and built without lightmaps (or the kept
// build is reused) and grouped into pieces. The chosen piece has the key's triangle count and a
// box centre within 2 units of the key's centre on each axis.
bool load_piece(const std::string& name, LoadedModel& out, const ModelSources& sources) {
    PieceKey key;
    if (!parse_piece_key(name, key)) {
        out.error = "not a map object: " + name;
        return false;
    }
    const AssetRef* asset = sources.library ? find(*sources.library, key.map_path) : nullptr;
    if (!asset) {
        out.error = name + " is not in this CrossFire folder";
        return false;
    }
    KeptPieceMap local;
    // Without a caller-supplied kept map, the build lives only for this call, so every piece load
    // reads and builds the whole map again.
    KeptPieceMap& kept = sources.kept_map ? *sources.kept_map : local;
    const std::string map_path = normalise_path(key.map_path);
    // The kept map is cleared before reading, so a failed read leaves it empty rather than holding
    // an older map under stale keys.
    if (!same_asset(kept, map_path, *asset)) {
        clear_kept_map(kept);
        std::vector<uint8_t> bytes;
        World world;
        if (!read(*asset, bytes) || bytes.empty() || !read_world(bytes.data(), bytes.size(), world, nullptr)) {
            out.error = "could not read " + name;
            return false;
        }
        // The file bytes and the parsed world are released as soon as the scene is built, so they
        // are not held while grouping and afterwards.
        bytes = {};
        kept.scene = build_map_scene(world, true, false);
        world = World{};
        PieceGrouping grouping = group_pieces(kept.scene);
        kept.piece_triangles = piece_triangle_lists(grouping.piece_of_triangle, grouping.pieces.size());
        kept.pieces = std::move(grouping.pieces);
        kept.range_of_triangle = range_of_triangles(kept.scene);
        kept.map_path = map_path;
        kept.source = asset->source.str();
        kept.offset = asset->offset;
        kept.size = asset->size;
    }

    int found = -1;
    for (size_t i = 0; i < kept.pieces.size(); ++i) {
        const Piece& p = kept.pieces[i];
        // The piece's triangle count must equal the key's exactly. A negative count is clamped to
        // 0 before the compare.
        if (uint32_t(std::max(p.triangle_count, 0)) != key.triangles) continue;
        float cx = (p.min.x + p.max.x) * 0.5f, cy = (p.min.y + p.max.y) * 0.5f, cz = (p.min.z + p.max.z) * 0.5f;
        // The test is strictly less than 2 units per axis: a centre 1.5 units away still matches,
        // one 2 units away does not. The first match in piece order wins.
        if (std::fabs(cx - key.centre.x) < 2.0f && std::fabs(cy - key.centre.y) < 2.0f &&
            std::fabs(cz - key.centre.z) < 2.0f) {
            found = int(i);
            break;
        }
    }
    if (found < 0) {
        out.error = "that object is no longer in " + file_name(key.map_path) + " (the map changed)";
        return false;
    }
    const std::vector<uint32_t>& triangles = kept.piece_triangles[size_t(found)];
    if (triangles.empty()) {
        out.error = "that object has nothing drawable";
        return false;
    }

    // One mesh per visible material, in material order.
    std::map<int32_t, std::vector<uint32_t>> by_material;
    for (uint32_t t : triangles) {
        // std::map keys the triangles by material index, so the meshes come out in ascending
        // material order whatever order the piece lists its triangles in.
        int32_t range = t < kept.range_of_triangle.size() ? kept.range_of_triangle[t] : -1;
        if (range < 0) continue;
        int32_t material = kept.scene.ranges[size_t(range)].material;
        if (material < 0 || size_t(material) >= kept.scene.materials.size()) continue;
        if (is_invisible_texture(kept.scene.materials[size_t(material)].texture_name)) continue;
        by_material[material].push_back(t);
    }
    for (const auto& [material, tris] : by_material) {
        const std::string& texture = kept.scene.materials[size_t(material)].texture_name;
        ModelMesh mesh;
        mesh.name = texture.empty() ? std::string("untextured") : texture_stem(texture);
        for (uint32_t t : tris) {
            // Triangle t's corners are vertices 3t, 3t+1 and 3t+2, because the scene stores each
            // triangle as three consecutive vertices.
            const SceneVertex* v = &kept.scene.vertices[size_t(t) * 3];
            Vec3 a = v[0].position, b = v[1].position, c = v[2].position;
            Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
            // The face normal is the cross product of the two edges. A degenerate triangle, whose
            // cross product has zero length, gets the up vector (0,1,0).
            Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
            float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (len > 0) n = Vec3{n.x / len, n.y / len, n.z / len};
            else n = Vec3{0, 1, 0};
            // Every corner is written as a new vertex, so the indices simply count 0, 1, 2 and so
            // on, and each triangle carries its own flat normal.
            for (int k = 0; k < 3; ++k) {
                mesh.indices.push_back(uint32_t(mesh.positions.size() / 3));
                // Positions are made relative to the key's centre, which puts the piece's model
                // space around that point. For example, a corner at x=130 with a centre at x=128
                // becomes x=2.
                mesh.positions.insert(mesh.positions.end(), {v[k].position.x - key.centre.x,
                                                             v[k].position.y - key.centre.y,
                                                             v[k].position.z - key.centre.z});
                mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
                mesh.uvs.insert(mesh.uvs.end(), {v[k].u, v[k].v});
            }
        }
        // Each textured material pushes its own Image, even an empty one from a failed load, so
        // mesh.texture points at the image made for it. Untextured meshes get no texture index
        // here.
        if (!texture.empty()) {
            Image image;
            load_texture(texture, image, sources);
            mesh.texture = int32_t(out.textures.size());
            out.textures.push_back(std::move(image));
        }
        out.meshes.push_back(std::move(mesh));
    }
    // The list is empty when every triangle was skipped above, for example a piece drawn only with
    // invisible textures.
    if (out.meshes.empty()) {
        out.error = "that object has nothing drawable";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] OBJ and LTB models
// ---------------------------------------------------------------------------
bool load_obj_asset(const std::string& name, const std::string& skin, const EmbeddedAsset& asset, LoadedModel& out,
                    const ModelSources& sources) {
    ObjMesh obj = read_obj(asset.data.data(), asset.data.size(), 100.0f);
    if (!obj.error.empty()) {
        out.error = name + ": " + obj.error;
        return false;
    }
    ModelMesh mesh;
    mesh.name = asset.name.empty() ? asset.id : asset.name;
    mesh.positions.reserve(obj.positions.size() * 3);
    for (const Vec3& p : obj.positions) mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
    mesh.normals.reserve(obj.positions.size() * 3);
    // Every vertex gets the up normal (0,1,0), one per position; no normals are taken from the
    // OBJ.
    for (size_t i = 0; i < obj.positions.size(); ++i) mesh.normals.insert(mesh.normals.end(), {0.0f, 1.0f, 0.0f});
    mesh.uvs.reserve(obj.texcoords.size() * 2);
    for (const auto& t : obj.texcoords) mesh.uvs.insert(mesh.uvs.end(), {t[0], t[1]});
    mesh.indices.assign(obj.indices.begin(), obj.indices.end());
    // With a skin, the single mesh uses texture 0, which is the skin image pushed here. Without a
    // skin, no texture is attached.
    if (!skin.empty()) {
        Image image;
        load_texture(skin, image, sources);
        mesh.texture = 0;
        out.textures.push_back(std::move(image));
    }
    out.meshes.push_back(std::move(mesh));
    return true;
}

bool load_ltb_asset(const std::string& name, const std::string& skin, const AssetRef& asset, LoadedModel& out,
                    const ModelSources& sources) {
    std::vector<uint8_t> bytes;
    if (!read(asset, bytes)) {
        out.error = "could not read " + name;
        return false;
    }
    lodesdk::LtbModel ltb = lodesdk::read_ltb(bytes.data(), bytes.size());
    bytes = {};
    if (ltb.pieces.empty()) {
        out.error = name + ": no geometry decoded (" + ltb.error + ")";
        return false;
    }
    // Without a skin, textures are chosen per texture slot from the pieces. textures is sized to
    // the chosen list so that index s is slot s, and a slot chosen as -1 stays an empty image.
    if (skin.empty()) {
        std::vector<SkinPiece> pieces;
        for (const lodesdk::LtbPiece& p : ltb.pieces)
            pieces.push_back(SkinPiece{p.name, lodesdk::usable_texture_slot(p.texture_slot)});
        ModelTextures chosen = choose_model_textures(*sources.library, asset.path, pieces);
        out.textures.resize(chosen.size());
        for (size_t s = 0; s < chosen.size(); ++s)
            if (chosen[s] >= 0) decode_texture_asset(*sources.library, sources.library->entries[size_t(chosen[s])], out.textures[s]);
    } else {
        out.textures.resize(1);
        load_texture(skin, out.textures[0], sources);
    }
    for (const lodesdk::LtbPiece& p : ltb.pieces) {
        ModelMesh mesh;
        mesh.name = p.name;
        // With a skin, every mesh shares texture 0; otherwise each mesh uses its usable slot. An
        // index outside textures becomes -1, which build_model_batches leaves untextured.
        mesh.texture = skin.empty() ? int32_t(lodesdk::usable_texture_slot(p.texture_slot)) : 0;
        if (size_t(mesh.texture) >= out.textures.size()) mesh.texture = -1;
        mesh.positions.reserve(p.vertices.size() * 3);
        mesh.normals.reserve(p.vertices.size() * 3);
        mesh.uvs.reserve(p.vertices.size() * 2);
        for (const lodesdk::LtbVertex& v : p.vertices) {
            mesh.positions.insert(mesh.positions.end(), v.position, v.position + 3);
            mesh.normals.insert(mesh.normals.end(), v.normal, v.normal + 3);
            mesh.uvs.insert(mesh.uvs.end(), v.uv, v.uv + 2);
        }
        mesh.indices.reserve(p.indices.size());
        for (int32_t i : p.indices) mesh.indices.push_back(uint32_t(i));
        out.meshes.push_back(std::move(mesh));
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Draw batches
// ---------------------------------------------------------------------------
void build_model_batches(LoadedModel& model) {
    // Old batches are released first. With no GPU backend, the model keeps its meshes but gets no
    // batches.
    release_batches(model.batches);
    if (gpu_backend() == GpuBackendKind::none) return;
    for (const ModelMesh& mesh : model.meshes) {
        ModelDrawBatch batch;
        batch.bounds_min = Vec3{1e9f, 1e9f, 1e9f};
        batch.bounds_max = Vec3{-1e9f, -1e9f, -1e9f};
        const size_t count = mesh.positions.size() / 3;
        std::vector<ModelVertex> vertices(count);
        for (size_t i = 0; i < count; ++i) {
            ModelVertex& v = vertices[i];
            for (int k = 0; k < 3; ++k) {
                v.position[k] = mesh.positions[i * 3 + size_t(k)];
                // A missing normal defaults to (0,1,0), because k == 1 converts to 1.0 only for y.
                // A missing uv defaults to 0.
                v.normal[k] = i * 3 + size_t(k) < mesh.normals.size() ? mesh.normals[i * 3 + size_t(k)] : (k == 1);
            }
            v.uv[0] = i * 2 < mesh.uvs.size() ? mesh.uvs[i * 2] : 0.0f;
            v.uv[1] = i * 2 + 1 < mesh.uvs.size() ? mesh.uvs[i * 2 + 1] : 0.0f;
            // Each batch keeps its own bounds, taken over its mesh's vertices only.
            batch.bounds_min = Vec3{std::min(batch.bounds_min.x, v.position[0]), std::min(batch.bounds_min.y, v.position[1]),
                                    std::min(batch.bounds_min.z, v.position[2])};
            batch.bounds_max = Vec3{std::max(batch.bounds_max.x, v.position[0]), std::max(batch.bounds_max.y, v.position[1]),
                                    std::max(batch.bounds_max.z, v.position[2])};
        }
        batch.vertex_count = uint32_t(count);
        batch.triangle_count = uint32_t(mesh.indices.size() / 3);
        // A mesh with no positions or no indices gets no buffer of that kind. The batch is still
        // pushed, so batches stay one per mesh, in mesh order.
        if (count > 0)
            batch.vertex_buffer = gpu_make_buffer(
                GpuBufferDesc{GpuBufferKind::vertex, vertices.data(), count * sizeof(ModelVertex), false});
        if (!mesh.indices.empty())
            batch.index_buffer = gpu_make_buffer(GpuBufferDesc{GpuBufferKind::index, mesh.indices.data(),
                                                               mesh.indices.size() * sizeof(uint32_t), false});
        if (mesh.texture >= 0 && size_t(mesh.texture) < model.textures.size()) {
            const Image& image = model.textures[size_t(mesh.texture)];
            // A zero-sized image, as left by a failed texture load, leaves the batch without a
            // texture.
            if (image.width > 0 && image.height > 0)
                batch.texture = gpu_make_texture(GpuTextureDesc{image.width, image.height, image.pixels.data(), true});
        }
        model.batches.push_back(batch);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] load_model
// ---------------------------------------------------------------------------
bool load_model(const std::string& name, const std::string& skin, LoadedModel& out, const ModelSources& sources) {
    // Clearing first means a failed load leaves no meshes, batches or bounds from the previous
    // model. The name and skin are set even when the load fails.
    clear_model(out);
    out.name = name;
    out.skin = skin;

    bool loaded = false;
    try {
        // A name is tried as a map piece ("piece:" prefix) first, then as an embedded OBJ asset,
        // then as a file in the library read as LTB.
        if (name.compare(0, 6, "piece:") == 0) {
            loaded = load_piece(name, out, sources);
        } else {
            if (const EmbeddedAsset* embedded = embedded_model(name, sources)) {
                loaded = load_obj_asset(name, skin, *embedded, out, sources);
            } else if (const AssetRef* asset = sources.library ? find(*sources.library, name) : nullptr) {
                loaded = load_ltb_asset(name, skin, *asset, out, sources);
            } else {
                out.error = name + " is not in this CrossFire folder";
            }
        }
    } catch (const std::bad_alloc&) {
        // Every size is bounded by its file's, but a big enough file (a
        // map for a piece) can still need more memory than there is.
        if (sources.kept_map) clear_kept_map(*sources.kept_map);
        out.error = name + ": too large to load (out of memory)";
        loaded = false;
    }
    // Meshes or textures left by a loader that failed part way are discarded, so a failed model
    // holds only its name, skin and error.
    if (!loaded) {
        out.meshes.clear();
        out.textures.clear();
        return false;
    }

    // The model's bounds span every mesh's positions, starting from the inverted bounds set by
    // clear_model. The test i + 2 < size ignores a trailing incomplete triple.
    for (const ModelMesh& mesh : out.meshes) {
        for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
            out.bounds_min = Vec3{std::min(out.bounds_min.x, mesh.positions[i]), std::min(out.bounds_min.y, mesh.positions[i + 1]),
                                  std::min(out.bounds_min.z, mesh.positions[i + 2])};
            out.bounds_max = Vec3{std::max(out.bounds_max.x, mesh.positions[i]), std::max(out.bounds_max.y, mesh.positions[i + 1]),
                                  std::max(out.bounds_max.z, mesh.positions[i + 2])};
        }
    }
    build_model_batches(out);
    // ok depends on meshes alone, so a model still counts as loaded when no GPU backend made its
    // batches.
    out.ok = !out.meshes.empty();
    if (out.ok) out.error.clear();
    return out.ok;
}

// Copies the handles only. release_batches frees them through the LoadedModel, so a draw must not
// be used after its model is cleared, reloaded or destroyed.
ModelBatchDraw batch_draw(const ModelDrawBatch& batch) {
    ModelBatchDraw d;
    d.vertices = batch.vertex_buffer;
    d.indices = batch.index_buffer;
    d.index_type = GpuIndexType::u32;
    d.vertex_count = batch.vertex_count;
    d.triangle_count = batch.triangle_count;
    d.texture = batch.texture;
    return d;
}

// Makes one draw per batch, in the same order, so draws[i] belongs to batches[i].
std::vector<ModelBatchDraw> batch_draws(const LoadedModel& model) {
    std::vector<ModelBatchDraw> draws;
    draws.reserve(model.batches.size());
    for (const ModelDrawBatch& b : model.batches) draws.push_back(batch_draw(b));
    return draws;
}
