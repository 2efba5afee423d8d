// The transform gizmo: handles drawn over the 3D stage that move, turn and
// scale a 4 x 4 matrix while they are dragged, with optional snapping, a live
// numeric readout and Escape to cancel.
//
// Matrices are 16 floats in the row-vector layout the renderer uses: a point
// is transformed as p x M, rows 0..2 (elements 0-2, 4-6, 8-10) are the images
// of the X, Y and Z axes and row 3 (elements 12-14) is the translation. The
// view and projection follow the same layout (clip = p x view x projection);
// either depth convention works, since rays are taken by unprojecting.
//
// The gizmo keeps its own interaction state between frames: one drag at a
// time for the whole program (the dragged gizmo's id, the handle, the start
// matrix, the start mouse and hit points, the accumulated angle, the
// readout). The camera and picking ask is_over() / is_using() so that a drag
// on a handle neither turns the view nor selects something else.
//
// Everything here runs on the GUI thread between ImGui::NewFrame and
// ImGui::Render, reads the mouse and keys from the current ImGui context and
// draws with ImGui draw lists. It knows nothing of the program that uses it.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

// Each bit enables one handle; the handle kinds (1..18) follow the bits.
enum GizmoOperation : uint32_t {
    gizmo_move_x = 1u << 0,  // kinds 1-3: move along an axis
    gizmo_move_y = 1u << 1,
    gizmo_move_z = 1u << 2,
    gizmo_move_yz = 1u << 3,  // kinds 4-6: move in the plane facing X, Y, Z
    gizmo_move_zx = 1u << 4,
    gizmo_move_xy = 1u << 5,
    gizmo_move_view = 1u << 6,  // kind 7: free move in the view plane (the centre)
    gizmo_rotate_x = 1u << 7,   // kinds 8-10: rings
    gizmo_rotate_y = 1u << 8,
    gizmo_rotate_z = 1u << 9,
    gizmo_rotate_view = 1u << 10,  // kind 11: the outer ring
    gizmo_rotate_free = 1u << 11,  // kind 12: the trackball
    gizmo_scale_x = 1u << 12,      // kinds 13-15
    gizmo_scale_y = 1u << 13,
    gizmo_scale_z = 1u << 14,
    gizmo_scale_uniform = 1u << 15,  // kind 16
    gizmo_bounds = 1u << 16,         // kinds 17 (corners), 18 (edges)

    gizmo_move = 0x7F,
    gizmo_rotate = 0xF80,
    gizmo_scale = 0xF000,
    gizmo_all = 0xFFFF,
    gizmo_box = 0x10000,
};

// Handle kinds, as is_over/is_using report them through gizmo_handle().
enum GizmoHandle : int {
    gizmo_handle_none = 0,
    gizmo_handle_move_x = 1,
    gizmo_handle_move_y = 2,
    gizmo_handle_move_z = 3,
    gizmo_handle_plane_x = 4,  // the plane facing that axis
    gizmo_handle_plane_y = 5,
    gizmo_handle_plane_z = 6,
    gizmo_handle_move_view = 7,
    gizmo_handle_ring_x = 8,
    gizmo_handle_ring_y = 9,
    gizmo_handle_ring_z = 10,
    gizmo_handle_ring_view = 11,
    gizmo_handle_trackball = 12,
    gizmo_handle_scale_x = 13,
    gizmo_handle_scale_y = 14,
    gizmo_handle_scale_z = 15,
    gizmo_handle_scale_uniform = 16,
    gizmo_handle_box_corner = 17,
    gizmo_handle_box_edge = 18,
};

enum GizmoFlags : int32_t {
    gizmo_flag_snap_relative = 4,   // snap the change since the drag start, not to absolute multiples
    gizmo_flag_no_ctrl_flip = 8,    // Ctrl does not flip snapping
    gizmo_flag_stage = 0x20,        // draw on the stage's layer, inside params.rect
};

struct GizmoParams {
    int32_t space = 0;  // 0 world axes, 1 the matrix's own (local) axes
    int32_t flags = 0;  // GizmoFlags
    bool snap = false;
    float snap_move[3] = {0, 0, 0};  // grid per axis (0: none)
    float snap_angle = 0;            // degrees
    float snap_scale = 0;
    float unit[3] = {1, 1, 1};
    float box_min[3] = {-0.5f, -0.5f, -0.5f};  // the bounding-box mode's box, local space
    float box_max[3] = {0.5f, 0.5f, 0.5f};
    ImVec4 rect = ImVec4(0, 0, 0, 0);  // stage: left, top, right, bottom (ImGui coordinates); empty: the display
    float size = 0;                    // radius in pixels; 0 takes the style's
    ImDrawList* draw_list = nullptr;   // none: the background layer (under every window), clipped to rect
};

// Colours are ImGui packed colours (0xAABBGGRR).
struct GizmoStyle {
    ImU32 axis_colour[3] = {0xFF5440E8u, 0xFF30CC80u, 0xFFF48434u};
    ImU32 highlight = 0xFF30CCFFu;
    ImU32 text = 0xFFFFFFFFu;
    ImU32 readout_background = 0xD8181210u;
    float size = 0;  // radius in pixels; 0: six times the current font size
    float line_width = 2.5f;
    float tip_size = 11;
    float handle_size = 9;
    float centre_size = 6.5f;
    float hit_tolerance = 7;
    float drag_growth = 1.3f;
    float touch_factor = 2.2f;
    int ring_segments = 72;  // kept within 16..128
};

// The one style every gizmo reads.
GizmoStyle& gizmo_style();

// Draws the gizmo for `matrix`, handles the mouse and changes `matrix` while
// a handle is dragged. Returns true in every frame in which the matrix
// changed (and when Escape cancels a drag that had changed it). `id`
// identifies the gizmo across frames (a drag belongs to one id).
bool manipulate(ImGuiID id, const float view[16], const float projection[16], float matrix[16],
                uint32_t operation, const GizmoParams& params);

// The mouse is over a handle (as of the last hover test, this frame or the
// previous one).
bool is_over();
// A handle is being dragged.
bool is_using();
// The hovered handle kind (while not dragging) or the dragged one; 0: none.
int gizmo_handle();
// The readout text of the current drag ("" when not dragging).
const char* gizmo_readout();
// Ends any drag and forgets hover state (tests, and a program that closes the
// stage the gizmo was drawn on).
void gizmo_reset();

// The row of mode, axes and snap buttons. `operation` is set to one of the
// named sets (Move, Rotate, Scale, All, Box); `space` switches between 0 and
// 1; `snap` toggles. Returns true when anything changed. `compact` draws the
// buttons smaller.
// The axes button shows the axes the handles really use: with Scale or Box
// it shows local axes and does not switch (those handles always lie along
// the matrix's own axes); in All mode the choice applies to the move and
// turn handles, and the scale handles keep the matrix's own axes.
bool gizmo_toolbar(const char* id, uint32_t& operation, int32_t& space, bool& snap, bool compact);

// The keys the program binds to the toolbar's modes (Move, Rotate, Scale,
// All, Box), shown in the tooltips as "Move (1)"; an empty text shows none.
struct GizmoToolbarKeys {
    std::string mode[5];
};
void gizmo_set_toolbar_keys(const GizmoToolbarKeys& keys);
// The tooltip of toolbar button `button` (0-4 the modes in the order above,
// 5 the axes, 6 snapping) in the given state; empty for other numbers.
std::string gizmo_toolbar_tooltip(int button, uint32_t operation, int32_t space, bool snap);

// Where a world point lands on the stage rectangle (left, top, right,
// bottom), or none when it is behind or too close to the camera.
std::optional<ImVec2> project_point(const float view[16], const float projection[16], const float point[3],
                                    const ImVec4& rect);

// Decomposition used by the readouts: position, rotation (degrees, applied
// X first, then Y, then Z) and scale (the lengths of the axis rows).
void decompose_matrix(const float matrix[16], float position[3], float rotation_deg[3], float scale[3]);
// The inverse of decompose_matrix.
void recompose_matrix(const float position[3], const float rotation_deg[3], const float scale[3], float matrix[16]);

// floor(v / step + 0.5) * step; v unchanged when step <= 0.
double gizmo_snap(double v, double step);
