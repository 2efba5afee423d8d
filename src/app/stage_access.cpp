#include "app/stage_access.h"

#include <algorithm>

#include "app/stage_layout.h"
#include "scene/camera.h"

namespace {
// The placed props as the renderer and picking see them: each prop of the
// edit document whose (model, skin) has loaded in the prop model cache.
// Nothing is gathered per frame; the lookup answers one prop at a time.
bool lookup_prop(const void* context, std::size_t index, PropView& out) {
    const App& app = *static_cast<const App*>(context);
    const std::vector<Prop>& props = app.edit.document.edits.props;
    if (index >= props.size()) return false;
    const Prop& prop = props[index];
    for (const PropModel& m : app.prop_models.entries) {
        if (m.model != prop.model || m.skin != prop.skin) continue;
        if (!m.loaded) return false;
        out.matrix = prop.matrix;
        out.batches = m.draws.data();
        out.batch_count = m.draws.size();
        out.meshes = m.picks.data();
        out.mesh_count = m.picks.size();
        out.bounds_min = m.bounds_min;
        out.bounds_max = m.bounds_max;
        return true;
    }
    return false;
}

PropSource prop_source(const App& app) {
    PropSource source;
    source.count = app.edit.document.edits.props.size();
    source.context = &app;
    source.lookup = &lookup_prop;
    return source;
}
}  // namespace

ShellLayout place_stage(App& app, float x, float y, float w, float h, float s, float fx, float fy) {
    ShellLayout layout = stage_layout(app.settings.layout, x, y, w, h, s);
    app.stage.left = (layout.stage.left - x) * fx;
    app.stage.right = (layout.stage.right - x) * fx;
    app.stage.top = (layout.stage.top - y) * fy;
    app.stage.bottom = (layout.stage.bottom - y) * fy;
    deck_hit_test().deck = layout.deck;
    return layout;
}

void app_update_stage(App& app, int width, int height, float dpi_scale) {
    place_stage(app, 0, 0, float(width), float(height), shell_scale(dpi_scale, app.settings.layout.ui_scale));
}

MapView app_map_view(const App& app) {
    MapView v;
    if (!app.map.open) return v;
    v.scene = &app.map.scene;
    v.edited_vertices = &shown_vertices(app.map.scene, app.map.lists);
    v.piece_of_triangle = &app.map.lists.piece_of_triangle;
    v.pieces = &app.map.lists.pieces;
    v.objects = &app.map.objects;
    v.edits = &app.edit.document.edits;
    v.props = prop_source(app);
    v.slice = app.slice;
    v.rays = map_rays_shown(app.rays, app.map);
    if (app.map.showing_original) {
        // The map as built: no piece, object or marker edits, no props, no
        // swaps; picking meets the triangles where they were built.
        v.edited_vertices = &app.map.scene.vertices;
        v.edits = nullptr;
        v.props = PropSource{};
        v.original = true;
        v.rays = nullptr;
    }
    return v;
}

void frame_selection(App& app) {
    if (!app.map.open) return;
    const std::vector<Piece>& pieces = app.map.lists.pieces;
    const Selection& sel = app.selection;
    if (sel.kind == selection_piece && sel.index >= 0 && size_t(sel.index) < pieces.size()) {
        const Piece& p = pieces[size_t(sel.index)];
        const auto& edits = app.edit.document.edits.pieces;
        auto it = edits.find(sel.index);
        frame_piece(app.fly, it == edits.end() ? nullptr : &it->second.matrix, p.min, p.max);
        return;
    }
    frame_map_bounds(app.fly, app.map.scene.bounds_min, app.map.scene.bounds_max, app.map.scene.options);
}
