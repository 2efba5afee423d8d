// [SECTION] Helpers
// [SECTION] Pieces
// [SECTION] Texture swaps
// [SECTION] Props
// [SECTION] Full apply
// [SECTION] Objects
#include "scene/apply_edits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "edit/map_edit_file.h"
#include "platform/gpu.h"
#include "scene/model_loading.h"

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
bool edit_map_ready(const EditContext& ctx) {
    // True only when a map and edit state exist, the map is open and its scene is ready;
    // apply_edits does nothing otherwise, while refresh_piece checks only that map and edit are
    // set.
    return ctx.map && ctx.edit && ctx.map->open && ctx.map->scene.ready;
}

// Builds the key that texture swaps compare, byte by byte: backslashes become '/', ASCII capitals
// become lower case, and other bytes pass through unchanged, so "\\Textures\\Wall.PNG" becomes
// "/textures/wall.png" before the leading trim.
std::string normalise_texture_name(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        out += c;
    }
    // Counts the leading '/' and '.' characters after conversion, so "./a/b" and "../a" become
    // "a/b" and "a"; a name made only of these characters becomes empty.
    size_t skip = 0;
    while (skip < out.size() && (out[skip] == '/' || out[skip] == '.')) ++skip;
    return out.substr(skip);
}

// ---------------------------------------------------------------------------
// [SECTION] Pieces
// ---------------------------------------------------------------------------
Vec3 transform_by_piece_edit(const PieceEdit& e, Vec3 p) {
    // Every vertex of a hidden piece lands on the one point e.centre, so its triangles have zero
    // area.
    if (e.hidden) return e.centre;
    // The matrix is read column by column with the translation in m[12..14] and is applied to the
    // offset from the edit's centre, without adding the centre back; the centre itself therefore
    // moves to (m[12], m[13], m[14]), which is why frame_piece uses those values as the piece's
    // new centre.
    const float* m = e.matrix.m;
    float dx = p.x - e.centre.x, dy = p.y - e.centre.y, dz = p.z - e.centre.z;
    return {m[0] * dx + m[4] * dy + m[8] * dz + m[12], m[1] * dx + m[5] * dy + m[9] * dz + m[13],
            m[2] * dx + m[6] * dy + m[10] * dz + m[14]};
}

// Guards the index, so fitting[size_t(n)] in apply_pieces stays in range.
bool piece_edit_fits(const std::vector<Piece>& pieces, int32_t n, const PieceEdit& e) {
    if (n < 0 || size_t(n) >= pieces.size()) return false;
    const Piece& p = pieces[size_t(n)];
    // A negative triangle count never fits; otherwise it must equal tris exactly.
    if (p.triangle_count < 0 || uint32_t(p.triangle_count) != e.tris) return false;
    // Example: box centre (10, 0, 0) and edit centre (10.4, 0, 0) fit, while a gap of exactly 1.0
    // on any axis fails.
    Vec3 c = box_centre(p.min, p.max);
    // Written so that a NaN centre fails too.
    return std::fabs(e.centre.x - c.x) < 1.0f && std::fabs(e.centre.y - c.y) < 1.0f &&
           std::fabs(e.centre.z - c.z) < 1.0f;
}

namespace {

// Writes the whole shown vertex list in one call at offset 0; nothing is sent when no buffer
// exists (id 0) or the list is empty.
void upload_all_vertices(OpenMap& map) {
    const std::vector<SceneVertex>& shown = shown_vertices(map.scene, map.lists);
    // While the original map is shown the buffer keeps the as-built vertices.
    if (map.scene.vertex_buffer.id == 0 || shown.empty() || map.showing_original) return;
    gpu_update_buffer(map.scene.vertex_buffer, 0, shown.data(), shown.size() * sizeof(SceneVertex));
}

// Recomputes every moved position from the as-built vertices on each call, so edits removed from
// the document stop showing; vertices_version is bumped even when nothing ends up moving.
void apply_pieces(OpenMap& map, const EditSet& edits) {
    const std::vector<SceneVertex>& built = map.scene.vertices;
    ++map.lists.vertices_version;
    const std::vector<Piece>& pieces = map.lists.pieces;
    // Indexed by piece number and allocated only on the first fitting edit, so an empty `fitting`
    // afterwards means no edit fits.
    std::vector<const PieceEdit*> fitting;
    std::vector<int32_t> misfits;
    for (const auto& [n, e] : edits.pieces) {
        if (piece_edit_fits(pieces, n, e)) {
            if (fitting.empty()) fitting.assign(pieces.size(), nullptr);
            fitting[size_t(n)] = &e;
        } else {
            misfits.push_back(n);
        }
    }
    if (fitting.empty()) {
        // Nothing moves: the built vertices are shown, without a copy.
        std::vector<SceneVertex>().swap(map.lists.edited_vertices);
    } else {
        // Checked before vertices_to_edit is called; only an edited list that already had contents
        // is reset to the built vertices on the next line.
        const bool fresh = map.lists.edited_vertices.empty();
        std::vector<SceneVertex>& shown = vertices_to_edit(map.scene, map.lists);
        if (!fresh) shown = built;  // drops older edits, reusing the storage
        // Walk only the triangles of the fitting pieces when the lists exist;
        // the per-triangle walk below gives the same result in the same order.
        const std::vector<int32_t>& owner = map.lists.piece_of_triangle;
        // Bounded by both lists: with 300 shown vertices and 90 owner entries, 90 triangles are
        // walked and the rest keep whatever the list already holds.
        size_t triangles = std::min(owner.size(), shown.size() / 3);
        for (size_t t = 0; t < triangles; ++t) {
            int32_t p = owner[t];
            // Triangles owned by no piece (negative), by a number past the piece list, or by a
            // piece without a fitting edit keep their positions.
            if (p < 0 || size_t(p) >= fitting.size() || !fitting[size_t(p)]) continue;
            const PieceEdit& e = *fitting[size_t(p)];
            // Always transforms from `built`, never from `shown`, so repeated applies do not
            // compound; only the position is replaced, the vertex's other fields stay as copied.
            for (size_t k = 3 * t; k < 3 * t + 3; ++k) shown[k].position = transform_by_piece_edit(e, built[k].position);
        }
    }
    // Misfits are reported after the vertices are rewritten, in the order edits.pieces is walked.
    for (int32_t n : misfits)
        add_issue("Piece " + std::to_string(n) + ": no longer matches the installed map, left out");
    upload_all_vertices(map);
}

}  // namespace

// Works from piece_triangles (the triangle numbers of one piece) and applies the document's edit
// without the fit check apply_pieces makes; with no edit the piece goes back to its built
// vertices.
void refresh_piece(EditContext& ctx, int32_t n) {
    if (!ctx.map || !ctx.edit) return;
    OpenMap& map = *ctx.map;
    const std::vector<std::vector<uint32_t>>& lists = map.lists.piece_triangles;
    if (n < 0 || size_t(n) >= lists.size()) return;
    const EditSet& edits = ctx.edit->document.edits;
    auto found = edits.pieces.find(n);
    const PieceEdit* e = found == edits.pieces.end() ? nullptr : &found->second;
    const std::vector<SceneVertex>& built = map.scene.vertices;
    std::vector<SceneVertex>& shown = vertices_to_edit(map.scene, map.lists);
    // Span of vertex indices touched so far; SIZE_MAX in `lowest` means no triangle was rewritten.
    size_t lowest = SIZE_MAX, highest = 0;
    ++map.lists.vertices_version;
    // Example: triangles {4, 9} give first indices 12 and 27, so lowest 12 and highest 29, and 18
    // vertices are uploaded, including the unchanged ones of triangles 5 to 8 lying between them.
    for (uint32_t t : lists[size_t(n)]) {
        size_t first = size_t(t) * 3;
        // Triangles past the end of either vertex list are skipped rather than read out of range.
        if (first + 3 > built.size() || first + 3 > shown.size()) continue;
        for (size_t v = first; v < first + 3; ++v) {
            shown[v] = built[v];
            if (e) shown[v].position = transform_by_piece_edit(*e, built[v].position);
        }
        lowest = std::min(lowest, first);
        highest = std::max(highest, first + 2);
    }
    // The in-memory vertices are already updated; only the upload is skipped when nothing was
    // touched, no buffer exists or the original map is shown.
    if (lowest == SIZE_MAX || map.scene.vertex_buffer.id == 0 || map.showing_original) return;
    gpu_update_buffer(map.scene.vertex_buffer, lowest * sizeof(SceneVertex), &shown[lowest],
                      (highest - lowest + 1) * sizeof(SceneVertex));
}

// ---------------------------------------------------------------------------
// [SECTION] Texture swaps
// ---------------------------------------------------------------------------
void release_swap_overrides(MapScene& scene) {
    // Only overrides holding a texture (id not 0) are destroyed; clear then drops every entry.
    for (SwapOverride& o : scene.swap_overrides)
        if (o.texture.id != 0) gpu_destroy_texture(o.texture);
    scene.swap_overrides.clear();
}

namespace {

// Tries a mipmapped texture first and retries without mipmaps when the gpu module returns id 0;
// the result can still have id 0, which the caller treats as no usable override.
GpuTexture make_swap_texture(const Image& picture) {
    GpuTextureDesc desc;
    desc.width = picture.width;
    desc.height = picture.height;
    desc.rgba = picture.pixels.data();
    desc.mipmaps = true;
    GpuTexture t = gpu_make_texture(desc);
    if (t.id == 0) {
        desc.mipmaps = false;
        t = gpu_make_texture(desc);
    }
    return t;
}

// Reads the alpha byte of each RGBA pixel (indices 3, 7, 11, ...); a 2x1 picture whose alphas are
// 255 and 100 counts as cut-out.
bool has_cut_out_pixels(const Image& picture) {
    for (size_t i = 3; i < picture.pixels.size(); i += 4)
        if (picture.pixels[i] < 128) return true;
    return false;
}

// Starts from no overrides each pass, so a swap removed from the document disappears; one picture
// is read per swap and shared by every material whose normalised texture name matches.
void apply_texture_swaps(EditContext& ctx) {
    MapScene& scene = ctx.map->scene;
    release_swap_overrides(scene);
    for (const TextureSwap& swap : ctx.edit->document.edits.textures) {
        Image picture;
        // A picture counts as read only when the loader exists and succeeds, both sides are
        // positive and the pixel data holds exactly width * height * 4 bytes.
        bool read = ctx.load_texture && ctx.load_texture(swap.to, picture) && picture.width > 0 &&
                    picture.height > 0 &&
                    picture.pixels.size() == size_t(picture.width) * size_t(picture.height) * 4;
        std::string from_file(file_name_of(swap.from));
        if (!read) add_issue("Texture swap " + from_file + " -> " + swap.to + ": the picture could not be read");
        std::string from = normalise_texture_name(swap.from);
        bool used = false;
        bool alpha = read && has_cut_out_pixels(picture);
        for (size_t i = 0; i < scene.materials.size(); ++i) {
            if (normalise_texture_name(scene.materials[i].texture_name) != from) continue;
            used = true;
            // A material still counts as using the texture when the picture failed, so only the
            // read issue is reported for that swap.
            if (!read) continue;
            // Grown to one entry per material so that override i belongs to material i.
            if (scene.swap_overrides.size() < scene.materials.size())
                scene.swap_overrides.resize(scene.materials.size());
            SwapOverride& o = scene.swap_overrides[i];
            // A later swap of the same texture replaces the texture an earlier swap made.
            if (o.texture.id != 0) gpu_destroy_texture(o.texture);
            o.texture = make_swap_texture(picture);
            // Cut-out drawing is marked only when a texture was actually made.
            o.has_alpha = o.texture.id != 0 && alpha;
        }
        if (!used) add_issue("Texture swap " + from_file + ": this map does not use that texture");
    }
    // The renderer reads one entry per material; keep the list that long.
    if (scene.swap_overrides.size() < scene.materials.size()) scene.swap_overrides.resize(scene.materials.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Props
// ---------------------------------------------------------------------------
const PropModel* prop_model(EditContext& ctx, const std::string& model, const std::string& skin) {
    // Exact string match on model and skin; a hit, including a cached failure, returns at once
    // without loading or reporting.
    if (!ctx.cache) return nullptr;
    for (const PropModel& e : ctx.cache->entries)
        if (e.model == model && e.skin == skin) return &e;
    PropModel entry;
    entry.model = model;
    entry.skin = skin;
    // With no loader every new entry fails with this fixed reason.
    if (ctx.load_model) {
        ctx.load_model(entry);
    } else {
        entry.loaded = false;
        entry.reason = "models cannot be loaded here";
    }
    // A failure always ends with a reason and no meshes, and its issue is raised only here, when
    // the entry is first made.
    if (!entry.loaded) {
        if (entry.reason.empty()) entry.reason = "could not load " + model;
        entry.meshes.reset();
        add_issue("Prop: " + entry.reason);
    }
    describe_prop_model(entry);
    // The returned pointer is into the vector, so a later push_back that reallocates or a prune
    // invalidates it.
    ctx.cache->entries.push_back(std::move(entry));
    return &ctx.cache->entries.back();
}

PropModelLoader prop_model_loader(const ModelSources& sources) {
    // The lambda holds its own copy of `sources`; the model object is shared with the entry only
    // on success.
    return [sources](PropModel& out) {
        auto model = std::make_shared<LoadedModel>();
        if (load_model(out.model, out.skin, *model, sources)) {
            out.loaded = true;
            out.bounds_min = model->bounds_min;
            out.bounds_max = model->bounds_max;
            out.meshes = std::move(model);
        } else {
            out.loaded = false;
            // On failure the error text left in the model becomes the reason, and the model itself
            // is dropped when the lambda returns.
            out.reason = model->error;
        }
    };
}

void describe_prop_model(PropModel& entry) {
    // Cleared first, so a failed or empty entry ends with no draws and no picks.
    entry.draws.clear();
    entry.picks.clear();
    if (!entry.loaded || !entry.meshes) return;
    const LoadedModel& model = *entry.meshes;
    entry.draws = batch_draws(model);
    entry.picks.reserve(model.meshes.size());
    for (const ModelMesh& mesh : model.meshes) {
        PickMesh p;
        // The pick pointers refer into the shared model's arrays and stay valid only while
        // `entry.meshes` keeps that model.
        p.vertices = reinterpret_cast<const uint8_t*>(mesh.positions.data());
        p.stride = 3 * sizeof(float);
        // Positions are flat floats, three per vertex: 30 floats give 10 vertices.
        p.vertex_count = uint32_t(mesh.positions.size() / 3);
        p.indices = mesh.indices.data();
        p.index_count = uint32_t(mesh.indices.size());
        entry.picks.push_back(p);
    }
}

// Compares every entry with every prop; kept entries are moved in their old order.
void prune_prop_models(PropModelCache& cache, const std::vector<Prop>& props) {
    std::vector<PropModel> kept;
    kept.reserve(cache.entries.size());
    for (PropModel& e : cache.entries) {
        bool used = false;
        for (const Prop& p : props)
            if (p.model == e.model && p.skin == e.skin) {
                used = true;
                break;
            }
        if (used) kept.push_back(std::move(e));
    }
    cache.entries.swap(kept);  // the dropped entries release their models here
}

void clear_prop_models(PropModelCache& cache) { cache.entries.clear(); }

// ---------------------------------------------------------------------------
// [SECTION] Full apply
// ---------------------------------------------------------------------------
void apply_edits(EditContext& ctx) {
    // Returning here leaves the previous Issues list untouched.
    if (!edit_map_ready(ctx)) return;
    OpenMap& map = *ctx.map;
    const EditSet& edits = ctx.edit->document.edits;
    // Cleared first, so afterwards the list shows only what this pass found.
    clear_issues();
    apply_pieces(map, edits);
    // Object edits are only checked here, not applied; object_hidden and object_position_at read
    // them on demand. Example: an edit for index 12 named "lamp" against map object 12 named
    // "crate" is reported.
    for (const auto& [index, e] : edits.objects) {
        const MapObject* found = nullptr;
        for (const MapObject& o : map.objects)
            if (int64_t(o.index) == int64_t(index)) {
                found = &o;
                break;
            }
        if (!found || found->name != e.name)
            add_issue("Object " + e.name + ": not in the installed map any more, left out");
    }
    apply_texture_swaps(ctx);
    for (int n : ctx.edit->document.path_dropped)
        add_issue("Camera path: keyframe " + std::to_string(n) + " of the file is malformed, left out");
    for (int n : ctx.edit->document.measures_dropped)
        add_issue("Measurement " + std::to_string(n) + " of the file is malformed, left out");
    for (int n : ctx.edit->document.sightlines_dropped)
        add_issue("Sightline " + std::to_string(n) + " of the file is malformed, left out");
    if (ctx.cache) {
        // Pruning runs before loading, so models no prop uses are released first; it moves
        // entries, invalidating earlier prop_model pointers.
        prune_prop_models(*ctx.cache, edits.props);
        for (const Prop& p : edits.props) {
            const PropModel* m = prop_model(ctx, p.model, p.skin);
            // A prop whose first load fails gets two issues, "Prop: reason" from prop_model and
            // this one; later passes hit the cache and add only this one.
            if (m && !m->loaded) add_issue("Prop " + p.name + ": " + m->reason);
        }
    }
    if (ctx.selection_kind && ctx.selection_index) {
        int32_t kind = *ctx.selection_kind, index = *ctx.selection_index;
        // Only prop (3) and marker (4) selections index lists that edits can shorten; an index
        // past the end resets to kind 0, index -1.
        bool stale = (kind == 3 && (index < 0 || size_t(index) >= edits.props.size())) ||
                     (kind == 4 && (index < 0 || size_t(index) >= edits.markers.size()));
        if (stale) {
            *ctx.selection_kind = 0;
            *ctx.selection_index = -1;
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Objects
// ---------------------------------------------------------------------------
bool object_facts(const OpenMap& map, size_t position, ObjectFacts& out) {
    if (position >= map.objects.size()) return false;
    const MapObject& o = map.objects[position];
    // The map's index is narrowed to int32_t.
    out.index = int32_t(o.index);
    out.name = o.name;
    out.pos = o.position;
    return true;
}

bool object_hidden(const OpenMap& map, const EditSet& edits, size_t position) {
    ObjectFacts facts;
    if (!object_facts(map, position, facts)) return false;
    const ObjectEdit* e = live_object_edit(edits, &facts);
    // With no live edit the object counts as shown.
    return e && e->hidden;
}

Vec3 object_position_at(const OpenMap& map, const EditSet& edits, size_t position) {
    ObjectFacts facts;
    if (!object_facts(map, position, facts)) return {};
    const ObjectEdit* e = live_object_edit(edits, &facts);
    // Without a live edit the object stands where the world file puts it.
    return e ? e->to : facts.pos;
}
