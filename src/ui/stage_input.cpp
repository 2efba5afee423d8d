// The stage's mouse work of one frame: the transform gizmo on the selection,
// the cameras and click-to-select. Every change the gizmo makes goes through
// the edit operations (app/operations.h).
//
// [SECTION] Helpers
// [SECTION] Gizmo modes, the gizmo and the stage interaction
#include "ui/stage_input.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/edit_flows.h"
#include "app/operations.h"
#include "app/stage_tools.h"
#include "edit/undo.h"
#include "scene/picking.h"
#include "scene/view_math.h"
#include "toolkit/gizmo.h"
#include "ui/panels.h"

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
namespace {
// The stage rectangle in GUI coordinates (the app keeps it in back-buffer pixels).
ImVec4 stage_rect_gui(const App& app) {
    // Converts the app's back-buffer pixels to GUI units by dividing by the framebuffer scale,
    // treating a zero or negative scale as 1, then offsets by the main viewport; e.g. stage.left
    // 200 at scale 2 gives vp->Pos.x + 100.
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float fx = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
    float fy = io.DisplayFramebufferScale.y > 0 ? io.DisplayFramebufferScale.y : 1.0f;
    return ImVec4(vp->Pos.x + app.stage.left / fx, vp->Pos.y + app.stage.top / fy, vp->Pos.x + app.stage.right / fx,
                  vp->Pos.y + app.stage.bottom / fy);
}

// The box of the bounding-box mode, in the matrix's own space.
void fill_gizmo_box(App& app, GizmoParams& params) {
    // Piece boxes are made relative to the same centre piece_matrix uses: the edited centre if the
    // piece has an edit, else the box centre; e.g. min (0,0,0), max (10,20,30), no edit: centre
    // (5,10,15), box (-5,-10,-15) to (5,10,15).
    const Selection& s = app.selection;
    if (s.kind == selection_piece) {
        const Piece& p = app.map.lists.pieces[size_t(s.index)];
        auto it = app.edit.document.edits.pieces.find(s.index);
        Vec3 c = it != app.edit.document.edits.pieces.end() ? it->second.centre : box_centre(p.min, p.max);
        Vec3 lo = p.min - c, hi = p.max - c;
        params.box_min[0] = lo.x, params.box_min[1] = lo.y, params.box_min[2] = lo.z;
        params.box_max[0] = hi.x, params.box_max[1] = hi.y, params.box_max[2] = hi.z;
    } else if (s.kind == selection_prop) {
        const Prop& prop = app.edit.document.edits.props[size_t(s.index)];
        // Props take the bounds of the first loaded model entry with the same model and skin whose
        // bounds are not inverted; with no such entry the params keep whatever box they held.
        for (const PropModel& m : app.prop_models.entries)
            if (m.loaded && m.model == prop.model && m.skin == prop.skin && m.bounds_min.x <= m.bounds_max.x) {
                params.box_min[0] = m.bounds_min.x, params.box_min[1] = m.bounds_min.y, params.box_min[2] = m.bounds_min.z;
                params.box_max[0] = m.bounds_max.x, params.box_max[1] = m.bounds_max.y, params.box_max[2] = m.bounds_max.z;
                break;
            }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Gizmo modes, the gizmo and the stage interaction
// ---------------------------------------------------------------------------
uint32_t gizmo_operation_of_mode(int mode) {
    // Mode 0 and any unknown mode fall back to move.
    switch (mode) {
    case 1: return gizmo_rotate;
    case 2: return gizmo_scale;
    case 3: return gizmo_all;
    case 4: return gizmo_box;
    default: return gizmo_move;
    }
}

// The inverse of gizmo_operation_of_mode; any other value, including a combination of flags, maps
// back to mode 0.
int gizmo_mode_of_operation(uint32_t operation) {
    switch (operation) {
    case gizmo_rotate: return 1;
    case gizmo_scale: return 2;
    case gizmo_all: return 3;
    case gizmo_box: return 4;
    default: return 0;
    }
}

bool gizmo_in_use(const App&) { return is_using(); }

// True while the pointer hovers the gizmo or a drag is under way, so cameras leave the mouse to
// it.
bool stage_gizmo_busy() { return is_over() || is_using(); }

bool stage_click_may_select(const App& app) {
    // press_on_gizmo is taken at press time, so a press that began on the gizmo never selects on
    // release even if the pointer has left it.
    return !app.ui.inspector.press_on_gizmo && !is_over() && !is_using();
}

void stage_gizmo(App& app) {
    InspectorState& st = app.ui.inspector;
    // The gizmo exists only in view state 1 with an open, ready map, the gizmo switched on, a
    // valid selection and the edited map (not the original) shown.
    if (app.view_state == 1 && app.map.open && app.map.scene.ready && app.ui.shell.gizmo_shown && selection_valid(app) &&
        !app.map.showing_original) {
        const Selection sel = app.selection;
        const EditSet& edits = app.edit.document.edits;
        // Only pieces and props carry a full matrix; objects and markers are placed by a
        // translation alone, so they are limited to move in space 0.
        bool full = sel.kind == selection_piece || sel.kind == selection_prop;
        Mat4 m;
        if (sel.kind == selection_piece) {
            const Piece& p = app.map.lists.pieces[size_t(sel.index)];
            m = piece_matrix(edits, sel.index, box_centre(p.min, p.max));
        } else if (sel.kind == selection_prop) {
            m = edits.props[size_t(sel.index)].matrix;
        } else {
            Vec3 pos = sel.kind == selection_object ? object_position_at(app.map, edits, size_t(sel.index))
                                                    : edits.markers[size_t(sel.index)].pos;
            m = translation(pos);
        }
        GizmoParams params;
        params.space = full ? st.gizmo_space : 0;
        params.flags = gizmo_flag_stage;
        params.snap = st.snap;
        // Snap steps, applied only when st.snap is set: 8 units, 15 degrees, 0.1 scale.
        params.snap_move[0] = params.snap_move[1] = params.snap_move[2] = 8;
        params.snap_angle = 15;
        params.snap_scale = 0.1f;
        params.rect = stage_rect_gui(app);
        uint32_t op = full ? gizmo_operation_of_mode(app.ui.shell.gizmo_mode) : uint32_t(gizmo_move);
        if (op & gizmo_box) fill_gizmo_box(app, params);
        Mat4 view = fly_view(app.fly);
        // Width and height are clamped to at least 1 so the aspect ratio never divides by zero.
        float w = std::max(app.stage.right - app.stage.left, 1.0f), h = std::max(app.stage.bottom - app.stage.top, 1.0f);
        Mat4 projection = perspective_lh(app.fly.fov, w / h, kMapNear, kMapFar);
        char key[48];
        // The ID carries the selection's kind and index, so switching selection starts a fresh
        // gizmo state.
        std::snprintf(key, sizeof key, "stage gizmo %d %d", sel.kind, sel.index);
        ImGuiID id = ImGui::GetID(key);
        Mat4 before = m;
        bool was_using = is_using();
        bool changed = manipulate(id, view.m, projection.m, m.m, op, params);
        // The byte compare skips edits when manipulate reports a change but the matrix is
        // identical.
        if (changed && std::memcmp(before.m, m.m, sizeof m.m) != 0) {
            // The first change of the drag records the gesture's one step.
            if (record_gesture_undo(app.edit)) st.gizmo_recorded = true;
            EditOps ops = app_edit_ops(app);
            // Elements 12 to 14 are the translation; objects and markers take only this.
            Vec3 t{m.m[12], m.m[13], m.m[14]};
            switch (sel.kind) {
            case selection_piece: set_piece_matrix(ops, sel.index, m); break;
            case selection_prop: set_prop_matrix(ops, size_t(sel.index), m); break;
            case selection_object: set_object_position(ops, size_t(sel.index), t); break;
            case selection_marker: set_marker_position(ops, size_t(sel.index), t); break;
            default: break;
            }
        }
        // A drag that ended where it began (Escape) leaves no step behind.
        if (was_using && !is_using() && st.gizmo_recorded) drop_unchanged_gesture_step(app.edit);
    }
    // Cleared whenever no drag is running, even with the gizmo hidden, so the next drag records
    // its own step.
    if (!is_using()) st.gizmo_recorded = false;
    if (ImGui::IsMouseClicked(0)) st.press_on_gizmo = is_over() || is_using();
    // The gesture closes only once the drag is over and the button is up, so later changes start a
    // new undo step.
    if (!is_using() && !ImGui::IsMouseDown(0)) end_gesture(app.edit);
}

void stage_interaction(App& app, StageMode mode, CameraInput in, float dt) {
    // The gizmo runs first so cameras see gizmo_busy and click-select sees this frame's gizmo
    // state.
    stage_gizmo(app);
    if (app.batch) return;
    in.gizmo_busy = stage_gizmo_busy();
    update_cameras(app.fly, app.orbit, mode, app.stage, in, dt);
    const ImGuiIO& io = ImGui::GetIO();
    // A release selects only if the button moved at most 4 pixels while down: a 3-pixel wobble (9
    // ≤ 16) selects, a 5-pixel drag (25 > 16) does not.
    const float drag_limit = 4.0f;
    if (mode == StageMode::map && ImGui::IsMouseReleased(0) && !in.gui_wants_mouse &&
        io.MouseDragMaxDistanceSqr[0] <= drag_limit * drag_limit && stage_click_may_select(app) &&
        in.mouse_x >= app.stage.left && in.mouse_x < app.stage.right && in.mouse_y >= app.stage.top &&
        in.mouse_y < app.stage.bottom) {
        if (stage_tool_click(app, in.mouse_x, in.mouse_y)) return;  // a measuring tool takes the click
        map_rays_current(app.rays, app.map, false);  // brings a built tree up to date after edits
        pick_at(app.selection, app_map_view(app), app.overlay, app.fly, app.stage, in.mouse_x, in.mouse_y);
    }
}
