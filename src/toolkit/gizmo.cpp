// The transform gizmo (see gizmo.h).
//
// [SECTION] Small maths (double precision inside, floats at the edges)
// [SECTION] The frame's geometry: view-projection, centre, axes, radius
// [SECTION] Handle shapes and the hover test
// [SECTION] Starting a drag
// [SECTION] The drag: a new matrix from the start matrix
// [SECTION] Drawing
// [SECTION] manipulate and the queries
// [SECTION] The toolbar
// [SECTION] Decomposition and projection helpers
#include "toolkit/gizmo.h"

#include "toolkit/icons.h"

#include "util/matrix4.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

//-----------------------------------------------------------------------------
// [SECTION] Small maths (double precision inside, floats at the edges)
//-----------------------------------------------------------------------------

namespace {

constexpr double kPi = 3.14159265358979323846;

// This double-precision vector carries all of the gizmo's maths. The float matrices are widened
// when read and narrowed again only when written back.
struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V3 a) { return std::sqrt(dot(a, a)); }
V3 norm(V3 a) {
    double l = len(a);
    // A vector no longer than 1e-12 comes back unchanged instead of being divided by a tiny
    // length.
    return l > 1e-12 ? a * (1.0 / l) : a;
}
double comp(V3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
// Index 0 gives X, 1 gives Y, and any other value gives Z.
V3 unit_axis(int i) { return i == 0 ? V3{1, 0, 0} : (i == 1 ? V3{0, 1, 0} : V3{0, 0, 1}); }

// Row-vector layout: element [r * 4 + c]; p' = p x M.
struct M4 {
    // A default M4 is the identity. In row-vector form, rows 0 to 2 are the transformed X, Y and Z
    // axes (their lengths are the scales) and row 3 is the position.
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
M4 from_floats(const float* f) {
    M4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = f[i];
    return r;
}
// A point multiplied by r equals the point multiplied by a and then by b.
M4 mul(const M4& a, const M4& b) {  // apply a first, then b
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
            r.m[i * 4 + j] = s;
        }
    return r;
}
// The double inverse uses a pivot tolerance of 1e-300, far smaller than the 1e-30 of the float
// version in view_math.
bool inverse(const M4& a, M4& out) { return invert_matrix4(a.m, out.m, 1e-300); }
// (p, w) x M -> four components.
void transform4(const M4& t, V3 p, double w, double out[4]) {
    // w chooses between a point (1) and a direction (0), because only w multiplies the translation
    // row.
    for (int c = 0; c < 4; ++c) out[c] = p.x * t.m[c] + p.y * t.m[4 + c] + p.z * t.m[8 + c] + w * t.m[12 + c];
}
V3 transform_point(const M4& t, V3 p) {
    double o[4];
    transform4(t, p, 1, o);
    return {o[0], o[1], o[2]};
}
// For r from 0 to 2 this is the matrix's r-th axis, and for r = 3 the position.
V3 row(const M4& t, int r) { return {t.m[r * 4], t.m[r * 4 + 1], t.m[r * 4 + 2]}; }
void set_row(M4& t, int r, V3 v) {
    t.m[r * 4] = v.x;
    t.m[r * 4 + 1] = v.y;
    t.m[r * 4 + 2] = v.z;
}
// Rodrigues' formula: v turned by `angle` about the unit axis k.
V3 rotate_about(V3 v, V3 k, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    // k has to be a unit vector; the result then keeps the length of v.
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
}
// Wraps an angle into [-pi, pi].
double wrap_pi(double a) {
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

struct Ray {
    V3 o, d;
};
bool ray_plane(const Ray& ray, V3 point, V3 normal, V3& hit) {
    double den = dot(ray.d, normal);
    // A ray almost parallel to the plane (|d·n| < 1e-9) counts as no hit.
    if (std::fabs(den) < 1e-9) return false;
    double t = dot(point - ray.o, normal) / den;
    // The negated comparison rejects hits behind the ray's origin and also a NaN t.
    if (!(t >= 0) || !std::isfinite(t)) return false;
    hit = ray.o + ray.d * t;
    return true;
}
float dist_to_segment(ImVec2 p, ImVec2 a, ImVec2 b) {
    ImVec2 ab(b.x - a.x, b.y - a.y), ap(p.x - a.x, p.y - a.y);
    float l2 = ab.x * ab.x + ab.y * ab.y;
    // The projection parameter is clamped to 0 ... 1, so the distance is measured to the nearest
    // end outside the segment. A zero-length segment measures from a.
    float t = l2 > 1e-12f ? std::clamp((ap.x * ab.x + ap.y * ab.y) / l2, 0.0f, 1.0f) : 0.0f;
    float dx = a.x + ab.x * t - p.x, dy = a.y + ab.y * t - p.y;
    return std::sqrt(dx * dx + dy * dy);
}
float dist2d(ImVec2 a, ImVec2 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }
// A point counts as inside when every edge's cross product has the same sign, so this works for
// convex quads in either winding. Zero products are skipped, so a point on an edge's line counts
// as inside.
bool inside_quad(ImVec2 p, const ImVec2 q[4]) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        ImVec2 a = q[i], b = q[(i + 1) % 4];
        float c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        int s = c > 0 ? 1 : (c < 0 ? -1 : 0);
        if (s == 0) continue;
        if (sign == 0) sign = s;
        else if (s != sign) return false;
    }
    return true;
}
ImU32 with_alpha(ImU32 c, float a) {
    float base = float((c >> IM_COL32_A_SHIFT) & 0xFF);
    // The product is clamped to 0 ... 255 before rounding, so `a` above 1 raises the alpha at most
    // to 255.
    int alpha = int(std::clamp(base * a, 0.0f, 255.0f) + 0.5f);
    return (c & ~IM_COL32_A_MASK) | (ImU32(alpha) << IM_COL32_A_SHIFT);
}
ImU32 blend(ImU32 a, ImU32 b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    ImU32 r = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        float ca = float((a >> sh) & 0xFF), cb = float((b >> sh) & 0xFF);
        // Each channel is rounded by adding 0.5 and truncating; t is clamped, so the result stays
        // within the two inputs.
        r |= ImU32(int(ca + (cb - ca) * t + 0.5f)) << sh;
    }
    return r;
}
const char* axis_name(int i) { return i == 0 ? "X" : (i == 1 ? "Y" : "Z"); }

//-----------------------------------------------------------------------------
// Handle kinds by name: the per-axis kinds come in runs of three (X, Y, Z)
//-----------------------------------------------------------------------------

constexpr int kHandleKinds = gizmo_handle_box_edge + 1;

// The handle of `axis` (0..2) in the run of three that starts at `first`.
GizmoHandle axis_handle(GizmoHandle first, int axis) { return GizmoHandle(first + axis); }
// This relies on the X, Y and Z members of each run being consecutive in GizmoHandle; a kind
// matches when it equals first, first + 1 or first + 2.
bool in_run(int kind, GizmoHandle first) { return kind >= first && kind < first + 3; }
bool is_move_axis(int kind) { return in_run(kind, gizmo_handle_move_x); }
bool is_plane(int kind) { return in_run(kind, gizmo_handle_plane_x); }
bool is_ring(int kind) { return in_run(kind, gizmo_handle_ring_x); }
bool is_scale_axis(int kind) { return in_run(kind, gizmo_handle_scale_x); }
bool is_box(int kind) { return kind == gizmo_handle_box_corner || kind == gizmo_handle_box_edge; }
// Any move: along an axis, in a plane or in the view plane.
bool is_move(int kind) { return is_move_axis(kind) || is_plane(kind) || kind == gizmo_handle_move_view; }
// Any turn: a ring, the view ring or the trackball.
bool is_turn(int kind) {
    return is_ring(kind) || kind == gizmo_handle_ring_view || kind == gizmo_handle_trackball;
}

//-----------------------------------------------------------------------------
// [SECTION] The frame's geometry: view-projection, centre, axes, radius
//-----------------------------------------------------------------------------

struct Geometry {
    // vp is the view times the projection in row-vector order; inv_vp maps normalised device
    // coordinates back to the world for picking rays.
    M4 vp, inv_vp;
    // The screen rectangle in pixels; width and height are kept at 1 or more so divisions by them
    // are defined.
    float left = 0, top = 0, width = 1, height = 1;
    bool perspective = true;
    V3 eye, forward, right, up;
    V3 centre;
    ImVec2 centre_s;
    // Whether the centre projected in front of the eye and landed on a finite screen point.
    bool centre_visible = false;
    V3 axis[3];           // unit directions of the move and turn handles (world or local)
    V3 own[3];            // the matrix's own unit axes: the scale handles always use these
    // The lengths of rows 0 to 2, which are the matrix's per-axis scale. They are used by the
    // scale and box drags and by the box face choice.
    double row_len[3] = {1, 1, 1};
    double px = 1;        // world length of one pixel at the centre
    double r = 60;        // radius in pixels
    // Set only when the centre is on screen and the pixel size could be measured. Hover tests,
    // drags and drawing all require it.
    bool ok = false;
};

bool to_screen(const Geometry& g, V3 p, ImVec2& out) {
    double c[4];
    transform4(g.vp, p, 1, c);
    // Points whose clip w is 0.0001 or less, at or behind the eye, are not projected.
    if (!(c[3] > 0.0001)) return false;
    out.x = float((c[0] / c[3] * 0.5 + 0.5) * g.width + g.left);
    // Device y is flipped, so +1 lands on the top edge of the rectangle.
    out.y = float((0.5 - c[1] / c[3] * 0.5) * g.height + g.top);
    return std::isfinite(out.x) && std::isfinite(out.y);
}
V3 unproject(const Geometry& g, double nx, double ny, double nz) {
    double c[4];
    transform4(g.inv_vp, V3{nx, ny, nz}, 1, c);
    // A w that is almost zero is replaced by 1e-300 to avoid dividing by zero.
    double w = std::fabs(c[3]) > 1e-300 ? c[3] : 1e-300;
    return {c[0] / w, c[1] / w, c[2] / w};
}
Ray ray_at(const Geometry& g, ImVec2 mouse) {
    double nx = (mouse.x - g.left) / g.width * 2 - 1;
    double ny = 1 - (mouse.y - g.top) / g.height * 2;
    V3 a = unproject(g, nx, ny, 0), b = unproject(g, nx, ny, 1);
    Ray r;
    // The perspective ray starts at the eye and the orthographic one at the point on the near
    // plane; both point from the near point towards the far point under the mouse.
    r.o = g.perspective ? g.eye : a;
    r.d = norm(b - a);
    return r;
}
// Unit vector from p towards the viewer.
V3 to_eye(const Geometry& g, V3 p) { return g.perspective ? norm(g.eye - p) : g.forward * -1.0; }

bool build_geometry(Geometry& g, const float* view, const float* projection, const M4& matrix,
                    const ImVec4& rect, bool local, float size) {
    M4 v = from_floats(view), p = from_floats(projection);
    // In row-vector order the view comes first and then the projection.
    g.vp = mul(v, p);
    if (!inverse(g.vp, g.inv_vp)) return false;
    M4 inv_view;
    if (!inverse(v, inv_view)) return false;
    g.left = rect.x;
    g.top = rect.y;
    g.width = std::max(rect.z - rect.x, 1.0f);
    g.height = std::max(rect.w - rect.y, 1.0f);
    // The projection counts as perspective when m[11], the entry that copies z into w, is not
    // zero; an orthographic projection has 0 there.
    g.perspective = std::fabs(p.m[11]) > 1e-9;
    // The rows of the inverse view are the camera's right, up and forward axes, with its position
    // in row 3.
    g.eye = row(inv_view, 3);
    g.right = norm(row(inv_view, 0));
    g.up = norm(row(inv_view, 1));
    // Forward comes from unprojecting the screen centre at depths 0 and 1, so it is right for
    // either projection.
    g.forward = norm(unproject(g, 0, 0, 1) - unproject(g, 0, 0, 0));
    g.centre = row(matrix, 3);
    for (int i = 0; i < 3; ++i) {
        V3 rw = row(matrix, i);
        double l = len(rw);
        g.row_len[i] = l;
        // A row of (almost) zero length takes the matching world axis, so the handles still have a
        // direction.
        g.own[i] = l > 1e-9 ? rw * (1.0 / l) : unit_axis(i);
        g.axis[i] = local ? g.own[i] : unit_axis(i);
    }
    g.centre_visible = to_screen(g, g.centre, g.centre_s);
    // With the centre off screen this returns true with ok still false. manipulate then treats the
    // gizmo as unseen rather than the matrices as broken.
    if (!g.centre_visible) return true;
    double dist = g.perspective ? std::max(len(g.centre - g.eye), 1e-3) : 1.0;
    // The probe is 1% of the eye distance along camera right, measured on screen. For example,
    // distance 100 gives a probe of 1 unit; if it spans 5 pixels, one pixel is 0.2 units. An
    // orthographic view uses distance 1.
    double probe = dist * 0.01;
    ImVec2 s2;
    if (!to_screen(g, g.centre + g.right * probe, s2)) return true;
    double d = dist2d(s2, g.centre_s);
    if (!(d > 1e-9)) return true;
    g.px = probe / d;
    // r is in pixels. A handle at fraction f of the radius lies f·r·px world units from the
    // centre, so handles keep their screen size at any distance.
    g.r = size;
    g.ok = true;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Handle shapes and the hover test
//-----------------------------------------------------------------------------

// Where handles sit, as fractions of the radius.
constexpr double kLineStart = 0.16;
// When arrows are shown, the scale boxes move in to 0.62 of the radius so they do not cover the
// arrow tips at 1.0. Without arrows they sit at the tip.
constexpr double kScaleWithMove = 0.62;
constexpr double kPlaneNear = 0.22, kPlaneFar = 0.44;
// The view ring is drawn and hit 16% outside the axis rings' radius.
constexpr double kViewRing = 1.16;
constexpr double kUniformRing = 2.3;  // × centre size, when the centre is the free move

// The screen layout of every enabled handle for one frame. It is built from a Geometry and rebuilt
// when the matrix changes during the frame.
struct Shapes {
    bool move_axis[3] = {}, plane[3] = {}, move_view = false;
    bool ring[3] = {}, view_ring = false, trackball = false;
    bool scale_axis[3] = {}, uniform = false, box = false;
    ImVec2 tip[3];           // arrow tip (or scale box when no move) on screen
    ImVec2 scale_at[3];      // scale box on screen (along the matrix's own axis)
    bool axis_on_screen[3] = {};
    float visibility[3] = {};  // 0..1: how much the axis shows on screen
    // The scale handles sit on the matrix's own axes; with world axes for
    // moving and turning those can differ from the arrows, and then each
    // scale box gets a spoke of its own.
    bool scale_on_screen[3] = {};
    float scale_visibility[3] = {};
    bool scale_spoke[3] = {};
    float plane_visibility[3] = {};
    ImVec2 plane_quad[3][4];
    bool plane_on_screen[3] = {};
    // Rings: screen points and whether each segment faces the viewer.
    int segments = 72;
    // Each ring has segments + 1 points, the last equal to the first, so segment k runs from point
    // k to point k + 1.
    ImVector<ImVec2> ring_pts[3];
    ImVector<bool> ring_front[3];
    // Bounding box: the two axes of the face shown, handles on screen.
    int box_axis[2] = {0, 1};
    // The axis that is left out: the box handles are laid out across the other two axes.
    int box_dropped = 2;
    ImVec2 box_handle_s[8];
    V3 box_handle_local[8];
    // Each handle's sign, -1, 0 or +1, on each of the two face axes; 0 means the middle of the box
    // on that axis.
    int box_sign[8][2] = {};
    bool box_handle_on_screen[8] = {};
    ImVec2 box_quad[4];
    bool box_quad_on_screen = false;
};

V3 at_radius(const Geometry& g, int axis, double frac) { return g.centre + g.axis[axis] * (frac * g.r * g.px); }
V3 own_at_radius(const Geometry& g, int axis, double frac) { return g.centre + g.own[axis] * (frac * g.r * g.px); }

void build_shapes(Shapes& s, const Geometry& g, const M4& matrix, uint32_t op, const GizmoParams& params,
                  const GizmoStyle& style) {
    for (int i = 0; i < 3; ++i) {
        // The operation bits also come in X, Y, Z runs, so shifting the X bit by i gives axis i's
        // bit.
        s.move_axis[i] = op & (gizmo_move_x << i);
        s.plane[i] = op & (gizmo_move_yz << i);
        s.ring[i] = op & (gizmo_rotate_x << i);
        s.scale_axis[i] = op & (gizmo_scale_x << i);
    }
    s.move_view = op & gizmo_move_view;
    s.view_ring = op & gizmo_rotate_view;
    s.trackball = op & gizmo_rotate_free;
    s.uniform = op & gizmo_scale_uniform;
    s.box = op & gizmo_bounds;
    // The ring segment count is clamped to 16 ... 128.
    s.segments = std::clamp(style.ring_segments, 16, 128);
    V3 te = to_eye(g, g.centre);
    bool any_move = s.move_axis[0] || s.move_axis[1] || s.move_axis[2];
    for (int i = 0; i < 3; ++i) {
        ImVec2 t;
        s.axis_on_screen[i] = to_screen(g, at_radius(g, i, 1.0), t);
        s.tip[i] = t;
        float l = s.axis_on_screen[i] ? dist2d(t, g.centre_s) : 0.0f;
        // Visibility is the arrow's on-screen length divided by the radius: 1 when the axis lies
        // across the view, near 0 when it points at the viewer.
        s.visibility[i] = std::clamp(float(l / g.r), 0.0f, 1.0f);
        double sf = any_move ? kScaleWithMove : 1.0;
        ImVec2 sa, own_tip;
        bool own_shown = to_screen(g, own_at_radius(g, i, 1.0), own_tip);
        float own_l = own_shown ? dist2d(own_tip, g.centre_s) : 0.0f;
        s.scale_visibility[i] = std::clamp(float(own_l / g.r), 0.0f, 1.0f);
        // A scale box counts as on screen only when both its own axis's tip at 1.0 and the box's
        // position project.
        s.scale_on_screen[i] = own_shown && to_screen(g, own_at_radius(g, i, sf), sa);
        s.scale_at[i] = sa;
        // A scale box gets a spoke of its own when its axis has no arrow, or when its own axis
        // differs from the arrow's (world axes on a turned matrix).
        s.scale_spoke[i] = s.scale_axis[i] && (!s.move_axis[i] || dot(g.own[i], g.axis[i]) < 1 - 1e-6);
        // The plane facing axis i is spanned by the other two.
        int a = (i + 1) % 3, b = (i + 2) % 3;
        // The plane square for axis i shows best when axis i, the plane's normal, faces the
        // viewer.
        s.plane_visibility[i] = float(std::fabs(dot(g.axis[i], te)));
        V3 pa0 = g.axis[a] * (kPlaneNear * g.r * g.px), pa1 = g.axis[a] * (kPlaneFar * g.r * g.px);
        V3 pb0 = g.axis[b] * (kPlaneNear * g.r * g.px), pb1 = g.axis[b] * (kPlaneFar * g.r * g.px);
        // The square spans 0.22 to 0.44 of the radius along each of the other two axes, in the
        // corner between their positive directions.
        V3 corners[4] = {g.centre + pa0 + pb0, g.centre + pa1 + pb0, g.centre + pa1 + pb1, g.centre + pa0 + pb1};
        s.plane_on_screen[i] = true;
        for (int k = 0; k < 4; ++k)
            if (!to_screen(g, corners[k], s.plane_quad[i][k])) s.plane_on_screen[i] = false;
        if (s.ring[i]) {
            s.ring_pts[i].resize(s.segments + 1);
            s.ring_front[i].resize(s.segments);
            double R = g.r * g.px;
            bool all = true;
            for (int k = 0; k <= s.segments; ++k) {
                double t = 2 * kPi * k / s.segments;
                // The circle of radius r·px lies in the plane of the other two axes.
                V3 p = g.centre + (g.axis[a] * std::cos(t) + g.axis[b] * std::sin(t)) * R;
                if (!to_screen(g, p, s.ring_pts[i][k])) all = false;
            }
            for (int k = 0; k < s.segments; ++k) {
                double t = 2 * kPi * (k + 0.5) / s.segments;
                V3 dir = g.axis[a] * std::cos(t) + g.axis[b] * std::sin(t);
                // A segment counts as front when its middle direction does not point away from the
                // viewer, with a small tolerance. If any ring point failed to project, no segment
                // of that ring is front, so the ring is neither drawn nor hit.
                s.ring_front[i][k] = all && dot(dir, te) >= -1e-3;
            }
        }
    }
    if (s.box) {
        // The face shown is the one across the axis that points most at the viewer.
        double best = -1;
        // The face shown is picked from the matrix's own normalised rows, whatever the axis
        // choice, because the box lives in the matrix's own space.
        for (int i = 0; i < 3; ++i) {
            V3 d = g.row_len[i] > 1e-9 ? row(matrix, i) * (1.0 / g.row_len[i]) : unit_axis(i);
            double f = std::fabs(dot(d, te));
            if (f > best) best = f, s.box_dropped = i;
        }
        s.box_axis[0] = (s.box_dropped + 1) % 3;
        s.box_axis[1] = (s.box_dropped + 2) % 3;
        // The face axes are sorted in ascending order, so the first column of box_sign always
        // belongs to the lower axis index.
        if (s.box_axis[0] > s.box_axis[1]) std::swap(s.box_axis[0], s.box_axis[1]);
        // Handles 0 to 3 are the corners in loop order, so they also outline the face; 4 to 7 are
        // the edge midpoints.
        const int signs[8][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};
        double mid[3];
        for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (params.box_min[k] + params.box_max[k]);
        for (int h = 0; h < 8; ++h) {
            double c[3] = {mid[0], mid[1], mid[2]};
            for (int j = 0; j < 2; ++j) {
                int ax = s.box_axis[j];
                int sg = signs[h][j];
                s.box_sign[h][j] = sg;
                // c starts at the box middle, so the left-out axis keeps its middle value and the
                // handles lie on the section through the box centre.
                c[ax] = sg > 0 ? params.box_max[ax] : (sg < 0 ? params.box_min[ax] : mid[ax]);
            }
            s.box_handle_local[h] = {c[0], c[1], c[2]};
            s.box_handle_on_screen[h] = to_screen(g, transform_point(matrix, s.box_handle_local[h]), s.box_handle_s[h]);
        }
        s.box_quad_on_screen = true;
        for (int k = 0; k < 4; ++k) {
            // The first four handles are the corners in order, so they make the outline quad,
            // which counts as on screen only if all four projected.
            s.box_quad[k] = s.box_handle_s[k];
            if (!s.box_handle_on_screen[k]) s.box_quad_on_screen = false;
        }
    }
}

// Axes and planes showing less than a quarter of their extent are not hit-tested; drawing only
// fades them.
constexpr float kMinVisibility = 0.25f;

struct Hover {
    int kind = 0;
    int box_handle = -1;  // 0..7 for the box's corner and edge handles
    // The priority class, where lower wins. Starting at class 100 and distance 1e30 lets any offer
    // win; kind stays 0 when nothing was offered.
    int cls = 100;
    float dist = 1e30f;
    ImVec2 ring_point;    // the ring point under the mouse (the axis rings)
};
// A lower class wins outright, and within a class the shorter distance wins. With an equal class
// and distance, the earlier offer stays.
void offer(Hover& h, int cls, float dist, int kind, int box_handle = -1) {
    if (cls < h.cls || (cls == h.cls && dist < h.dist)) {
        h.cls = cls;
        h.dist = dist;
        h.kind = kind;
        h.box_handle = box_handle;
    }
}

Hover hover_test(const Shapes& s, const Geometry& g, ImVec2 mouse, const GizmoStyle& style, float tol) {
    Hover h;
    // Without a valid geometry nothing can be hit.
    if (!g.ok) return h;
    // 1. Box corners and edge handles.
    if (s.box)
        for (int k = 0; k < 8; ++k)
            if (s.box_handle_on_screen[k]) {
                float d = dist2d(mouse, s.box_handle_s[k]);
                GizmoHandle kind = k < 4 ? gizmo_handle_box_corner : gizmo_handle_box_edge;
                // The hit radius is the larger of the handle size and the tolerance, so touch
                // input's larger tolerance widens small handles.
                if (d <= std::max(style.handle_size, tol)) offer(h, 0, d, kind, k);
            }
    // 2. The centre: free move, or uniform scale when free move is off.
    float dc = dist2d(mouse, g.centre_s);
    // The centre takes class 1, so it beats every handle except the box handles.
    if ((s.move_view || s.uniform) && dc <= std::max(style.centre_size * 1.5f, tol))
        offer(h, 1, dc, s.move_view ? gizmo_handle_move_view : gizmo_handle_scale_uniform);
    // 3. The uniform-scale ring (around the free-move centre).
    if (s.move_view && s.uniform) {
        float rr = style.centre_size * float(kUniformRing);
        // The uniform-scale ring is hit within the tolerance of its radius, 2.3 centre sizes, and
        // takes class 2.
        if (std::fabs(dc - rr) <= tol) offer(h, 2, std::fabs(dc - rr), gizmo_handle_scale_uniform);
    }
    // 4. Axis tips: scale boxes and arrow tips.
    for (int i = 0; i < 3; ++i) {
        // Scale boxes and arrow tips share class 3, so whichever is nearer to the mouse wins.
        if (s.scale_axis[i] && s.scale_on_screen[i] && s.scale_visibility[i] >= kMinVisibility) {
            float d = dist2d(mouse, s.scale_at[i]);
            if (d <= std::max(style.handle_size, tol)) offer(h, 3, d, axis_handle(gizmo_handle_scale_x, i));
        }
        // The scale box test above ignores this check, because it uses its own axis's visibility.
        if (!s.axis_on_screen[i] || s.visibility[i] < kMinVisibility) continue;
        if (s.move_axis[i]) {
            float d = dist2d(mouse, s.tip[i]);
            if (d <= std::max(style.tip_size, tol)) offer(h, 3, d, axis_handle(gizmo_handle_move_x, i));
        }
    }
    // 5. Plane squares: inside, or within 0.4 of the tolerance from an edge.
    for (int i = 0; i < 3; ++i) {
        // A plane square is skipped when its normal is nearly edge-on to the view.
        if (!s.plane[i] || !s.plane_on_screen[i] || s.plane_visibility[i] < kMinVisibility) continue;
        const ImVec2* q = s.plane_quad[i];
        float edge = 1e30f;
        for (int k = 0; k < 4; ++k) edge = std::min(edge, dist_to_segment(mouse, q[k], q[(k + 1) % 4]));
        // Inside counts as distance 0, so it beats another plane that the mouse is only near the
        // edge of.
        if (inside_quad(mouse, q)) offer(h, 4, 0, axis_handle(gizmo_handle_plane_x, i));
        else if (edge <= 0.4f * tol) offer(h, 4, edge, axis_handle(gizmo_handle_plane_x, i));
    }
    // 6. Axis lines: the arrows' and the scale boxes' own spokes.
    auto line = [&](ImVec2 end, int kind) {
        // Lines start at 0.16 of the way out, which leaves the area around the centre to the
        // centre handle.
        ImVec2 start(g.centre_s.x + (end.x - g.centre_s.x) * float(kLineStart),
                     g.centre_s.y + (end.y - g.centre_s.y) * float(kLineStart));
        float d = dist_to_segment(mouse, start, end);
        if (d <= tol) offer(h, 5, d, kind);
    };
    for (int i = 0; i < 3; ++i) {
        if (s.move_axis[i] && s.axis_on_screen[i] && s.visibility[i] >= kMinVisibility)
            line(s.tip[i], axis_handle(gizmo_handle_move_x, i));
        if (s.scale_spoke[i] && s.scale_on_screen[i] && s.scale_visibility[i] >= kMinVisibility)
            line(s.scale_at[i], axis_handle(gizmo_handle_scale_x, i));
    }
    // 7. Rotation rings: the nearest front-facing segment.
    for (int i = 0; i < 3; ++i) {
        // Fewer than 2 points means the ring was not built this frame.
        if (!s.ring[i] || s.ring_pts[i].Size < 2) continue;
        for (int k = 0; k < s.segments; ++k) {
            if (!s.ring_front[i][k]) continue;
            float d = dist_to_segment(mouse, s.ring_pts[i][k], s.ring_pts[i][k + 1]);
            if (d <= tol) offer(h, 6, d, axis_handle(gizmo_handle_ring_x, i));
        }
    }
    // 8. The view ring.
    if (s.view_ring) {
        // The view ring's radius is in pixels, 1.16 r, and it is tested against the mouse's
        // distance to the centre.
        float rr = float(g.r * kViewRing);
        if (std::fabs(dc - rr) <= tol) offer(h, 7, std::fabs(dc - rr), gizmo_handle_ring_view);
    }
    // 9. The trackball.
    if (s.trackball && dc <= g.r) offer(h, 8, dc, gizmo_handle_trackball);
    // Returns kind 0 with class 100 when nothing was under the mouse.
    return h;
}

//-----------------------------------------------------------------------------
// [SECTION] Starting a drag
//-----------------------------------------------------------------------------

struct Pulse {
    ImVec2 at;
    double start = 0;
};

// Everything a drag needs, copied at press time. Each frame's result is computed again from these
// start values rather than added to the last frame's, except the accumulated turn of a ring.
struct Drag {
    bool active = false;
    ImGuiID id = 0;
    int kind = 0;
    M4 start;
    // The caller's float matrix as it was, so Escape can restore it byte for byte.
    float start_f[16] = {};
    ImVec2 start_mouse;
    V3 centre;
    ImVec2 centre_s;
    double px = 1, r0 = 60;
    V3 axis[3], own[3];
    double row_len[3] = {1, 1, 1};
    V3 plane_point, plane_normal;
    bool has_plane = false;
    V3 start_hit;
    // turns
    double angle = 0, shown_angle = 0;
    // last_vec is the ring vector of the previous frame; start_vec is the first one, used to draw
    // the swept sector.
    V3 last_vec, start_vec, turn_axis;
    // Set when the ring plane is almost edge-on to the viewer; the turn then follows the mouse
    // along a screen tangent instead of a plane hit.
    bool edge_on = false;
    // A unit screen direction along which mouse motion turns an edge-on ring.
    ImVec2 tangent_s;
    // trackball
    V3 ball_right, ball_up, ball_eye;
    // box
    int box_axis[2] = {0, 1};
    int box_sign[2] = {0, 0};
    V3 box_start_local;
    // Maps world hits back into the box's own space.
    M4 start_inverse;
    // snapping pulses
    double last_snapped[3] = {0, 0, 0};
    // False until the first result, so the first snapped value does not cause a pulse.
    bool have_snapped = false;
    // The text shown next to the mouse while dragging, written by the drag functions.
    char readout[128] = "";
};

// Gives the axis 0 to 2 of a per-axis handle, and -1 for the view move, the view ring, the
// trackball, uniform scale and the box.
int drag_axis(int kind) {
    if (is_move_axis(kind)) return kind - gizmo_handle_move_x;
    if (is_plane(kind)) return kind - gizmo_handle_plane_x;
    if (is_ring(kind)) return kind - gizmo_handle_ring_x;
    if (is_scale_axis(kind)) return kind - gizmo_handle_scale_x;
    return -1;
}

// The plane containing the axis that faces the viewer best.
bool facing_plane_normal(V3 axis, V3 te, V3& n) {
    // Takes away the axis's part of the to-eye vector, giving the plane that holds the axis and
    // faces the viewer as much as it can. This fails when the axis points straight at the viewer.
    n = te - axis * dot(axis, te);
    if (len(n) < 1e-6) return false;
    n = norm(n);
    return true;
}

bool start_drag(Drag& d, const Geometry& g, const Shapes& s, const Hover& h, const M4& matrix, const float* mf,
                ImVec2 mouse, ImGuiID id) {
    // The drag is built in a fresh Drag and copied into d only at the end, so a start that fails
    // leaves d as it was.
    Drag n;
    n.id = id;
    n.kind = h.kind;
    n.start = matrix;
    std::memcpy(n.start_f, mf, sizeof n.start_f);
    n.start_mouse = mouse;
    n.centre = g.centre;
    n.centre_s = g.centre_s;
    n.px = g.px;
    n.r0 = g.r;
    for (int i = 0; i < 3; ++i) n.axis[i] = g.axis[i], n.own[i] = g.own[i], n.row_len[i] = g.row_len[i];
    V3 te = to_eye(g, g.centre);
    Ray ray = ray_at(g, mouse);
    int k = drag_axis(h.kind);
    switch (h.kind) {
    case gizmo_handle_move_x: case gizmo_handle_move_y: case gizmo_handle_move_z:
    case gizmo_handle_scale_x: case gizmo_handle_scale_y: case gizmo_handle_scale_z:
        // Scaling slides along the matrix's own axis and moving along the chosen one; both use the
        // plane through that axis which faces the viewer.
        if (!facing_plane_normal(is_scale_axis(h.kind) ? g.own[k] : g.axis[k], te, n.plane_normal)) return false;
        n.plane_point = g.centre;
        n.has_plane = true;
        break;
    case gizmo_handle_plane_x: case gizmo_handle_plane_y: case gizmo_handle_plane_z:
        n.plane_point = g.centre;
        // A plane handle moves in the plane whose normal is its axis.
        n.plane_normal = g.axis[k];
        n.has_plane = true;
        break;
    case gizmo_handle_move_view:
        n.plane_point = g.centre;
        // The free move uses the plane through the centre that faces the viewer.
        n.plane_normal = te;
        n.has_plane = true;
        break;
    case gizmo_handle_ring_x: case gizmo_handle_ring_y: case gizmo_handle_ring_z: case gizmo_handle_ring_view: {
        V3 a = h.kind == gizmo_handle_ring_view ? te : g.axis[k];
        n.turn_axis = a;
        n.plane_point = g.centre;
        n.plane_normal = a;
        // Below 0.1, the ring is seen almost edge-on and a ray–plane hit would jump wildly.
        n.edge_on = std::fabs(dot(a, te)) < 0.1;
        if (n.edge_on) {
            // t is the in-plane direction towards the viewer and tw its perpendicular in the ring
            // plane. Projecting a point 10 pixels' worth along tw gives the ring's screen tangent
            // at its nearest point.
            V3 t = norm(te - a * dot(a, te));
            V3 tw = cross(a, t);
            ImVec2 s2;
            if (!to_screen(g, g.centre + tw * (g.px * 10), s2)) return false;
            float dx = s2.x - g.centre_s.x, dy = s2.y - g.centre_s.y, l = std::sqrt(dx * dx + dy * dy);
            if (l < 1e-6f) return false;
            n.tangent_s = ImVec2(dx / l, dy / l);
            // has_plane stays false here, so compute_drag does not intersect the ring plane for an
            // edge-on ring.
            n.start_vec = t;
        } else {
            V3 hit;
            if (!ray_plane(ray, g.centre, a, hit)) return false;
            V3 v = hit - g.centre;
            // The hit's offset is flattened onto the ring plane, so only its direction around the
            // axis counts.
            v = v - a * dot(v, a);
            if (len(v) < 1e-9) return false;
            n.start_vec = n.last_vec = v;
            // Setting has_plane makes the final check below intersect the ring plane again and
            // store start_hit.
            n.has_plane = true;
        }
        break;
    }
    case gizmo_handle_trackball:
        n.ball_right = g.right;
        n.ball_up = g.up;
        // The trackball keeps the camera basis at press time, so the ball does not turn with a
        // camera that moves during the drag.
        n.ball_eye = te;
        break;
    case gizmo_handle_scale_uniform:
        // Uniform scale reads only the mouse motion and needs no plane.
        break;
    case gizmo_handle_box_corner: case gizmo_handle_box_edge: {
        int hb = h.box_handle;
        n.box_axis[0] = s.box_axis[0];
        n.box_axis[1] = s.box_axis[1];
        n.box_sign[0] = s.box_sign[hb][0];
        n.box_sign[1] = s.box_sign[hb][1];
        n.box_start_local = s.box_handle_local[hb];
        // Without an inverse, hits cannot be mapped into box space, so the drag does not start.
        if (!inverse(matrix, n.start_inverse)) return false;
        V3 ra = row(matrix, n.box_axis[0]), rb = row(matrix, n.box_axis[1]);
        V3 nn = cross(ra, rb);
        if (len(nn) < 1e-12) return false;
        // The drag plane passes through the pressed handle and is spanned by the two face axes.
        n.plane_point = transform_point(matrix, n.box_start_local);
        n.plane_normal = norm(nn);
        n.has_plane = true;
        break;
    }
    default:
        return false;
    }
    // start_hit is where the press ray meets the drag's plane; a miss cancels the start.
    if (n.has_plane && !ray_plane(ray, n.plane_point, n.plane_normal, n.start_hit)) return false;
    n.active = true;
    d = n;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] The drag: a new matrix from the start matrix
//-----------------------------------------------------------------------------

struct DragResult {
    M4 matrix;
    bool valid = false;      // false: keep the matrix as it is this frame
    double snapped[3] = {0, 0, 0};
    // True: the snap pulse is drawn at the new position. Drags that clear it pulse at the mouse
    // instead.
    bool pulse_at_centre = true;
};

// Snaps an offset along `axis` so that the resulting coordinate (absolute)
// or the offset itself (relative) is a multiple of `step`.
double snap_offset(double offset, double start_coord, double step, bool relative) {
    // For example, a start coordinate of 1.3, an offset of 0.4 and a step of 0.5: relative
    // snapping gives snap(0.4) = 0.5, absolute snapping gives snap(1.7) - 1.3 = 0.2, which lands
    // on 1.5.
    if (relative) return gizmo_snap(offset, step);
    return gizmo_snap(start_coord + offset, step) - start_coord;
}

void rotate_rows(M4& m, const M4& start, V3 axis, double angle) {
    // Only rows 0 to 2 turn and the translation is left as it is, so the object turns about its
    // own position.
    for (int i = 0; i < 3; ++i) set_row(m, i, rotate_about(row(start, i), axis, angle));
}

// What every kind of drag reads this frame.
struct DragFrame {
    ImVec2 mouse;
    V3 hit;         // the mouse ray on the drag's plane, when it has one
    V3 pos0;        // the start matrix's position
    int k;          // the drag's axis (drag_axis)
    bool snapping;
    bool relative;  // snap the offset rather than the coordinate
    // References the caller's params; the DragFrame is used only during one compute_drag call.
    const GizmoParams& params;
};

// Moving along one axis.
bool drag_move_axis(Drag& d, const DragFrame& in, DragResult& res) {
    V3 a = d.axis[in.k];
    // The offset is the hit's displacement since the press, projected on the axis; motion across
    // the axis is ignored.
    double off = dot(in.hit - d.start_hit, a);
    // Absolute snapping uses the start position's coordinate along the axis.
    if (in.snapping) off = snap_offset(off, dot(in.pos0, a), in.params.snap_move[in.k], in.relative);
    set_row(res.matrix, 3, in.pos0 + a * off);
    res.snapped[0] = off;
    std::snprintf(d.readout, sizeof d.readout, "%s  %+.3f", axis_name(in.k), off);
    return true;
}

// Moving in a plane, or freely in the view plane.
bool drag_move_plane(Drag& d, const DragFrame& in, DragResult& res) {
    V3 delta = in.hit - d.start_hit;
    int axes[3], count = 0;
    // The free move goes through all three axes so each one can be snapped and shown in the
    // readout; a plane move uses the two axes other than k.
    if (d.kind == gizmo_handle_move_view) axes[0] = 0, axes[1] = 1, axes[2] = 2, count = 3;
    else {
        for (int i = 0; i < 3; ++i)
            if (i != in.k) axes[count++] = i;
    }
    V3 pos = in.pos0;
    // An unsnapped free move follows the hit exactly. Otherwise the position is built from the
    // start position plus each axis's (snapped) offset.
    if (d.kind == gizmo_handle_move_view && !in.snapping) pos = in.pos0 + delta;
    size_t w = 0;
    d.readout[0] = 0;
    for (int c = 0; c < count; ++c) {
        int i = axes[c];
        V3 a = d.axis[i];
        double off = dot(delta, a);
        if (in.snapping) off = snap_offset(off, dot(in.pos0, a), in.params.snap_move[i], in.relative);
        if (!(d.kind == gizmo_handle_move_view && !in.snapping)) pos = pos + a * off;
        res.snapped[c] = off;
        int n = std::snprintf(d.readout + w, sizeof d.readout - w, "%s%s %+.3f", c ? "   " : "", axis_name(i), off);
        // w is kept at size − 1 or less, so a truncated snprintf still leaves later writes inside
        // the buffer and the text terminated.
        if (n > 0) w = std::min(sizeof d.readout - 1, w + size_t(n));
    }
    set_row(res.matrix, 3, pos);
    return true;
}

// Turning about an axis or the view direction.
bool drag_rotate(Drag& d, const DragFrame& in, DragResult& res) {
    V3 a = d.turn_axis;
    if (d.edge_on) {
        // The angle is the pixels moved along the tangent divided by the start radius; for
        // example, 60 pixels on a 60-pixel radius make 1 radian.
        double along = (in.mouse.x - d.start_mouse.x) * d.tangent_s.x + (in.mouse.y - d.start_mouse.y) * d.tangent_s.y;
        d.angle = along / std::max(d.r0, 1.0);
    } else {
        V3 v = in.hit - d.centre;
        v = v - a * dot(v, a);
        if (len(v) < 1e-9) return false;
        // The signed step between the last vector and this one about a, from atan2 of the cross
        // product along a and the dot product. It is wrapped to ±π and summed, so the angle can
        // grow past a full turn.
        double step = std::atan2(dot(cross(d.last_vec, v), a), dot(d.last_vec, v));
        d.angle += wrap_pi(step);
        d.last_vec = v;
    }
    double angle = d.angle;
    // snap_angle is in degrees and the angle in radians, hence the conversion.
    if (in.snapping) angle = gizmo_snap(angle, in.params.snap_angle * kPi / 180.0);
    d.shown_angle = angle;
    rotate_rows(res.matrix, d.start, a, angle);
    res.snapped[0] = angle;
    res.pulse_at_centre = false;
    const char* about = d.kind == gizmo_handle_ring_view ? "View" : axis_name(in.k);
    std::snprintf(d.readout, sizeof d.readout, "%s  %.1f\xC2\xB0", about, angle * 180.0 / kPi);
    return true;
}

// Turning freely, as a trackball.
bool drag_trackball(Drag& d, const DragFrame& in, DragResult& res) {
    auto ball = [&](ImVec2 m) {
        // The mouse is mapped to the unit disc around the centre; inside the disc it is lifted
        // onto a sphere, outside it is pulled to the rim. For example, a mouse half a radius to
        // the right gives x = 0.5 and z ≈ 0.866.
        double x = (m.x - d.centre_s.x) / std::max(d.r0, 1.0), y = -(m.y - d.centre_s.y) / std::max(d.r0, 1.0);
        double d2 = x * x + y * y, z = 0;
        if (d2 < 1) z = std::sqrt(1 - d2);
        else {
            double l = std::sqrt(d2);
            x /= l, y /= l;
        }
        return norm(d.ball_right * x + d.ball_up * y + d.ball_eye * z);
    };
    V3 v0 = ball(d.start_mouse), v1 = ball(in.mouse);
    V3 c = cross(v0, v1);
    double sl = len(c);
    // The angle between the start point and the current point on the ball, always measured from
    // the press, so the trackball turn does not accumulate.
    double angle = std::atan2(sl, dot(v0, v1));
    // When the two points coincide, the previous axis is kept. turn_axis starts as zero, so the
    // length check below skips the turn until an axis is found.
    V3 axis = sl > 1e-12 ? c * (1.0 / sl) : d.turn_axis;
    if (sl > 1e-12) d.turn_axis = axis;
    if (in.snapping) angle = gizmo_snap(angle, in.params.snap_angle * kPi / 180.0);
    d.angle = d.shown_angle = angle;
    d.start_vec = v0;
    if (len(axis) > 0.5) rotate_rows(res.matrix, d.start, axis, angle);
    res.snapped[0] = angle;
    res.pulse_at_centre = false;
    std::snprintf(d.readout, sizeof d.readout, "%.1f\xC2\xB0", angle * 180.0 / kPi);
    return true;
}

// Scaling along one axis.
bool drag_scale_axis(Drag& d, const DragFrame& in, DragResult& res) {
    V3 a = d.own[in.k];
    // The press hit's distance from the centre along the own axis; f is the current distance over
    // that one. For example, 2 at the press and 3 now gives f = 1.5. A press at the centre leaves
    // f at 1.
    double d0 = dot(d.start_hit - d.centre, a);
    double f = 1;
    double L = d.row_len[in.k] < 1e-9 ? 1.0 : d.row_len[in.k];
    if (std::fabs(d0) >= 1e-9) {
        f = dot(in.hit - d.centre, a) / d0;
        // Absolute snapping snaps the resulting row length f·L. For example, L = 2, f = 1.3 and a
        // step of 0.5 give snap(2.6) / 2 = 1.25.
        if (in.snapping)
            f = in.relative ? gizmo_snap(f, in.params.snap_scale) : gizmo_snap(f * L, in.params.snap_scale) / L;
        // The floor keeps the row length at 0.001 or more and f at 1e-4 or more, so the row never
        // flips or collapses.
        f = std::max(f, std::max(0.001 / L, 1e-4));
    }
    set_row(res.matrix, in.k, row(d.start, in.k) * f);
    res.snapped[0] = f;
    res.pulse_at_centre = false;
    std::snprintf(d.readout, sizeof d.readout, "%s  \xC3\x97%.3f", axis_name(in.k), f);
    return true;
}

// Scaling evenly.
bool drag_scale_uniform(Drag& d, const DragFrame& in, DragResult& res) {
    // Moving right and moving up both enlarge. For example, with r0 = 60, 30 pixels right and 30
    // up give f = 1 + 60 / 60 = 2.
    double f = 1 + ((in.mouse.x - d.start_mouse.x) - (in.mouse.y - d.start_mouse.y)) / std::max(d.r0, 1.0);
    if (in.snapping) f = gizmo_snap(f, in.params.snap_scale);
    // f is floored at 0.01 so the matrix never collapses or mirrors.
    f = std::max(f, 0.01);
    for (int i = 0; i < 3; ++i) set_row(res.matrix, i, row(d.start, i) * f);
    res.snapped[0] = f;
    res.pulse_at_centre = false;
    std::snprintf(d.readout, sizeof d.readout, "\xC3\x97%.3f", f);
    return true;
}

// Resizing the box by a face or corner handle.
bool drag_box(Drag& d, const DragFrame& in, DragResult& res) {
    // The handle's start position in box space plus the hit's displacement since the press, also
    // in box space.
    V3 now_local = d.box_start_local + (transform_point(d.start_inverse, in.hit) -
                                        transform_point(d.start_inverse, d.start_hit));
    double ratio[2] = {1, 1};
    double size[2] = {0, 0};
    V3 t = in.pos0;
    for (int j = 0; j < 2; ++j) {
        int ax = d.box_axis[j];
        double L = d.row_len[ax] < 1e-9 ? 1.0 : d.row_len[ax];
        double extent = in.params.box_max[ax] - in.params.box_min[ax];
        // A sign of 0 leaves that axis unscaled; only its size is reported in the readout.
        if (d.box_sign[j] == 0) {
            size[j] = std::fabs(extent) * L;
            continue;
        }
        // A is the opposite face, which stays where it is; r is the handle's new distance from A
        // over its old one.
        double A = d.box_sign[j] > 0 ? in.params.box_min[ax] : in.params.box_max[ax];
        double X = comp(d.box_start_local, ax);
        double r = 1;
        if (std::fabs(X - A) >= 1e-9) {
            // For example, a box from −1 to 1 with the + handle at 1 dragged to 1.5 gives r = (1.5
            // + 1) / 2 = 1.25.
            r = (comp(now_local, ax) - A) / (X - A);
            double tstep = in.params.snap_move[ax];
            if (in.snapping && tstep > 0) {
                // z is the world length from A to the handle. Snapping makes the new world length
                // a whole number of steps, at least one step.
                double z = L * std::fabs(X - A);
                double ns = in.relative ? z + std::floor((r - 1) * z / tstep + 0.5) * tstep
                                     : std::floor(z * r / tstep + 0.5) * tstep;
                ns = std::max(ns, tstep);
                if (z > 0) r = ns / z;
            }
            r = std::max(r, 0.001);
        }
        ratio[j] = r;
        size[j] = std::fabs(extent) * L * r;
        set_row(res.matrix, ax, row(d.start, ax) * r);
        // Scaling the row moves the face A, so the translation shifts by (1 − r)·A along the start
        // row to keep A in place.
        t = t + row(d.start, ax) * ((1 - r) * A);
    }
    set_row(res.matrix, 3, t);
    res.snapped[0] = ratio[0];
    res.snapped[1] = ratio[1];
    res.pulse_at_centre = false;
    std::snprintf(d.readout, sizeof d.readout, "%s %.3f  \xC3\x97  %s %.3f", axis_name(d.box_axis[0]), size[0],
                  axis_name(d.box_axis[1]), size[1]);
    return true;
}

DragResult compute_drag(Drag& d, const Geometry& g, ImVec2 mouse, bool snapping, const GizmoParams& params) {
    DragResult res;
    // The result starts as the start matrix, so rows a drag does not touch stay as they were at
    // the press.
    res.matrix = d.start;
    Ray ray = ray_at(g, mouse);
    V3 hit;
    // When the ray misses the drag's plane, valid stays false and the caller keeps the matrix as
    // it is.
    if (d.has_plane && !ray_plane(ray, d.plane_point, d.plane_normal, hit)) return res;
    const DragFrame in{mouse, hit, row(d.start, 3), drag_axis(d.kind), snapping,
                      (params.flags & gizmo_flag_snap_relative) != 0, params};
    bool ok = false;
    // Kinds that match no branch leave ok false, so the result is not applied.
    if (is_move_axis(d.kind)) ok = drag_move_axis(d, in, res);
    else if (is_plane(d.kind) || d.kind == gizmo_handle_move_view) ok = drag_move_plane(d, in, res);
    else if (is_ring(d.kind) || d.kind == gizmo_handle_ring_view) ok = drag_rotate(d, in, res);
    else if (d.kind == gizmo_handle_trackball) ok = drag_trackball(d, in, res);
    else if (is_scale_axis(d.kind)) ok = drag_scale_axis(d, in, res);
    else if (d.kind == gizmo_handle_scale_uniform) ok = drag_scale_uniform(d, in, res);
    else if (is_box(d.kind)) ok = drag_box(d, in, res);
    res.valid = ok;
    return res;
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
//-----------------------------------------------------------------------------

struct GizmoContext {
    // One context for every gizmo; only one gizmo can drag at a time, found by its id.
    Drag drag;
    int drag_last_frame = -10;  // last frame the dragged gizmo was drawn
    // Hover, as of the last test.
    bool over = false;
    int over_kind = 0;
    int over_frame = -10;
    // The gizmo drawn most recently: its id, frame, hover animation and the
    // highlight amount of each handle kind.
    ImGuiID shown_id = 0;
    int shown_frame = -10;
    float hover_amount = 0;
    // Each handle kind's highlight, 0 ... 1, eased in fade_highlights and used for colour, line
    // width and box size.
    float highlight[kHandleKinds] = {};
    // Snap pulses still fading out; draw_pulses removes those that have finished.
    ImVector<Pulse> pulses;
};
GizmoContext& ctx() {
    static GizmoContext c;
    return c;
}

// A pulse lasts 0.28 seconds.
constexpr double kPulseSeconds = 0.28;

struct Painter {
    ImDrawList* dl;
    const GizmoStyle& st;
    const GizmoContext& c;
    bool dragging;
    int drag_kind;

    // Kinds out of range have no highlight.
    float amount(int kind) const { return kind >= 0 && kind < kHandleKinds ? c.highlight[kind] : 0.0f; }
    // Colour of a handle: axis colour blended to the highlight, faded, and
    // dimmed to 20 % while another handle is dragged.
    ImU32 colour(ImU32 base, int kind, float fade = 1.0f) const {
        ImU32 col = blend(base, st.highlight, amount(kind));
        float a = fade;
        // While a drag is on, every other handle drops to 20% alpha.
        if (dragging && kind != drag_kind) a *= 0.2f;
        return with_alpha(col, a);
    }
    // A lit handle's lines grow by up to 1.5 pixels.
    float width(int kind) const { return st.line_width + 1.5f * amount(kind); }
};

// Fades from 0 at visibility 0.1 to 1 at 0.4; for example, 0.25 gives 0.5.
float fade_of(float visibility) { return std::clamp((visibility - 0.1f) / 0.3f, 0.0f, 1.0f); }

// Later shapes are drawn over earlier ones: rings, view ring, trackball disc, planes, axes and
// scale boxes, centre, then the box.
void draw_gizmo(const Painter& p, const Shapes& s, const Geometry& g, const Drag* drag) {
    ImDrawList* dl = p.dl;
    const GizmoStyle& st = p.st;
    // Rings (front-facing segments only).
    for (int i = 0; i < 3; ++i) {
        if (!s.ring[i] || s.ring_pts[i].Size < 2) continue;
        int kind = axis_handle(gizmo_handle_ring_x, i);
        ImU32 col = p.colour(st.axis_colour[i], kind);
        for (int k = 0; k < s.segments; ++k)
            if (s.ring_front[i][k]) dl->AddLine(s.ring_pts[i][k], s.ring_pts[i][k + 1], col, p.width(kind));
    }
    // The view ring has a fixed light grey colour, not an axis colour.
    if (s.view_ring)
        dl->AddCircle(g.centre_s, float(g.r * kViewRing), p.colour(IM_COL32(220, 220, 220, 200), gizmo_handle_ring_view), 64,
                     p.width(gizmo_handle_ring_view));
    // The trackball is a faint disc of the full radius.
    if (s.trackball)
        dl->AddCircleFilled(g.centre_s, float(g.r), p.colour(IM_COL32(255, 255, 255, 18), gizmo_handle_trackball), 64);
    // Plane squares.
    for (int i = 0; i < 3; ++i) {
        // Plane squares are drawn whatever their visibility; fade_of makes the nearly edge-on ones
        // vanish.
        if (!s.plane[i] || !s.plane_on_screen[i]) continue;
        float f = fade_of(s.plane_visibility[i]);
        int kind = axis_handle(gizmo_handle_plane_x, i);
        dl->AddConvexPolyFilled(s.plane_quad[i], 4, p.colour(with_alpha(st.axis_colour[i], 0.35f), kind, f));
        dl->AddPolyline(s.plane_quad[i], 4, p.colour(st.axis_colour[i], kind, f), ImDrawFlags_Closed, 1.25f);
    }
    // Axis lines, arrow tips and scale boxes.
    auto from_centre = [&](ImVec2 end) {
        return ImVec2(g.centre_s.x + (end.x - g.centre_s.x) * float(kLineStart),
                      g.centre_s.y + (end.y - g.centre_s.y) * float(kLineStart));
    };
    for (int i = 0; i < 3; ++i) {
        if (s.move_axis[i] && s.axis_on_screen[i]) {
            float f = fade_of(s.visibility[i]);
            int kind = axis_handle(gizmo_handle_move_x, i);
            ImVec2 end = s.tip[i], start = from_centre(end);
            ImVec2 dir(end.x - g.centre_s.x, end.y - g.centre_s.y);
            float l = std::sqrt(dir.x * dir.x + dir.y * dir.y);
            if (l > 1e-3f) dir = ImVec2(dir.x / l, dir.y / l);
            // The arrow's line stops 1.6 tip sizes short of the tip, where the triangle's base
            // begins; the triangle is 1.1 tip sizes wide.
            ImVec2 base(end.x - dir.x * st.tip_size * 1.6f, end.y - dir.y * st.tip_size * 1.6f);
            dl->AddLine(start, base, p.colour(st.axis_colour[i], kind, f), p.width(kind));
            ImVec2 n(-dir.y, dir.x);
            float hw = st.tip_size * 0.55f;
            dl->AddTriangleFilled(end, ImVec2(base.x + n.x * hw, base.y + n.y * hw), ImVec2(base.x - n.x * hw, base.y - n.y * hw),
                                  p.colour(st.axis_colour[i], kind, f));
        }
        if (s.scale_axis[i] && s.scale_on_screen[i]) {
            int sk = axis_handle(gizmo_handle_scale_x, i);
            float f = fade_of(s.scale_visibility[i]);
            ImVec2 c = s.scale_at[i];
            // The spoke is drawn only when the box has no arrow line under it on the same
            // direction.
            if (s.scale_spoke[i]) dl->AddLine(from_centre(c), c, p.colour(st.axis_colour[i], sk, f), p.width(sk));
            // A lit scale box grows by up to 0.75 pixels on each side.
            float hs = st.handle_size * 0.5f + 0.75f * p.amount(sk);
            dl->AddRectFilled(ImVec2(c.x - hs, c.y - hs), ImVec2(c.x + hs, c.y + hs), p.colour(st.axis_colour[i], sk, f));
        }
    }
    // Centre: free move (disc) and uniform scale (disc or ring).
    bool centre_dragged =
        p.dragging && (p.drag_kind == gizmo_handle_move_view || p.drag_kind == gizmo_handle_scale_uniform);
    // The centre disc grows by 30% while the free move or uniform scale is dragged.
    float cs = st.centre_size * (centre_dragged ? 1.3f : 1.0f);
    if (s.move_view) {
        dl->AddCircleFilled(g.centre_s, cs, p.colour(IM_COL32(235, 235, 235, 255), gizmo_handle_move_view), 24);
        // With free move on, uniform scale is the outer ring instead of the centre disc.
        if (s.uniform)
            dl->AddCircle(g.centre_s, st.centre_size * float(kUniformRing),
                          p.colour(IM_COL32(235, 235, 235, 220), gizmo_handle_scale_uniform), 32,
                          p.width(gizmo_handle_scale_uniform) * 0.6f);
    } else if (s.uniform) {
        dl->AddCircleFilled(g.centre_s, cs, p.colour(IM_COL32(235, 235, 235, 255), gizmo_handle_scale_uniform), 24);
    }
    // Bounding box.
    if (s.box && s.box_quad_on_screen) {
        // The box outline drops to 0.2 alpha while a handle other than the box is dragged.
        dl->AddPolyline(s.box_quad, 4, with_alpha(IM_COL32(235, 235, 235, 255), p.dragging && !is_box(p.drag_kind) ? 0.2f : 0.8f),
                        ImDrawFlags_Closed, 1.25f);
        for (int h = 0; h < 8; ++h) {
            if (!s.box_handle_on_screen[h]) continue;
            int kind = h < 4 ? gizmo_handle_box_corner : gizmo_handle_box_edge;
            // Corners are squares with half size 0.5 handle sizes, and edge midpoints are circles
            // with radius 0.4.
            float hs = st.handle_size * (h < 4 ? 0.5f : 0.4f);
            ImVec2 c = s.box_handle_s[h];
            ImU32 col = p.colour(IM_COL32(235, 235, 235, 255), kind);
            if (h < 4) dl->AddRectFilled(ImVec2(c.x - hs, c.y - hs), ImVec2(c.x + hs, c.y + hs), col);
            else dl->AddCircleFilled(c, hs, col, 12);
        }
    }
    (void)drag;
}


void draw_drag_guides(ImDrawList* dl, const GizmoStyle& st, const Geometry& g, const Drag& d, ImVec2 mouse) {
    // -1 for kinds without an axis; only the per-axis branches use k as an index.
    int k = drag_axis(d.kind);
    // A move or scale along an axis: a guide line along the axis on screen.
    if (is_move_axis(d.kind) || is_scale_axis(d.kind)) {
        ImVec2 a;
        V3 along = is_scale_axis(d.kind) ? d.own[k] : d.axis[k];
        if (to_screen(g, g.centre + along * (g.r * g.px), a)) {
            float dx = a.x - g.centre_s.x, dy = a.y - g.centre_s.y, l = std::sqrt(dx * dx + dy * dy);
            if (l > 1e-3f) {
                dx /= l, dy /= l;
                // The guide runs 4000 pixels each way from the centre and is cut off by the clip
                // rectangle that manipulate pushes.
                dl->AddLine(ImVec2(g.centre_s.x - dx * 4000, g.centre_s.y - dy * 4000),
                            ImVec2(g.centre_s.x + dx * 4000, g.centre_s.y + dy * 4000),
                            with_alpha(st.axis_colour[k], 0.45f), 1.25f);
            }
        }
    }
    // A move or a box drag: the start position.
    if (is_move(d.kind) || is_box(d.kind)) {
        // For the box this is the pressed handle's world position at the press; for moves, the
        // start position.
        V3 start = is_box(d.kind) ? d.plane_point : row(d.start, 3);
        ImVec2 s0;
        if (to_screen(g, start, s0)) dl->AddCircle(s0, 0.7f * st.handle_size, with_alpha(st.text, 0.5f), 0, 1.25f);
    }
    // A turn: the swept angle as a sector.
    if (is_turn(d.kind)) {
        // The sector is limited to ±2π, so a ring dragged several turns shows one full disc.
        double angle = std::clamp(d.shown_angle, -2 * kPi, 2 * kPi);
        V3 a = d.turn_axis;
        V3 v0 = d.start_vec - a * dot(d.start_vec, a);
        if (len(v0) > 1e-12 && len(a) > 0.5) {
            v0 = norm(v0);
            double R = g.r * g.px * (d.kind == gizmo_handle_ring_view ? kViewRing : 1.0);
            // The segment count is proportional to the angle, between 4 and 64; for example, a
            // quarter turn gives 16.
            int segs = std::clamp(int(std::fabs(angle) / (2 * kPi) * 64), 4, 64);
            bool grey = d.kind == gizmo_handle_ring_view || d.kind == gizmo_handle_trackball;
            ImU32 ring = grey ? IM_COL32(220, 220, 220, 255) : st.axis_colour[k];
            ImVector<ImVec2> pts;
            pts.push_back(g.centre_s);
            bool ok = true;
            for (int i = 0; i <= segs && ok; ++i) {
                ImVec2 p;
                // Points follow the start vector turned step by step; the first one that fails to
                // project ends the loop and suppresses the sector.
                ok = to_screen(g, g.centre + rotate_about(v0, a, angle * i / segs) * R, p);
                pts.push_back(p);
            }
            // A zero angle draws nothing, since the sector would be a single line.
            if (ok && std::fabs(angle) > 1e-6) {
                dl->AddConcavePolyFilled(pts.Data, pts.Size, with_alpha(ring, 0.22f));
                dl->AddLine(g.centre_s, pts[1], with_alpha(ring, 0.8f), 1.25f);
                dl->AddLine(g.centre_s, pts.back(), with_alpha(ring, 0.8f), 1.25f);
            }
        }
    }
    // The readout, in a box next to the mouse.
    if (d.readout[0]) {
        ImVec2 ts = ImGui::CalcTextSize(d.readout);
        // The readout box sits 18 pixels right of and below the mouse.
        ImVec2 at(mouse.x + 18, mouse.y + 18);
        float pad = 5;
        dl->AddRectFilled(ImVec2(at.x - pad, at.y - pad * 0.6f), ImVec2(at.x + ts.x + pad, at.y + ts.y + pad * 0.6f),
                          st.readout_background, 4);
        dl->AddText(at, st.text, d.readout);
    }
}

void draw_pulses(ImDrawList* dl, const GizmoStyle& st, ImVector<Pulse>& pulses, double now) {
    for (int i = 0; i < pulses.Size;) {
        // t runs from 0 to 1 over the pulse's time; pulses that have finished, or that start later
        // than now, are erased.
        double t = (now - pulses[i].start) / kPulseSeconds;
        if (t >= 1 || t < 0) {
            pulses.erase(pulses.Data + i);
            continue;
        }
        // The radius grows from 1.2 to 2.8 handle sizes while the alpha fades to 0.
        float radius = st.handle_size * float(1.2 + 1.6 * t);
        dl->AddCircle(pulses[i].at, radius, with_alpha(st.highlight, float(1 - t)), 32, 2);
        ++i;
    }
}

// Moves by at most `step` without passing the target.
float approach(float v, float target, float step) {
    if (v < target) return std::min(target, v + step);
    return std::max(target, v - step);
}

// Whether the mouse is free for the gizmo: inside the stage, over no window
// other than the one it is drawn in, no widget active, no pop-up open.
bool mouse_over_stage(const ImVec4& rect, ImVec2 mouse) {
    // This rejects the position ImGui reports when there is no mouse.
    if (!ImGui::IsMousePosValid(&mouse)) return false;
    if (!(mouse.x >= rect.x && mouse.x < rect.z && mouse.y >= rect.y && mouse.y < rect.w)) return false;
    ImGuiContext& g = *GImGui;
    // A non-zero ActiveId means another widget holds the mouse.
    if (g.ActiveId != 0) return false;
    // Any open pop-up at any level blocks the gizmo.
    if (ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
    // A hovered window other than the one being drawn in is on top of the stage at the mouse.
    if (g.HoveredWindow && g.HoveredWindow != g.CurrentWindow) return false;
    return true;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] manipulate and the queries
//-----------------------------------------------------------------------------

GizmoStyle& gizmo_style() {
    // One style for every gizmo, shared by manipulate and whoever edits it.
    static GizmoStyle style;
    return style;
}

namespace {

// 1. A gizmo not drawn in the previous frame starts without hover state; a
// drag whose gizmo was not drawn for more than one frame ends. True while
// this gizmo is being dragged.
bool begin_gizmo_frame(GizmoContext& c, ImGuiID id, int frame) {
    // The hover animation and highlights start over when a different gizmo is drawn, or when this
    // one missed a frame.
    if (c.shown_id != id || frame - c.shown_frame > 1) {
        c.hover_amount = 0;
        std::memset(c.highlight, 0, sizeof c.highlight);
        c.over = false;
    }
    // A drag whose gizmo went undrawn for more than one frame is dropped; the matrix keeps its
    // last value.
    if (c.drag.active && frame - c.drag_last_frame > 1) c.drag.active = false;
    c.shown_id = id;
    c.shown_frame = frame;
    // Another gizmo's drag leaves this one not dragging, and manipulate then skips its hover test.
    bool dragging = c.drag.active && c.drag.id == id;
    if (dragging) c.drag_last_frame = frame;
    return dragging;
}

// The screen rectangle the gizmo works in and the draw list it draws into.
void gizmo_area(const GizmoParams& params, ImVec4& rect, ImDrawList*& dl) {
    rect = params.rect;
    dl = params.draw_list;
    if (params.flags & gizmo_flag_stage) {
        const ImGuiIO& io = ImGui::GetIO();
        // With the stage flag, an empty rectangle means the whole display and a missing draw list
        // means the background list.
        if (rect.z <= rect.x || rect.w <= rect.y) rect = ImVec4(0, 0, io.DisplaySize.x, io.DisplaySize.y);
        if (!dl) dl = ImGui::GetBackgroundDrawList();
    } else {
        ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
        // Without the stage flag, the current window's rectangle is always used and params.rect is
        // ignored.
        rect = ImVec4(wp.x, wp.y, wp.x + ws.x, wp.y + ws.y);
        if (!dl) dl = ImGui::GetWindowDrawList();
    }
}

// 7. Escape puts the start matrix back and ends the drag. True when the
// matrix changed.
bool cancel_drag(Drag& d, float matrix[16]) {
    // Reports a change only when the matrix differed from the start, so Escape on an unmoved drag
    // returns false.
    bool changed = std::memcmp(matrix, d.start_f, sizeof d.start_f) != 0;
    std::memcpy(matrix, d.start_f, sizeof d.start_f);
    d.active = false;
    return changed;
}

// A drag while the gizmo's centre is off the screen: nothing to follow,
// but it still ends on Escape (start matrix back) or on release.
bool end_unseen_drag(Drag& d, float matrix[16]) {
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) return cancel_drag(d, matrix);
    // Releasing the left button ends the drag with the matrix as it stands.
    if (!ImGui::IsMouseDown(0)) d.active = false;
    return false;
}

// A pulse where a snapped drag stepped to a new value.
void pulse_on_snap(GizmoContext& c, const Geometry& g, const DragResult& res, ImVec2 mouse) {
    const Drag& d = c.drag;
    bool moved = false;
    // A pulse is sent only when one of the snapped values changed by more than 1e-5.
    for (int i = 0; i < 3; ++i) moved |= std::fabs(res.snapped[i] - d.last_snapped[i]) > 1e-5;
    if (!moved) return;
    Pulse p;
    p.start = ImGui::GetTime();
    p.at = mouse;
    if (res.pulse_at_centre) {
        ImVec2 cs;
        // Move pulses go to the new position when it projects; otherwise, and for the other drags,
        // the pulse stays at the mouse.
        if (to_screen(g, row(res.matrix, 3), cs)) p.at = cs;
    }
    c.pulses.push_back(p);
}

// One frame of a drag under way: Escape, the new matrix (5, always from the
// start matrix) and the end on release (8). True when the matrix changed.
bool continue_drag(GizmoContext& c, const Geometry& g, float matrix[16], ImVec2 mouse, bool snapping,
                   const GizmoParams& params) {
    Drag& d = c.drag;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) return cancel_drag(d, matrix);
    bool changed = false;
    DragResult res = compute_drag(d, g, mouse, snapping, params);
    if (res.valid) {
        float out[16];
        for (int i = 0; i < 16; ++i) out[i] = float(res.matrix.m[i]);
        // The matrix is written only when the float bytes differ, so a mouse that did not move
        // reports no change.
        if (std::memcmp(out, matrix, sizeof out) != 0) {
            std::memcpy(matrix, out, sizeof out);
            changed = true;
        }
        // have_snapped skips the pulse on the first result after the press.
        if (snapping && d.have_snapped) pulse_on_snap(c, g, res, mouse);
        for (int i = 0; i < 3; ++i) d.last_snapped[i] = res.snapped[i];
        d.have_snapped = true;
    }
    // The button is checked after the frame's result is applied, so the final position of the
    // release frame still counts.
    if (!ImGui::IsMouseDown(0)) d.active = false;
    return changed;
}

// No hover while a button is held from a press elsewhere (a camera look).
bool mouse_free_for_gizmo() {
    // A left button held since an earlier press, or any right button, blocks hover; a left press
    // made in this frame is allowed.
    return !(ImGui::IsMouseDown(0) && !ImGui::IsMouseClicked(0)) && !ImGui::IsMouseDown(1);
}

// The readout of a drag that has just started, before it moved.
void show_start_readout(Drag& d, const Geometry& g, ImVec2 mouse, bool snapping, const GizmoParams& params) {
    // The drag runs on a copy, so state that the drag functions update, such as the accumulated
    // angle and last_vec, is left as it was; only the readout is kept.
    Drag probe = d;
    compute_drag(probe, g, mouse, snapping, params);
    std::memcpy(d.readout, probe.readout, sizeof probe.readout);
}

// The handles' highlights move towards lit (the dragged or hovered kind)
// or unlit.
void fade_highlights(GizmoContext& c, int active_kind, int hovered_kind, float dt) {
    for (int k = gizmo_handle_none + 1; k < kHandleKinds; ++k) {
        bool lit = k == active_kind || k == hovered_kind;
        // A highlight takes 0.09 seconds to go fully on or off.
        c.highlight[k] = approach(c.highlight[k], lit ? 1.0f : 0.0f, dt / 0.09f);
    }
}

}  // namespace

bool manipulate(ImGuiID id, const float view[16], const float projection[16], float matrix[16], uint32_t operation,
                const GizmoParams& params) {
    GizmoContext& c = ctx();
    const GizmoStyle& st = gizmo_style();
    ImGuiIO& io = ImGui::GetIO();
    const int frame = ImGui::GetFrameCount();
    // A negative frame time counts as 0, so the animations never run backwards.
    const float dt = std::max(io.DeltaTime, 0.0f);

    // 1. What carries over from the last frame.
    bool dragging = begin_gizmo_frame(c, id, frame);

    // 2. The frame's geometry.
    ImVec4 rect;
    ImDrawList* dl = nullptr;
    gizmo_area(params, rect, dl);
    // Hover counts from the last test only when that test was in this frame or the one before.
    bool hovered_before = c.over && frame - c.over_frame <= 1;
    // The hover amount ramps over 0.16 seconds and grows the radius from 0.82 to 1.0 of the base
    // size.
    c.hover_amount = approach(c.hover_amount, hovered_before ? 1.0f : 0.0f, dt / 0.16f);
    // The base size is params.size, else the style's size, else 6 font heights.
    float base = params.size > 0 ? params.size : (st.size > 0 ? st.size : 6.0f * ImGui::GetFontSize());
    // Moves and turns follow the chosen axes; the scale handles and the box
    // work along the matrix's own axes whatever the choice (a scale changes
    // one row of the matrix, the box lives in the matrix's own space).
    bool local = params.space == 1;
    auto radius = [&](bool drag_now) {
        // While dragging, the radius is also multiplied by the style's drag_growth.
        return (0.82f + 0.18f * c.hover_amount) * base * (drag_now ? st.drag_growth : 1.0f);
    };
    // On a touch screen, the hit tolerance is multiplied by touch_factor.
    float tol = st.hit_tolerance * (io.MouseSource == ImGuiMouseSource_TouchScreen ? st.touch_factor : 1.0f);

    M4 m = from_floats(matrix);
    Geometry g;
    // The first build uses the matrix as the caller passed it; the drag below may change it, and
    // the drawing then rebuilds.
    if (!build_geometry(g, view, projection, m, rect, local, radius(dragging)) || !g.ok) {
        // The centre is off the screen (or the matrices are degenerate):
        // nothing to draw or grab, but a drag still ends on Escape or release.
        c.over = false;
        c.over_frame = frame;
        // Only a drag of this gizmo can end here; the return value says whether Escape put the
        // start matrix back.
        return dragging && end_unseen_drag(c.drag, matrix);
    }
    Shapes s;
    build_shapes(s, g, m, operation, params, st);

    // 6. Snapping, flipped by Ctrl unless told not to.
    bool snapping = params.snap;
    // Ctrl flips snapping unless the no_ctrl_flip flag is set.
    if (!(params.flags & gizmo_flag_no_ctrl_flip) && io.KeyCtrl) snapping = !snapping;

    bool changed = false;
    ImVec2 mouse = io.MousePos;
    int hovered_kind = 0;
    if (dragging) {
        // Each drag frame reads the mouse on the geometry built from this frame's matrix, but the
        // result comes from the start matrix.
        changed = continue_drag(c, g, matrix, mouse, snapping, params);
        dragging = c.drag.active;
        // While dragging, the dragged handle counts as hovered, so is_over stays true.
        c.over = dragging;
        c.over_kind = dragging ? c.drag.kind : 0;
        c.over_frame = frame;
    } else if (!c.drag.active) {
        // 3. The hover test, then 4. a press starts a drag.
        Hover h;
        // When another gizmo is being dragged this branch is skipped, so this gizmo's hover state
        // is left from its last test.
        if (mouse_free_for_gizmo() && mouse_over_stage(rect, mouse)) h = hover_test(s, g, mouse, st, tol);
        c.over = h.kind != gizmo_handle_none;
        c.over_kind = h.kind;
        c.over_frame = frame;
        hovered_kind = h.kind;
        // A press starts a drag only on a hovered handle and only if start_drag succeeds; a failed
        // start leaves the press unused by the gizmo.
        if (c.over && ImGui::IsMouseClicked(0) && start_drag(c.drag, g, s, h, m, matrix, mouse, id)) {
            c.drag_last_frame = frame;
            dragging = true;
            // The readout is filled at once, so it shows in the press frame before any motion.
            show_start_readout(c.drag, g, mouse, snapping, params);
        }
    }

    // 9. Draw, at the matrix as it now stands.
    int active_kind = dragging ? c.drag.kind : 0;
    // While dragging, the hovered kind is passed as 0, so only the dragged handle stays lit.
    fade_highlights(c, active_kind, dragging ? 0 : hovered_kind, dt);
    if (changed || dragging) {
        // The shapes are rebuilt at the new matrix so the handles are drawn where the object now
        // is; if that build fails, the earlier one is drawn.
        m = from_floats(matrix);
        Geometry g2;
        if (build_geometry(g2, view, projection, m, rect, local, radius(dragging)) && g2.ok) {
            g = g2;
            s = Shapes();
            build_shapes(s, g, m, operation, params, st);
        }
    }
    // Clipped to the gizmo's rectangle; the intersection with the current clip rectangle is taken.
    dl->PushClipRect(ImVec2(rect.x, rect.y), ImVec2(rect.z, rect.w), true);
    Painter painter{dl, st, c, dragging, active_kind};
    draw_gizmo(painter, s, g, dragging ? &c.drag : nullptr);
    if (dragging) draw_drag_guides(dl, st, g, c.drag, mouse);
    draw_pulses(dl, st, c.pulses, ImGui::GetTime());
    dl->PopClipRect();
    return changed;
}

bool is_over() {
    const GizmoContext& c = ctx();
    // Hover counts only when it was set in this frame or the previous one.
    return c.over && ImGui::GetCurrentContext() && ImGui::GetFrameCount() - c.over_frame <= 1;
}

bool is_using() {
    const GizmoContext& c = ctx();
    // The drag counts only when its gizmo was drawn in this frame or the previous one.
    return c.drag.active && ImGui::GetCurrentContext() && ImGui::GetFrameCount() - c.drag_last_frame <= 1;
}

int gizmo_handle() {
    const GizmoContext& c = ctx();
    // The dragged kind takes precedence over the hovered kind.
    if (is_using()) return c.drag.kind;
    return is_over() ? c.over_kind : 0;
}

const char* gizmo_readout() { return is_using() ? ctx().drag.readout : ""; }

// Resets the drag, hover, highlights and pulses; the style and the toolbar keys are kept.
void gizmo_reset() { ctx() = GizmoContext(); }

//-----------------------------------------------------------------------------
// [SECTION] The toolbar
//-----------------------------------------------------------------------------

namespace {

struct ToolbarMode {
    int icon;
    const char* name;
    uint32_t op;
};
// Each button's index is also the index into the tooltip cases and into the toolbar keys' mode
// list.
constexpr ToolbarMode kToolbarModes[5] = {
    {ticon_move, "Move", gizmo_move},
    {ticon_rotate, "Rotate", gizmo_rotate},
    {ticon_scale, "Scale", gizmo_scale},
    {ticon_all, "Move, rotate and scale", gizmo_all},
    {ticon_bounds, "Bounding box", gizmo_box},
};

GizmoToolbarKeys& toolbar_keys() {
    static GizmoToolbarKeys keys;
    return keys;
}

// Scale alone and the box have no world-axes form: their handles always lie
// along the matrix's own axes.
bool always_local(uint32_t operation) { return operation == gizmo_scale || operation == gizmo_box; }

}  // namespace

void gizmo_set_toolbar_keys(const GizmoToolbarKeys& keys) { toolbar_keys() = keys; }

std::string gizmo_toolbar_tooltip(int button, uint32_t operation, int32_t space, bool snap) {
    // Buttons 0 to 4 are the modes, 5 is the axis space and 6 is snapping; any other index gives
    // an empty string.
    if (button >= 0 && button < 5) {
        std::string text = kToolbarModes[button].name;
        const std::string& key = toolbar_keys().mode[button];
        if (!key.empty()) text += " (" + key + ")";
        return text;
    }
    if (button == 5) {
        if (always_local(operation))
            return operation == gizmo_box ? "Local axes (the box always uses them)"
                                          : "Local axes (scaling always uses them)";
        if (space == 1) return "Local axes";
        return operation == gizmo_all ? "World axes for moving and turning (scaling keeps the local axes)"
                                      : "World axes";
    }
    if (button == 6)
        return snap ? "Snapping on (Ctrl flips it while dragging)" : "Snapping off (Ctrl flips it while dragging)";
    return {};
}

bool gizmo_toolbar(const char* id, uint32_t& operation, int32_t& space, bool& snap, bool compact) {
    bool changed = false;
    ImGui::PushID(id);
    // The compact toolbar keeps the horizontal frame padding and sets the vertical padding to 2.
    if (compact) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 2));
    const float gap = ImGui::GetStyle().ItemSpacing.x * 0.5f;
    for (int i = 0; i < 5; ++i) {
        if (i) ImGui::SameLine(0, gap);
        ImGui::PushID(i);
        const ToolbarMode& m = kToolbarModes[i];
        // Clicking the mode already chosen changes nothing and reports no change.
        if (toolkit_icon_button("##mode", m.icon, gizmo_toolbar_tooltip(i, operation, space, snap).c_str(),
                                operation == m.op) &&
            operation != m.op) {
            operation = m.op;
            changed = true;
        }
        ImGui::PopID();
    }
    ImGui::SameLine(0, gap * 4);
    // The button shows the axes the handles use: local, and no switch, while
    // the mode has no world form.
    const bool forced = always_local(operation);
    const bool local = forced || space == 1;
    // In a forced mode the button shows local axes and is lit, but a click is ignored and space is
    // left as it was.
    if (toolkit_icon_button("##space", local ? ticon_local : ticon_world,
                            gizmo_toolbar_tooltip(5, operation, space, snap).c_str(), local) &&
        !forced) {
        // Toggles between world (0) and local (1).
        space = local ? 0 : 1;
        changed = true;
    }
    ImGui::SameLine(0, gap);
    if (toolkit_icon_button("##snap", ticon_snap, gizmo_toolbar_tooltip(6, operation, space, snap).c_str(), snap)) {
        snap = !snap;
        changed = true;
    }
    if (compact) ImGui::PopStyleVar();
    ImGui::PopID();
    return changed;
}

//-----------------------------------------------------------------------------
// [SECTION] Decomposition and projection helpers
//-----------------------------------------------------------------------------

std::optional<ImVec2> project_point(const float view[16], const float projection[16], const float point[3],
                                    const ImVec4& rect) {
    // Projection needs only the view-projection and the rectangle, so no inverse is computed and
    // any invertibility is fine.
    Geometry g;
    g.vp = mul(from_floats(view), from_floats(projection));
    g.left = rect.x;
    g.top = rect.y;
    g.width = std::max(rect.z - rect.x, 1.0f);
    g.height = std::max(rect.w - rect.y, 1.0f);
    ImVec2 out;
    // Points at or behind the eye, or landing on a non-finite position, give no screen point.
    if (!to_screen(g, V3{point[0], point[1], point[2]}, out)) return std::nullopt;
    return out;
}

double gizmo_snap(double v, double step) {
    // A step of 0 or less, or NaN, returns v unchanged. Halves round up: 0.75 with step 0.5 gives
    // floor(2.0) · 0.5 = 1.0, and 0.74 gives 0.5.
    if (!(step > 0)) return v;
    return std::floor(v / step + 0.5) * step;
}

void decompose_matrix(const float matrix[16], float position[3], float rotation_deg[3], float scale[3]) {
    M4 m = from_floats(matrix);
    V3 r[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = row(m, i);
        double l = len(r[i]);
        // The scale is each row's length and is never negative, so a mirrored matrix decomposes
        // with a positive scale and its mirroring goes into the rows.
        scale[i] = float(l);
        r[i] = l > 1e-12 ? r[i] * (1.0 / l) : unit_axis(i);
    }
    const double k = 180.0 / kPi;
    // The angles are read from the normalised rows for the X, then Y, then Z order that
    // recompose_matrix builds. Y comes out within ±90°, so when cos Y is positive the result
    // recomposes to the same rotation.
    rotation_deg[0] = float(k * std::atan2(r[1].z, r[2].z));
    rotation_deg[1] = float(k * std::atan2(-r[0].z, std::sqrt(r[1].z * r[1].z + r[2].z * r[2].z)));
    rotation_deg[2] = float(k * std::atan2(r[0].y, r[0].x));
    // The position is copied straight from the translation entries.
    for (int i = 0; i < 3; ++i) position[i] = matrix[12 + i];
}

void recompose_matrix(const float position[3], const float rotation_deg[3], const float scale[3], float matrix[16]) {
    const double k = kPi / 180.0;
    double cx = std::cos(rotation_deg[0] * k), sx = std::sin(rotation_deg[0] * k);
    double cy = std::cos(rotation_deg[1] * k), sy = std::sin(rotation_deg[1] * k);
    double cz = std::cos(rotation_deg[2] * k), sz = std::sin(rotation_deg[2] * k);
    // Row-vector rotations about X, then Y, then Z.
    M4 rx, ry, rz;
    // Row-vector rotation matrices: the sines sit mirrored across the diagonal compared with
    // column-vector matrices.
    rx.m[5] = cx, rx.m[6] = sx, rx.m[9] = -sx, rx.m[10] = cx;
    ry.m[0] = cy, ry.m[2] = -sy, ry.m[8] = sy, ry.m[10] = cy;
    rz.m[0] = cz, rz.m[1] = sz, rz.m[4] = -sz, rz.m[5] = cz;
    // Under the row-vector order a point turns about X first, then Y, then Z.
    M4 r = mul(mul(rx, ry), rz);
    // Each row is scaled after the rotation, so scale[i] stretches along the object's own axis i.
    for (int i = 0; i < 3; ++i) set_row(r, i, row(r, i) * scale[i]);
    for (int i = 0; i < 3; ++i) r.m[12 + i] = position[i];
    for (int i = 0; i < 16; ++i) matrix[i] = float(r.m[i]);
}
