// [SECTION] Colours and helpers
// [SECTION] Stage
// [SECTION] Map
// [SECTION] Overlays
// [SECTION] Models
#include "scene/renderer.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "scene/map_objects.h"

// ---------------------------------------------------------------------------
// [SECTION] Colours and helpers
// ---------------------------------------------------------------------------
uint32_t marker_colour(std::string_view kind) {
    if (kind == "spawn_bl") return kSpawnBlColour;
    if (kind == "spawn_gr") return kSpawnGrColour;
    if (kind == "spawn") return kSpawnColour;
    if (kind == "camera") return 0xFF7FC3DE;
    if (kind == "note") return 0xFFF0F0F0;
    return 0xFFE070E0;
}

namespace {

// Points and lines of the overlays; cleared each frame, capacity kept.
std::vector<LineVertex> g_points;
std::vector<LineVertex> g_lines;

GpuStage disabled_stage(int coord_set) {
    GpuStage s;
    s.colour_op = GpuOp::disable;
    s.alpha_op = GpuOp::disable;
    s.coord_set = coord_set;
    return s;
}

}  // namespace

// Copies the slice's switch and bounds as they stand, so a slice that is off still writes its
// min_y and max_y, and the state ignores them while height_clip is false.
void apply_height_slice(GpuDrawState& state, const HeightSlice& slice) {
    state.height_clip = slice.on;
    state.clip_min_y = slice.min_y;
    state.clip_max_y = slice.max_y;
}

// A texture id of 0 means the device made nothing. A size below 1 or a null pixel pointer returns
// that empty texture without calling the device at all.
GpuTexture create_rgba_texture(int width, int height, const uint8_t* rgba, bool mipmaps) {
    if (width < 1 || height < 1 || !rgba) return {};
    GpuTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.rgba = rgba;
    desc.mipmaps = mipmaps;
    GpuTexture t = gpu_make_texture(desc);
    // Only a failed mipmapped request is retried, once, as a single level. A failure without
    // mipmaps is returned as it is.
    if (t.id == 0 && mipmaps) {
        desc.mipmaps = false;
        t = gpu_make_texture(desc);
    }
    return t;
}

// Corners are first placed in the box's own space and then transformed, so a rotated or scaled
// matrix gives a tilted outline rather than an axis-aligned one.
void add_box_lines(Vec3 mn, Vec3 mx, const Mat4& m, uint32_t colour, std::vector<LineVertex>& out) {
    Vec3 c[8];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose max over min for x, y and z. Corner 5 (bits 0 and 2) is
        // (mx.x, mn.y, mx.z).
        Vec3 p{(i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z};
        c[i] = transform_point(m, p);
    }
    // Each pair differs in exactly one bit. The first four pairs are the x edges, the next four
    // the y edges and the last four the z edges.
    static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                     {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : edges) {
        out.push_back({c[e[0]], colour});
        out.push_back({c[e[1]], colour});
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Stage
// ---------------------------------------------------------------------------
namespace {

// Each mode takes its own camera and near and far planes. A frame whose mode lacks its camera (a
// null fly or orbit) gives false, so the callers draw nothing.
bool frame_matrices(const StageFrame& f, float aspect, Mat4& view, Mat4& projection) {
    if (f.mode == StageMode::map && f.fly) {
        view = fly_view(*f.fly);
        projection = perspective_lh(f.fly->fov, aspect, kMapNear, kMapFar);
        return true;
    }
    if (f.mode == StageMode::viewer && f.orbit) {
        view = orbit_view(*f.orbit);
        projection = perspective_lh(f.orbit->fov, aspect, kViewerNear, kViewerFar);
        return true;
    }
    return false;
}

// Starts from the shared model lighting and then lets the viewer's switches override wireframe and
// lighting.
void draw_viewer(const StageFrame& f, const GpuDrawState& base) {
    GpuDrawState s = base;
    setup_model_lighting(s);
    s.wireframe = f.viewer.wireframe;
    s.lighting = f.viewer.lit;
    // Untextured keeps stage 0 on but makes it pass only the diffuse colour, so the batch's
    // texture is bound yet ignored.
    if (!f.viewer.textured) {
        s.stage[0].colour_op = GpuOp::select_arg2;
        s.stage[0].colour_arg2 = GpuArg::diffuse;
    }
    for (std::size_t i = 0; i < f.viewer.batch_count; ++i) draw_model_batch(s, f.viewer.batches[i]);
}

}  // namespace

// Works out the aspect exactly as draw_stage does, so picking and drawing use the same matrices
// for the same back buffer size.
bool stage_matrices(const StageFrame& f, Mat4& view, Mat4& projection) {
    int bw = 0, bh = 0;
    gpu_back_buffer(bw, bh);
    StageViewport vp = stage_viewport(f.stage, bw, bh);
    return frame_matrices(f, float(vp.width) / float(vp.height), view, projection);
}

void draw_stage(const StageFrame& f) {
    if (f.mode == StageMode::none) return;
    int bw = 0, bh = 0;
    gpu_back_buffer(bw, bh);
    StageViewport vp = stage_viewport(f.stage, bw, bh);
    GpuDrawState base;
    // The viewport is set only after the matrices succeed, so a missing camera leaves the viewport
    // untouched.
    if (!frame_matrices(f, float(vp.width) / float(vp.height), base.view, base.projection)) return;
    gpu_viewport(vp.x, vp.y, vp.width, vp.height);
    if (f.mode == StageMode::map) {
        draw_map(f.map, base);
        draw_map_overlays(f, base);
    } else {
        if (f.viewer.turntable) {
            // fmod keeps the angle in [0, 2π) so the float stays precise as gui_time grows. At
            // gui_time 10 the angle is 6.0 radians.
            float a = float(std::fmod(f.viewer.gui_time * 0.6, 6.283185307179586));
            float c = std::cos(a), s = std::sin(a);
            // Writes a rotation about the y axis into the world matrix's upper-left entries. The
            // rest of the default world matrix is left as it was.
            base.world.m[0] = c, base.world.m[2] = -s;
            base.world.m[8] = s, base.world.m[10] = c;
        }
        draw_viewer(f, base);
    }
    // Restores the whole back buffer so the GUI draw that follows is not clipped to the stage.
    gpu_viewport(0, 0, bw, bh);
}

// ---------------------------------------------------------------------------
// [SECTION] Map
// ---------------------------------------------------------------------------
void draw_map(const MapView& view, const GpuDrawState& base) {
    // A scene that is still loading, or has no vertex buffer, draws nothing. Overlays check
    // readiness on their own.
    if (!view.scene || !view.scene->ready || !gpu_valid(view.scene->vertex_buffer)) return;
    const MapScene& scene = *view.scene;
    const ViewOptions& o = scene.options;
    GpuDrawState s = base;
    apply_height_slice(s, view.slice);
    s.lighting = false;
    s.z_test = true;
    s.z_write = true;
    s.wireframe = o.wireframe;
    s.alpha_ref = 128;
    // Pass 0 draws only ranges without alpha and pass 1 only ranges with it, with the alpha test
    // on. All opaque geometry is therefore in the depth buffer before the cut-out surfaces.
    for (int pass = 0; pass < 2; ++pass) {
        s.alpha_test = pass == 1;
        for (const DrawRange& range : scene.ranges) {
            if (range.world_model && !o.world_models) continue;
            if (range.sky && !o.sky_box) continue;
            std::size_t m = std::size_t(range.material);
            const Material* material = m < scene.materials.size() ? &scene.materials[m] : nullptr;
            // The original view ignores texture swaps. Otherwise a swap replaces both the
            // material's texture and its alpha flag.
            const SwapOverride* over = view.original ? nullptr : material_override(scene, m);
            // A blank material is skipped unless a swap gives it a picture. A material index past
            // the list gives a null material and is still drawn, untextured.
            if (material && material->blank && !over) continue;
            // With textures off every range counts as opaque and falls into pass 0.
            bool alpha = o.textures && (over ? over->has_alpha : material && material->has_alpha);
            if ((alpha ? 1 : 0) != pass) continue;

            GpuTexture t;
            if (o.textures) t = over ? over->texture : material ? material->texture : GpuTexture{};
            GpuTexture l;
            if (o.baked_lighting && range.lightmap >= 0 &&
                std::size_t(range.lightmap) < scene.lightmap_textures.size())
                l = scene.lightmap_textures[std::size_t(range.lightmap)];
            bool has_t = t.id != 0, has_l = l.id != 0;

            GpuStage& s0 = s.stage[0];
            s0 = GpuStage{};
            s0.texture = t;
            s0.coord_set = 0;
            s0.clamp = false;
            // With no texture, stage 0 uses the texture factor, kUntexturedFactor, as its colour
            // instead of white times the texture.
            s0.colour_arg1 = has_t ? GpuArg::texture : GpuArg::factor;
            s0.colour_arg2 = GpuArg::diffuse;
            s.texture_factor = has_t ? 0xFFFFFFFF : kUntexturedFactor;
            // With a lightmap, stage 0 passes the texture through and stage 1 multiplies in the
            // lightmap. Vertex diffuse is modulated in only when baked lighting is on but this
            // range has no lightmap.
            s0.colour_op = (has_l || !o.baked_lighting) ? GpuOp::select_arg1 : GpuOp::modulate;
            s0.alpha_arg1 = GpuArg::texture;
            s0.alpha_op = has_t ? GpuOp::select_arg1 : GpuOp::disable;

            GpuStage& s1 = s.stage[1];
            s1 = disabled_stage(1);
            // Lightmap coordinates use coordinate set 1 and are clamped. The texture on stage 0
            // wraps.
            s1.clamp = true;
            if (has_l) {
                s1.texture = l;
                s1.colour_arg1 = GpuArg::texture;
                s1.colour_arg2 = GpuArg::current;
                // Overbright doubles the product, so lightmap texels above mid grey brighten the
                // texture.
                s1.colour_op = o.overbright ? GpuOp::modulate2x : GpuOp::modulate;
                s1.alpha_arg1 = GpuArg::current;
                s1.alpha_op = GpuOp::select_arg1;
            }
            gpu_set_state(s);
            const uint32_t max_vertices = kMaxTrianglesPerDraw * 3;
            // Splits a range into draws of at most kMaxTrianglesPerDraw triangles (900000
            // vertices). A range of 2000000 vertices goes out as 900000, 900000 and 200000.
            for (uint32_t done = 0; done < range.vertex_count;) {
                uint32_t n = std::min(range.vertex_count - done, max_vertices);
                gpu_draw(scene.vertex_buffer, GpuVertexFormat::scene, GpuPrimitive::triangles,
                         range.first_vertex + done, n);
                done += n;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Overlays
// ---------------------------------------------------------------------------
void draw_map_overlays(const StageFrame& f, const GpuDrawState& base) {
    const MapView& view = f.map;
    if (!view.scene || !view.scene->ready) return;
    bool wireframe = view.scene->options.wireframe;

    // 1. Props.
    if (f.overlay.props && view.props.lookup && view.props.count > 0) {
        GpuDrawState s = base;
        apply_height_slice(s, view.slice);
        setup_model_lighting(s);
        s.wireframe = wireframe;
        for (std::size_t i = 0; i < view.props.count; ++i) {
            PropView prop;
            if (!view.props.lookup(view.props.context, i, prop)) continue;
            s.world = prop.matrix;
            for (std::size_t b = 0; b < prop.batch_count; ++b) draw_model_batch(s, prop.batches[b]);
        }
    }

    // 2. Plain coloured state for points and lines.
    GpuDrawState s = base;
    apply_height_slice(s, view.slice);
    s.world = Mat4{};
    s.lighting = false;
    s.alpha_test = false;
    s.wireframe = false;
    s.stage[0] = disabled_stage(0);
    s.stage[0].colour_op = GpuOp::select_arg2;
    s.stage[0].colour_arg2 = GpuArg::diffuse;
    s.stage[1] = disabled_stage(1);
    s.point_size = 10;

    // 3. Translucent triangles over the floor, in slices the draw can take.
    if (f.extra_triangles && f.extra_triangles->size() >= 3) {
        GpuDrawState t = s;
        t.stage[0].alpha_op = GpuOp::select_arg2;
        t.stage[0].alpha_arg2 = GpuArg::diffuse;
        t.blend = true;
        // Blended triangles are depth tested against the map but do not write depth, so
        // overlapping triangles do not hide each other.
        t.z_write = false;
        gpu_set_state(t);
        const std::vector<LineVertex>& tris = *f.extra_triangles;
        // A trailing partial triangle is dropped: 10 vertices become 9. Slices are whole triangles
        // because 900000 is a multiple of 3.
        const std::size_t total = tris.size() / 3 * 3, slice = std::size_t(kMaxTrianglesPerDraw) * 3;
        for (std::size_t at = 0; at < total; at += slice)
            gpu_draw_memory(tris.data() + at, uint32_t(std::min(slice, total - at)), GpuVertexFormat::coloured,
                            GpuPrimitive::triangles);
    }

    // 4. Points.
    g_points.clear();
    if (view.objects)
        for (const MapObject& o : *view.objects) {
            bool hidden = false;
            Vec3 p = object_position(o, view.edits, &hidden);
            if (hidden) continue;
            ObjectClass c = classify_object(o.name);
            // Objects that are neither spawn nor camera follow the other-objects switch. Spawns
            // and cameras share one switch.
            if (c == ObjectClass::other ? !f.overlay.other_objects : !f.overlay.spawns_cameras) continue;
            uint32_t colour = c == ObjectClass::spawn    ? spawn_colour(spawn_team(o.name))
                              : c == ObjectClass::camera ? kCameraColour
                                                         : kOtherObjectColour;
            g_points.push_back({p, colour});
        }
    if (f.overlay.markers && view.edits)
        for (const Marker& m : view.edits->markers) g_points.push_back({m.pos, marker_colour(m.kind)});
    if (!g_points.empty()) {
        gpu_set_state(s);
        gpu_draw_memory(g_points.data(), uint32_t(g_points.size()), GpuVertexFormat::coloured,
                        GpuPrimitive::points);
    }

    // 5. Lines, without depth testing.
    g_lines.clear();
    if (f.overlay.markers && view.edits)
        for (const Marker& m : view.edits->markers) {
            // Yaw is stored in degrees. The 60-unit stub lies in the horizontal plane, along +z at
            // yaw 0 and along +x at yaw 90.
            float y = m.yaw * 3.1415927f / 180.0f;
            uint32_t colour = marker_colour(m.kind);
            g_lines.push_back({m.pos, colour});
            g_lines.push_back({m.pos + Vec3{std::sin(y) * 60, 0, std::cos(y) * 60}, colour});
        }
    if (f.extra_lines) g_lines.insert(g_lines.end(), f.extra_lines->begin(), f.extra_lines->end());
    const Selection& sel = f.selection;
    if (sel.kind == selection_piece && view.pieces && sel.index >= 0 &&
        std::size_t(sel.index) < view.pieces->size()) {
        const Piece& piece = (*view.pieces)[std::size_t(sel.index)];
        // The box is expressed around the piece's centre so the edit matrix turns and scales it
        // about that centre. Without edits the matrix is only the move to the centre.
        Vec3 centre = box_centre(piece.min, piece.max);
        Mat4 m = view.edits ? piece_matrix(*view.edits, sel.index, centre) : translation(centre);
        add_box_lines(piece.min - centre, piece.max - centre, m, kSelectionColour, g_lines);
    } else if (sel.kind == selection_prop && view.props.lookup && sel.index >= 0 &&
               std::size_t(sel.index) < view.props.count) {
        PropView prop;
        if (view.props.lookup(view.props.context, std::size_t(sel.index), prop))
            add_box_lines(prop.bounds_min, prop.bounds_max, prop.matrix, kSelectionColour, g_lines);
    }
    if (!g_lines.empty()) {
        // Turned off only after the points are drawn, so points stay depth tested while lines show
        // through the map.
        s.z_test = false;
        gpu_set_state(s);
        gpu_draw_memory(g_lines.data(), uint32_t(g_lines.size()), GpuVertexFormat::coloured,
                        GpuPrimitive::lines);
    }
}

// Draws with the caller's matrices into whatever viewport is set, unlike draw_stage, which sets
// its own.
void draw_map_picture(const StageFrame& frame, const Mat4& view, const Mat4& projection) {
    if (frame.mode != StageMode::map) return;
    GpuDrawState base;
    base.view = view;
    base.projection = projection;
    draw_map(frame.map, base);
    StageFrame props_only = frame;
    // Resets every overlay switch and then keeps only props. Clearing the selection and both extra
    // lists means the overlay pass draws props and nothing else.
    props_only.overlay = OverlayOptions{};
    props_only.overlay.props = frame.overlay.props;
    props_only.overlay.markers = false;
    props_only.overlay.spawns_cameras = false;
    props_only.overlay.other_objects = false;
    props_only.selection = Selection{};
    props_only.extra_lines = nullptr;
    props_only.extra_triangles = nullptr;
    draw_map_overlays(props_only, base);
}

// ---------------------------------------------------------------------------
// [SECTION] Models
// ---------------------------------------------------------------------------
void setup_model_lighting(GpuDrawState& s) {
    s.lighting = true;
    s.ambient = kModelAmbient;
    s.normalise_normals = true;
    s.stage[0] = GpuStage{};
    s.stage[0].coord_set = 0;
    s.stage[0].clamp = false;
    s.stage[0].colour_op = GpuOp::modulate;
    s.stage[0].colour_arg1 = GpuArg::texture;
    s.stage[0].colour_arg2 = GpuArg::diffuse;
    s.stage[0].alpha_op = GpuOp::select_arg1;
    s.stage[0].alpha_arg1 = GpuArg::texture;
    s.stage[1] = disabled_stage(1);
    s.alpha_test = true;
    s.alpha_ref = 128;
    // Two directional lights: a white key light and a dimmer bluish fill from roughly the opposite
    // side.
    s.lights[0] = GpuLight{true, {1, 1, 1, 1}, {-0.4f, -0.7f, 0.6f}};
    s.lights[1] = GpuLight{true, {0.45f, 0.45f, 0.5f, 1}, {0.6f, -0.2f, -0.7f}};
    const float diffuse[4] = {0.9f, 0.9f, 0.92f, 1};
    const float ambient[4] = {1, 1, 1, 1};
    std::copy(diffuse, diffuse + 4, s.material_diffuse);
    std::copy(ambient, ambient + 4, s.material_ambient);
    s.z_test = true;
    s.z_write = true;
}

void draw_model_batch(GpuDrawState& s, const ModelBatchDraw& b) {
    // triangle_count times 3 must fit in 32 bits, and 0x55555555 times 3 is 0xFFFFFFFF. Any larger
    // count, and empty buffers, are skipped.
    if (b.vertices.id == 0 || b.indices.id == 0 || b.triangle_count == 0 || b.triangle_count > 0x55555555u)
        return;
    // Only the texture changes per batch, and the state is sent on every call because other draws
    // in between may have changed it.
    s.stage[0].texture = b.texture;
    gpu_set_state(s);
    gpu_draw_indexed(b.vertices, b.indices, GpuVertexFormat::model, b.index_type, b.vertex_count,
                     b.triangle_count * 3);
}
