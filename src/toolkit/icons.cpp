// The program icons (pen drawings, 1 ... 92) and the toolkit icons (24-unit
// outlines, 0 ... 255, tessellated once and replayed from a cache).
#include "toolkit/icons.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "toolkit/anim.h"
#include "toolkit/widgets.h"

namespace {

// --- program icons ---------------------------------------------------------

enum Dir { down, right, left, up };

// Draws in units of u around a whole-pixel centre, y pointing down.
struct IconPen {
    // The list every drawing call of this pen goes to; the pen never changes it or its clip rect.
    ImDrawList* dl;
    // x and y are the centre in pixels (draw_icon has already rounded them), and u is the number
    // of pixels per pen unit.
    float x, y, u;
    ImU32 col;
    // Stroke width in pixels; unlike coordinates and radii it is not multiplied by u, so line
    // weight is set by the caller and not by the drawing.
    float w;

    // Maps pen units to screen pixels: with u = 8 and centre (100, 50), P(0.5, -1) is (104, 42).
    ImVec2 P(float px, float py) const { return ImVec2(x + px * u, y + py * u); }
    void line(float x0, float y0, float x1, float y1) const { dl->AddLine(P(x0, y0), P(x1, y1), col, w); }
    // Reads the list as x, y pairs into a fixed buffer of 16 points; any pairs beyond the
    // sixteenth are dropped without drawing.
    void poly(std::initializer_list<float> xy, bool closed = false) const {
        ImVec2 pts[16];
        int n = 0;
        for (auto it = xy.begin(); it != xy.end() && n < 16; it += 2) pts[n++] = P(*it, *(it + 1));
        dl->AddPolyline(pts, n, col, closed ? ImDrawFlags_Closed : ImDrawFlags_None, w);
    }
    // Goes through AddConvexPolyFilled, so the points must outline a convex shape in order; arrow
    // heads and the play triangle use it.
    void fill(std::initializer_list<float> xy) const {
        ImVec2 pts[16];
        int n = 0;
        for (auto it = xy.begin(); it != xy.end() && n < 16; it += 2) pts[n++] = P(*it, *(it + 1));
        dl->AddConvexPolyFilled(pts, n, col);
    }
    // The corner radius r is in pen units and is scaled by u like the coordinates; the outline
    // uses the pen's pixel width w.
    void rect(float x0, float y0, float x1, float y1, float r = 0) const {
        dl->AddRect(P(x0, y0), P(x1, y1), col, r * u, 0, w);
    }
    void rect_fill(float x0, float y0, float x1, float y1, float r = 0) const {
        dl->AddRectFilled(P(x0, y0), P(x1, y1), col, r * u);
    }
    // A segment count of 0 lets ImGui choose the number of segments from the radius.
    void circle(float cx, float cy, float r) const { dl->AddCircle(P(cx, cy), r * u, col, 0, w); }
    void circle_fill(float cx, float cy, float r) const { dl->AddCircleFilled(P(cx, cy), r * u, col); }
    // Angles in radians, 0 pointing right, growing clockwise (y down).
    void arc(float cx, float cy, float r, float a0, float a1) const {
        // Always 28 segments, whatever the arc's length or radius.
        dl->PathArcTo(P(cx, cy), r * u, a0, a1, 28);
        dl->PathStroke(col, ImDrawFlags_None, w);
    }
    // A two-segment polyline whose tip is at (cx, cy) + h/2 towards `d`.
    void chevron(float cx, float cy, Dir d, float h) const {
        // a is the half width across the point and b the half height along it: down with h = 0.55
        // gives (-0.55, -0.275), (0, 0.275), (0.55, -0.275), so the tip sits h/2 below the centre.
        float a = h, b = h * 0.5f;
        switch (d) {
            case down: poly({cx - a, cy - b, cx, cy + b, cx + a, cy - b}); break;
            case up: poly({cx - a, cy + b, cx, cy - b, cx + a, cy + b}); break;
            case right: poly({cx - b, cy - a, cx + b, cy, cx - b, cy + a}); break;
            case left: poly({cx + b, cy - a, cx - b, cy, cx + b, cy + a}); break;
        }
    }
    // A filled triangle whose tip is at (tx, ty) pointing towards `d`.
    void arrow_head(float tx, float ty, Dir d, float h) const {
        // The base is 2h wide and lies h behind the tip: right with h = 0.25 at (0.95, 0) gives
        // base corners (0.7, 0.25) and (0.7, -0.25).
        switch (d) {
            case down: fill({tx, ty, tx + h, ty - h, tx - h, ty - h}); break;
            case up: fill({tx, ty, tx - h, ty + h, tx + h, ty + h}); break;
            case right: fill({tx, ty, tx - h, ty + h, tx - h, ty - h}); break;
            case left: fill({tx, ty, tx + h, ty - h, tx + h, ty + h}); break;
        }
    }
};

constexpr float kPi = 3.14159265f;

// The drawing of each program icon, in the pen's units.
struct ProgramDrawing {
    // Used as the index into draw_program_icon's table, so every number must lie within
    // 0..program_icon_count.
    int number;
    void (*draw)(const IconPen& p);
};

// The order of entries does not matter; draw_program_icon looks each one up by number, and a
// number listed twice keeps the later drawing.
const ProgramDrawing kProgramDrawings[] = {
    {icon_folder,
     [](const IconPen& p) {
         p.poly({-0.85f, -0.6f, -0.3f, -0.6f, -0.15f, -0.4f, 0.85f, -0.4f, 0.85f, 0.65f, -0.85f, 0.65f}, true);
     }},
    {icon_folder_open,
     [](const IconPen& p) {
         p.poly({-0.85f, 0.65f, -0.85f, -0.6f, -0.3f, -0.6f, -0.15f, -0.4f, 0.65f, -0.4f, 0.65f, -0.15f});
         p.poly({-0.85f, 0.65f, -0.55f, -0.15f, 0.95f, -0.15f, 0.65f, 0.65f}, true);
     }},
    {icon_file,
     [](const IconPen& p) {
         p.poly({-0.6f, -0.85f, 0.25f, -0.85f, 0.65f, -0.45f, 0.65f, 0.85f, -0.6f, 0.85f}, true);
         p.poly({0.25f, -0.85f, 0.25f, -0.45f, 0.65f, -0.45f});
     }},
    {icon_map,
     [](const IconPen& p) {
         p.poly({-0.85f, -0.6f, -0.3f, -0.8f, 0.3f, -0.6f, 0.85f, -0.8f, 0.85f, 0.6f, 0.3f, 0.8f, -0.3f, 0.6f,
                 -0.85f, 0.8f},
                true);
         p.line(-0.3f, -0.8f, -0.3f, 0.6f);
         p.line(0.3f, -0.6f, 0.3f, 0.8f);
     }},
    {icon_model,
     [](const IconPen& p) {
         p.poly({0, -0.85f, 0.8f, -0.45f, 0.8f, 0.45f, 0, 0.85f, -0.8f, 0.45f, -0.8f, -0.45f}, true);
         p.poly({-0.8f, -0.45f, 0, -0.05f, 0.8f, -0.45f});
         p.line(0, -0.05f, 0, 0.85f);
     }},
    {icon_sound,
     [](const IconPen& p) {
         p.poly({-0.85f, -0.3f, -0.45f, -0.3f, 0.05f, -0.75f, 0.05f, 0.75f, -0.45f, 0.3f, -0.85f, 0.3f}, true);
         // Two arcs from -0.9 to 0.9 radians, centred on the cone's front edge, open towards the
         // right.
         p.arc(0.05f, 0, 0.4f, -0.9f, 0.9f);
         p.arc(0.05f, 0, 0.75f, -0.9f, 0.9f);
     }},
    {icon_image,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.7f, 0.85f, 0.7f, 0.12f);
         p.poly({-0.85f, 0.45f, -0.3f, -0.1f, 0.15f, 0.35f, 0.4f, 0.1f, 0.85f, 0.5f});
         p.circle_fill(0.4f, -0.3f, 0.14f);
     }},
    {icon_archive,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.75f, 0.85f, -0.3f, 0.08f);
         p.poly({-0.7f, -0.3f, -0.7f, 0.75f, 0.7f, 0.75f, 0.7f, -0.3f});
         p.line(-0.2f, 0.05f, 0.2f, 0.05f);
     }},
    {icon_save,
     [](const IconPen& p) {
         p.poly({-0.8f, -0.8f, 0.45f, -0.8f, 0.8f, -0.45f, 0.8f, 0.8f, -0.8f, 0.8f}, true);
         p.rect(-0.45f, -0.8f, 0.3f, -0.35f);
         p.rect(-0.5f, 0.15f, 0.5f, 0.8f);
     }},
    {icon_export,
     [](const IconPen& p) {
         p.poly({-0.3f, -0.7f, -0.8f, -0.7f, -0.8f, 0.8f, 0.7f, 0.8f, 0.7f, 0.3f});
         p.line(-0.15f, 0.15f, 0.8f, -0.8f);
         p.poly({0.2f, -0.8f, 0.8f, -0.8f, 0.8f, -0.2f});
     }},
    {icon_import,
     [](const IconPen& p) {
         p.poly({-0.3f, -0.7f, -0.8f, -0.7f, -0.8f, 0.8f, 0.7f, 0.8f, 0.7f, 0.3f});
         p.line(0.8f, -0.8f, -0.1f, 0.1f);
         p.poly({-0.1f, -0.5f, -0.1f, 0.1f, 0.5f, 0.1f});
     }},
    {icon_undo,
     [](const IconPen& p) {
         // The arc runs clockwise (y down) from the top of the circle, (0.05, -0.55), round the
         // right side to the lower left; the line then leaves that top point to the left, and the
         // chevron's tip lands at x = -0.55 - 0.15 = -0.7.
         p.arc(0.05f, 0.1f, 0.65f, -kPi * 0.5f, kPi * 0.6f);
         p.line(0.05f, -0.55f, -0.55f, -0.55f);
         p.chevron(-0.55f, -0.55f, left, 0.3f);
     }},
    {icon_redo,
     [](const IconPen& p) {
         // The mirror of undo: the arc ends at the top of the circle, (-0.05, -0.55), where the
         // line starts towards the right-hand chevron.
         p.arc(-0.05f, 0.1f, 0.65f, kPi * 0.4f, kPi * 1.5f);
         p.line(-0.05f, -0.55f, 0.55f, -0.55f);
         p.chevron(0.55f, -0.55f, right, 0.3f);
     }},
    {icon_plus,
     [](const IconPen& p) {
         p.line(0, -0.75f, 0, 0.75f);
         p.line(-0.75f, 0, 0.75f, 0);
     }},
    {icon_minus,
     [](const IconPen& p) {
         p.line(-0.75f, 0, 0.75f, 0);
     }},
    {icon_trash,
     [](const IconPen& p) {
         p.line(-0.8f, -0.55f, 0.8f, -0.55f);
         p.poly({-0.3f, -0.55f, -0.3f, -0.85f, 0.3f, -0.85f, 0.3f, -0.55f});
         p.poly({-0.6f, -0.55f, -0.5f, 0.85f, 0.5f, 0.85f, 0.6f, -0.55f});
         p.line(-0.15f, -0.25f, -0.15f, 0.55f);
         p.line(0.15f, -0.25f, 0.15f, 0.55f);
     }},
    {icon_cross,
     [](const IconPen& p) {
         p.line(-0.65f, -0.65f, 0.65f, 0.65f);
         p.line(0.65f, -0.65f, -0.65f, 0.65f);
     }},
    {icon_copy,
     [](const IconPen& p) {
         p.rect(-0.4f, -0.4f, 0.85f, 0.85f, 0.12f);
         p.poly({0.4f, -0.6f, 0.4f, -0.85f, -0.85f, -0.85f, -0.85f, 0.4f, -0.6f, 0.4f});
     }},
    {icon_paste,
     [](const IconPen& p) {
         p.rect(-0.7f, -0.65f, 0.7f, 0.85f, 0.12f);
         p.rect_fill(-0.35f, -0.85f, 0.35f, -0.5f, 0.08f);
     }},
    {icon_eye,
     [](const IconPen& p) {
         p.poly({-0.9f, 0, -0.45f, -0.5f, 0, -0.62f, 0.45f, -0.5f, 0.9f, 0, 0.45f, 0.5f, 0, 0.62f, -0.45f, 0.5f}, true);
         p.circle(0, 0, 0.25f);
     }},
    {icon_eye_off,
     [](const IconPen& p) {
         p.poly({-0.9f, 0, -0.45f, -0.5f, 0, -0.62f, 0.45f, -0.5f, 0.9f, 0, 0.45f, 0.5f, 0, 0.62f, -0.45f, 0.5f}, true);
         p.line(-0.8f, -0.8f, 0.8f, 0.8f);
     }},
    {icon_lock,
     [](const IconPen& p) {
         p.rect(-0.65f, -0.15f, 0.65f, 0.85f, 0.12f);
         // From π to 2π clockwise is the upper half, so the shackle arches over the body; the two
         // lines join its ends at x = ±0.38 down to the body's top.
         p.arc(0, -0.35f, 0.38f, kPi, 2 * kPi);
         p.line(-0.38f, -0.35f, -0.38f, -0.15f);
         p.line(0.38f, -0.35f, 0.38f, -0.15f);
     }},
    {icon_unlock,
     [](const IconPen& p) {
         p.rect(-0.65f, -0.15f, 0.65f, 0.85f, 0.12f);
         // Raised 0.1 above the locked shackle and with only the left leg, so the right end stays
         // open.
         p.arc(0, -0.45f, 0.38f, kPi, 2 * kPi);
         p.line(-0.38f, -0.45f, -0.38f, -0.15f);
     }},
    {icon_gear,
     [](const IconPen& p) {
         p.circle(0, 0, 0.25f);
         p.circle(0, 0, 0.6f);
         for (int i = 0; i < 8; ++i) {
             // Eight ticks 45° apart, each from the outer circle's radius 0.6 out to 0.88.
             float a = float(i) * kPi / 4;
             p.line(std::cos(a) * 0.6f, std::sin(a) * 0.6f, std::cos(a) * 0.88f, std::sin(a) * 0.88f);
         }
     }},
    {icon_info,
     [](const IconPen& p) {
         p.circle(0, 0, 0.85f);
         p.line(0, -0.1f, 0, 0.45f);
         p.circle_fill(0, -0.4f, 0.09f);
     }},
    {icon_frame,
     [](const IconPen& p) {
         p.poly({-0.85f, -0.4f, -0.85f, -0.85f, -0.4f, -0.85f});
         p.poly({0.4f, -0.85f, 0.85f, -0.85f, 0.85f, -0.4f});
         p.poly({0.85f, 0.4f, 0.85f, 0.85f, 0.4f, 0.85f});
         p.poly({-0.4f, 0.85f, -0.85f, 0.85f, -0.85f, 0.4f});
         p.rect(-0.35f, -0.35f, 0.35f, 0.35f, 0.06f);
     }},
    {icon_view,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.7f, 0.85f, 0.45f, 0.1f);
         p.line(0, 0.45f, 0, 0.75f);
         p.line(-0.4f, 0.8f, 0.4f, 0.8f);
     }},
    {icon_camera,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.45f, 0.85f, 0.7f, 0.12f);
         p.poly({-0.35f, -0.45f, -0.2f, -0.7f, 0.2f, -0.7f, 0.35f, -0.45f});
         p.circle(0, 0.12f, 0.3f);
     }},
    {icon_light,
     [](const IconPen& p) {
         // From 0.75π through the top to 2.25π clockwise leaves a gap at the bottom where the
         // bulb's neck polyline starts, at about (±0.39, 0.19).
         p.arc(0, -0.2f, 0.55f, kPi * 0.75f, kPi * 2.25f);
         p.poly({-0.39f, 0.19f, -0.25f, 0.45f, 0.25f, 0.45f, 0.39f, 0.19f});
         p.line(-0.22f, 0.7f, 0.22f, 0.7f);
     }},
    {icon_sun,
     [](const IconPen& p) {
         p.circle(0, 0, 0.35f);
         for (int i = 0; i < 8; ++i) {
             float a = float(i) * kPi / 4;
             // The same eight directions as the gear, but the rays start at 0.58, clear of the
             // 0.35 disc.
             p.line(std::cos(a) * 0.58f, std::sin(a) * 0.58f, std::cos(a) * 0.85f, std::sin(a) * 0.85f);
         }
     }},
    {icon_grid,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.85f, 0.85f, 0.85f, 0.08f);
         p.line(-0.28f, -0.85f, -0.28f, 0.85f);
         p.line(0.28f, -0.85f, 0.28f, 0.85f);
         p.line(-0.85f, -0.28f, 0.85f, -0.28f);
         p.line(-0.85f, 0.28f, 0.85f, 0.28f);
     }},
    {icon_layers,
     [](const IconPen& p) {
         p.poly({0, -0.8f, 0.85f, -0.35f, 0, 0.1f, -0.85f, -0.35f}, true);
         p.poly({-0.85f, 0.05f, 0, 0.5f, 0.85f, 0.05f});
         p.poly({-0.85f, 0.4f, 0, 0.85f, 0.85f, 0.4f});
     }},
    {icon_list,
     [](const IconPen& p) {
         for (int i = -1; i <= 1; ++i) {
             // Three rows at y = -0.6, 0 and 0.6, each a dot followed by a line.
             p.circle_fill(-0.72f, 0.6f * float(i), 0.1f);
             p.line(-0.4f, 0.6f * float(i), 0.85f, 0.6f * float(i));
         }
     }},
    {icon_tiles,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.85f, -0.1f, -0.1f, 0.08f);
         p.rect(0.1f, -0.85f, 0.85f, -0.1f, 0.08f);
         p.rect(-0.85f, 0.1f, -0.1f, 0.85f, 0.08f);
         p.rect(0.1f, 0.1f, 0.85f, 0.85f, 0.08f);
     }},
    {icon_filter,
     [](const IconPen& p) {
         p.poly({-0.85f, -0.75f, 0.85f, -0.75f, 0.15f, 0.05f, 0.15f, 0.75f, -0.15f, 0.55f, -0.15f, 0.05f}, true);
     }},
    {icon_other,
     [](const IconPen& p) {
         p.poly({-0.6f, -0.85f, 0.25f, -0.85f, 0.65f, -0.45f, 0.65f, 0.85f, -0.6f, 0.85f}, true);
         p.circle_fill(-0.25f, 0.25f, 0.08f);
         p.circle_fill(0.02f, 0.25f, 0.08f);
         p.circle_fill(0.29f, 0.25f, 0.08f);
     }},
    {icon_box,
     [](const IconPen& p) {
         p.rect(-0.8f, -0.8f, 0.8f, 0.8f);
         p.rect_fill(-0.92f, -0.92f, -0.68f, -0.68f);
         p.rect_fill(0.68f, -0.92f, 0.92f, -0.68f);
         p.rect_fill(-0.92f, 0.68f, -0.68f, 0.92f);
         p.rect_fill(0.68f, 0.68f, 0.92f, 0.92f);
     }},
    {icon_tag,
     [](const IconPen& p) {
         p.poly({-0.85f, -0.85f, 0.05f, -0.85f, 0.85f, -0.05f, -0.05f, 0.85f, -0.85f, 0.05f}, true);
         p.circle_fill(-0.42f, -0.42f, 0.12f);
     }},
    {icon_spawn,
     [](const IconPen& p) {
         p.arc(0, -0.3f, 0.5f, kPi * 0.8f, kPi * 2.2f);
         p.poly({-0.47f, -0.13f, 0, 0.85f, 0.47f, -0.13f});
         p.circle(0, -0.3f, 0.17f);
     }},
    {icon_flag,
     [](const IconPen& p) {
         p.line(-0.65f, -0.85f, -0.65f, 0.85f);
         p.poly({-0.65f, -0.75f, 0.75f, -0.75f, 0.4f, -0.35f, 0.75f, 0.05f, -0.65f, 0.05f});
     }},
    {icon_target,
     [](const IconPen& p) {
         p.circle(0, 0, 0.75f);
         p.circle(0, 0, 0.35f);
         p.line(0, -0.95f, 0, -0.55f);
         p.line(0, 0.55f, 0, 0.95f);
         p.line(-0.95f, 0, -0.55f, 0);
         p.line(0.55f, 0, 0.95f, 0);
     }},
    {icon_move,
     [](const IconPen& p) {
         p.line(0, -0.85f, 0, 0.85f);
         p.line(-0.85f, 0, 0.85f, 0);
         p.arrow_head(0, -0.95f, up, 0.25f);
         p.arrow_head(0, 0.95f, down, 0.25f);
         p.arrow_head(-0.95f, 0, left, 0.25f);
         p.arrow_head(0.95f, 0, right, 0.25f);
     }},
    {icon_object,
     [](const IconPen& p) {
         p.poly({0, -0.85f, 0.8f, -0.45f, 0.8f, 0.45f, 0, 0.85f, -0.8f, 0.45f, -0.8f, -0.45f}, true);
         p.circle_fill(0, 0, 0.22f);
     }},
    {icon_rotate,
     [](const IconPen& p) {
         p.arc(0, 0, 0.72f, -kPi * 0.35f, kPi * 1.4f);
         p.arrow_head(0.52f, -0.55f, up, 0.25f);
     }},
    {icon_texture,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.85f, 0.85f, 0.85f, 0.1f);
         p.rect_fill(-0.85f, -0.85f, 0, 0, 0.1f);
         p.rect_fill(0, 0, 0.85f, 0.85f, 0.1f);
     }},
    {icon_scale,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.2f, 0.2f, 0.85f, 0.06f);
         p.line(-0.1f, 0.1f, 0.8f, -0.8f);
         p.poly({0.25f, -0.8f, 0.8f, -0.8f, 0.8f, -0.25f});
     }},
    {icon_brush,
     [](const IconPen& p) {
         p.line(0.8f, -0.8f, -0.05f, 0.05f);
         p.poly({-0.05f, 0.05f, -0.45f, 0.2f, -0.8f, 0.8f, -0.2f, 0.45f, -0.05f, 0.05f}, true);
     }},
    {icon_pencil,
     [](const IconPen& p) {
         p.poly({0.45f, -0.8f, 0.8f, -0.45f, -0.45f, 0.8f, -0.85f, 0.85f, -0.8f, 0.45f}, true);
         p.line(0.2f, -0.55f, 0.55f, -0.2f);
     }},
    {icon_link,
     [](const IconPen& p) {
         p.rect(-0.9f, -0.3f, 0.1f, 0.3f, 0.3f);
         p.rect(-0.1f, -0.3f, 0.9f, 0.3f, 0.3f);
     }},
    {icon_home,
     [](const IconPen& p) {
         p.poly({-0.85f, 0, 0, -0.8f, 0.85f, 0});
         p.poly({-0.6f, -0.2f, -0.6f, 0.8f, 0.6f, 0.8f, 0.6f, -0.2f});
         p.rect(-0.18f, 0.3f, 0.18f, 0.8f);
     }},
    {icon_refresh,
     [](const IconPen& p) {
         p.arc(0, 0, 0.7f, -kPi * 0.2f, kPi * 1.5f);
         p.arrow_head(0.6f, -0.3f, down, 0.25f);
     }},
    {icon_download,
     [](const IconPen& p) {
         p.line(0, -0.85f, 0, 0.35f);
         p.chevron(0, 0.15f, down, 0.4f);
         p.line(-0.85f, 0.8f, 0.85f, 0.8f);
     }},
    {icon_upload,
     [](const IconPen& p) {
         p.line(0, -0.65f, 0, 0.55f);
         p.chevron(0, -0.45f, up, 0.4f);
         p.line(-0.85f, 0.8f, 0.85f, 0.8f);
     }},
    {icon_star,
     [](const IconPen& p) {
         // Ten points alternating between radius 0.9 and 0.38, starting straight up at -π/2 and
         // stepping π/5, shifted down by 0.06; they are computed at run time, so they cannot go
         // through poly's initializer list and are mapped with P and drawn directly.
         float pts[20];
         for (int i = 0; i < 10; ++i) {
             float a = -kPi / 2 + float(i) * kPi / 5;
             float r = (i % 2) ? 0.38f : 0.9f;
             pts[2 * i] = std::cos(a) * r;
             pts[2 * i + 1] = std::sin(a) * r + 0.06f;
         }
         ImVec2 v[10];
         for (int i = 0; i < 10; ++i) v[i] = p.P(pts[2 * i], pts[2 * i + 1]);
         p.dl->AddPolyline(v, 10, p.col, ImDrawFlags_Closed, p.w);
     }},
    {icon_edit,
     [](const IconPen& p) {
         p.line(-0.85f, -0.5f, 0.85f, -0.5f);
         p.line(-0.85f, 0.0f, 0.85f, 0.0f);
         p.line(-0.85f, 0.5f, 0.85f, 0.5f);
         p.circle_fill(0.35f, -0.5f, 0.2f);
         p.circle_fill(-0.4f, 0.0f, 0.2f);
         p.circle_fill(0.1f, 0.5f, 0.2f);
     }},
    {icon_play,
     [](const IconPen& p) {
         p.fill({-0.5f, -0.75f, 0.75f, 0, -0.5f, 0.75f});
     }},
    {icon_search,
     [](const IconPen& p) {
         p.circle(-0.15f, -0.15f, 0.58f);
         p.line(0.27f, 0.27f, 0.85f, 0.85f);
     }},
    {icon_pause,
     [](const IconPen& p) {
         p.rect_fill(-0.6f, -0.75f, -0.2f, 0.75f, 0.08f);
         p.rect_fill(0.2f, -0.75f, 0.6f, 0.75f, 0.08f);
     }},
    {icon_stop,
     [](const IconPen& p) {
         p.rect_fill(-0.65f, -0.65f, 0.65f, 0.65f, 0.12f);
     }},
    {icon_clock,
     [](const IconPen& p) {
         p.circle(0, 0, 0.85f);
         p.poly({0, -0.5f, 0, 0, 0.35f, 0.25f});
     }},
    {icon_database,
     [](const IconPen& p) {
         // A full ellipse top made as a 2π arc, then the two sides, then only the lower half (0 to
         // π clockwise) of the bottom rim.
         p.arc(0, -0.55f, 0.75f, 0, 2 * kPi);
         p.line(-0.75f, -0.55f, -0.75f, 0.55f);
         p.line(0.75f, -0.55f, 0.75f, 0.55f);
         p.arc(0, 0.3f, 0.75f, 0, kPi);
     }},
    {icon_disk,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.35f, 0.85f, 0.55f, 0.15f);
         p.circle_fill(0.5f, 0.1f, 0.1f);
         p.line(-0.6f, 0.1f, 0.1f, 0.1f);
     }},
    {icon_cpu,
     [](const IconPen& p) {
         p.rect(-0.55f, -0.55f, 0.55f, 0.55f, 0.08f);
         p.rect(-0.22f, -0.22f, 0.22f, 0.22f);
         // i picks the side (-1 or 1) and t the two pin offsets, and each pass draws one vertical
         // and one horizontal pin, so eight pins in all.
         for (int i = -1; i <= 1; i += 2)
             for (float t : {-0.3f, 0.3f}) {
                 p.line(t, 0.55f * float(i), t, 0.85f * float(i));
                 p.line(0.55f * float(i), t, 0.85f * float(i), t);
             }
     }},
    {icon_globe,
     [](const IconPen& p) {
         p.circle(0, 0, 0.85f);
         p.line(-0.85f, 0, 0.85f, 0);
         // The pen has no ellipse, so the meridian goes straight to the list: radii 0.38 and 0.85
         // in pen units times u, with the pen's width.
         p.dl->AddEllipse(p.P(0, 0), ImVec2(0.38f * p.u, 0.85f * p.u), p.col, 0, 0, p.w);
     }},
    {icon_wand,
     [](const IconPen& p) {
         p.line(-0.8f, 0.8f, 0.3f, -0.3f);
         p.line(0.55f, -0.9f, 0.55f, -0.5f);
         p.line(0.35f, -0.7f, 0.75f, -0.7f);
         p.line(0.8f, -0.2f, 0.8f, 0.05f);
         p.line(0.68f, -0.08f, 0.92f, -0.08f);
     }},
    {icon_warning,
     [](const IconPen& p) {
         p.poly({0, -0.82f, 0.9f, 0.75f, -0.9f, 0.75f}, true);
         p.line(0, -0.28f, 0, 0.2f);
         // The dot's radius is at least 0.6 stroke widths, converted to pen units: size 16 gives u
         // = 8 and w ≈ 1.41, so 0.6 × 1.41 / 8 ≈ 0.106, which beats 0.09.
         p.circle_fill(0, 0.46f, std::max(0.09f, p.w * 0.6f / p.u));
     }},
    {icon_error,
     [](const IconPen& p) {
         p.circle(0, 0, 0.85f);
         p.line(-0.35f, -0.35f, 0.35f, 0.35f);
         p.line(0.35f, -0.35f, -0.35f, 0.35f);
     }},
    {icon_check,
     [](const IconPen& p) {
         p.poly({-0.75f, 0.02f, -0.25f, 0.55f, 0.8f, -0.55f});
     }},
    {icon_check_circle,
     [](const IconPen& p) {
         p.circle(0, 0, 0.85f);
         p.poly({-0.4f, 0.02f, -0.1f, 0.33f, 0.45f, -0.3f});
     }},
    {icon_question,
     [](const IconPen& p) {
         p.arc(0, -0.35f, 0.4f, kPi, kPi * 2.4f);
         p.poly({0.25f, -0.04f, 0, 0.1f, 0, 0.3f});
         p.circle_fill(0, 0.65f, 0.1f);
     }},
    {icon_dot,
     [](const IconPen& p) {
         p.circle_fill(0, 0, 0.35f);
     }},
    {icon_help,
     [](const IconPen& p) {
         p.circle(0, 0, 0.85f);
         p.arc(0, -0.2f, 0.27f, kPi, kPi * 2.4f);
         p.poly({0.17f, 0.0f, 0, 0.1f, 0, 0.25f});
         p.circle_fill(0, 0.5f, 0.09f);
     }},
    {icon_bookmark,
     [](const IconPen& p) {
         p.poly({-0.55f, -0.85f, 0.55f, -0.85f, 0.55f, 0.85f, 0, 0.4f, -0.55f, 0.85f}, true);
     }},
    {icon_console,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.75f, 0.85f, 0.75f, 0.12f);
         p.chevron(-0.38f, -0.05f, right, 0.25f);
         p.line(0.0f, 0.32f, 0.5f, 0.32f);
     }},
    {icon_stats,
     [](const IconPen& p) {
         p.rect_fill(-0.8f, 0.0f, -0.4f, 0.8f, 0.06f);
         p.rect_fill(-0.2f, -0.75f, 0.2f, 0.8f, 0.06f);
         p.rect_fill(0.4f, -0.35f, 0.8f, 0.8f, 0.06f);
     }},
    {icon_chart,
     [](const IconPen& p) {
         p.poly({-0.85f, -0.85f, -0.85f, 0.85f, 0.85f, 0.85f});
         p.poly({-0.6f, 0.4f, -0.15f, -0.1f, 0.2f, 0.2f, 0.75f, -0.55f});
     }},
    {icon_keyboard,
     [](const IconPen& p) {
         p.rect(-0.9f, -0.55f, 0.9f, 0.6f, 0.12f);
         // Four columns 0.37 apart on two rows of keys, with the space bar below them.
         for (int i = 0; i < 4; ++i) {
             p.circle_fill(-0.55f + 0.37f * float(i), -0.22f, 0.07f);
             p.circle_fill(-0.55f + 0.37f * float(i), 0.05f, 0.07f);
         }
         p.line(-0.35f, 0.32f, 0.35f, 0.32f);
     }},
    {icon_mouse,
     [](const IconPen& p) {
         // A corner radius of 0.5 on a 1-unit-wide rectangle rounds the ends fully.
         p.rect(-0.5f, -0.85f, 0.5f, 0.85f, 0.5f);
         p.line(0, -0.6f, 0, -0.3f);
     }},
    {icon_maximise,
     [](const IconPen& p) {
         p.rect(-0.7f, -0.7f, 0.7f, 0.7f, 0.04f);
     }},
    {icon_restore,
     [](const IconPen& p) {
         p.rect(-0.7f, -0.4f, 0.4f, 0.7f, 0.04f);
         p.poly({-0.4f, -0.4f, -0.4f, -0.7f, 0.7f, -0.7f, 0.7f, 0.4f, 0.4f, 0.4f});
     }},
    {icon_minimise,
     [](const IconPen& p) {
         p.line(-0.7f, 0.1f, 0.7f, 0.1f);
     }},
    {icon_menu,
     [](const IconPen& p) {
         p.line(-0.8f, -0.55f, 0.8f, -0.55f);
         p.line(-0.8f, 0, 0.8f, 0);
         p.line(-0.8f, 0.55f, 0.8f, 0.55f);
     }},
    {icon_chevron_down,
     [](const IconPen& p) {
         p.chevron(0, 0, down, 0.55f);
     }},
    {icon_chevron_right,
     [](const IconPen& p) {
         p.chevron(0, 0, right, 0.55f);
     }},
    {icon_chevron_left,
     [](const IconPen& p) {
         p.chevron(0, 0, left, 0.55f);
     }},
    {icon_chevron_up,
     [](const IconPen& p) {
         p.chevron(0, 0, up, 0.55f);
     }},
    {icon_arrow_up,
     [](const IconPen& p) {
         p.line(0, 0.8f, 0, -0.5f);
         p.chevron(0, -0.5f, up, 0.5f);
     }},
    {icon_arrow_down,
     [](const IconPen& p) {
         p.line(0, -0.8f, 0, 0.5f);
         p.chevron(0, 0.5f, down, 0.5f);
     }},
    {icon_arrow_left,
     [](const IconPen& p) {
         p.line(0.8f, 0, -0.5f, 0);
         p.chevron(-0.5f, 0, left, 0.5f);
     }},
    {icon_arrow_right,
     [](const IconPen& p) {
         p.line(-0.8f, 0, 0.5f, 0);
         p.chevron(0.5f, 0, right, 0.5f);
     }},
    {icon_palette,
     [](const IconPen& p) {
         p.arc(0, 0, 0.85f, kPi * 0.35f, kPi * 2.1f);
         p.poly({0.77f, 0.27f, 0.35f, 0.3f, 0.3f, 0.78f});
         p.circle_fill(-0.4f, -0.3f, 0.12f);
         p.circle_fill(0.05f, -0.5f, 0.12f);
         p.circle_fill(-0.45f, 0.25f, 0.12f);
     }},
    {icon_command,
     [](const IconPen& p) {
         p.rect(-0.85f, -0.6f, 0.85f, 0.6f, 0.15f);
         p.chevron(-0.35f, 0, right, 0.22f);
         p.line(0.0f, 0.25f, 0.45f, 0.25f);
         p.line(-0.85f, -0.25f, 0.85f, -0.25f);
     }},
};

// Draws program icon n with pen p; numbers outside the table, or without a drawing, draw nothing.
void draw_program_icon(const IconPen& p, int n) {
    // The drawings by number, filled once from the table above.
    static const auto by_number = [] {
        std::array<void (*)(const IconPen&), program_icon_count + 1> table{};
        for (const ProgramDrawing& d : kProgramDrawings) table[size_t(d.number)] = d.draw;
        return table;
    }();
    // The range test and the null test together make any int safe to pass here.
    if (n >= 0 && n <= program_icon_count && by_number[size_t(n)]) by_number[size_t(n)](p);
}

// --- toolkit icons -----------------------------------------------------------
//
// Each drawing is a path in a small command language on the 24-unit grid
// (origin top-left): M x y (move), L x y (line), C x1 y1 x2 y2 x y (cubic),
// Z (close the current sub-path), O cx cy r (a circle made of four cubics).

struct ToolkitDrawing {
    // Must lie within 0..255: draw_toolkit_icon rejects other numbers and packs the number into
    // the top 8 bits of the cache key.
    int number;
    // A path in the command language above; numbers are separated by spaces.
    const char* path;
};

// The numbers need not be contiguous. "O11 11 6 M15.5 15.5 L20 20", for instance, becomes a closed
// circle sub-path and then an open two-point handle.
const ToolkitDrawing kToolkitDrawings[] = {
    {1, "M6 6 L18 18 M18 6 L6 18"},                                  // close
    {2, "M5 12 L10 17 L19 7"},                                       // check
    {3, "M12 5 L12 19 M5 12 L19 12"},                                // plus
    {4, "M5 12 L19 12"},                                             // minus
    {5, "O11 11 6 M15.5 15.5 L20 20"},                               // search
    {6, "M6 9 L12 15 L18 9"},                                        // chevron down
    {7, "M9 6 L15 12 L9 18"},                                        // chevron right
    {8, "M15 6 L9 12 L15 18"},                                       // chevron left
    {9, "M6 15 L12 9 L18 15"},                                       // chevron up
    {10, "O12 12 9 M12 11 L12 16 M12 8 L12 8.01"},                   // info
    {11, "M12 3 L22 20 L2 20 Z M12 9 L12 13 M12 16.5 L12 16.51"},    // warning
    {12, "M4 6 L20 6 M4 12 L20 12 M4 18 L20 18"},                    // menu
    {13, "O12 12 3 O12 12 8"},                                       // settings
    {14, "M2 12 C5 6 9 5 12 5 C15 5 19 6 22 12 C19 18 15 19 12 19 C9 19 5 18 2 12 Z O12 12 3"},  // eye
    {15, "M4 4 L20 4 L20 20 L4 20 Z"},                               // square
    {16, "O12 12 9"},                                                // circle
    // Gizmo toolbar.
    {161, "M12 2 L12 22 M2 12 L22 12 M9 5 L12 2 L15 5 M9 19 L12 22 L15 19 M5 9 L2 12 L5 15 M19 9 L22 12 L19 15"},
    {162, "M20 12 C20 16.4 16.4 20 12 20 C7.6 20 4 16.4 4 12 C4 7.6 7.6 4 12 4 C14.5 4 16.7 5.1 18.2 6.9 "
          "M19 2.5 L18.6 7.4 L13.8 7"},
    {163, "M4 4 L20 4 L20 20 L4 20 Z M2 2 L6 2 L6 6 L2 6 Z M18 2 L22 2 L22 6 L18 6 Z "
          "M2 18 L6 18 L6 22 L2 22 Z M18 18 L22 18 L22 22 L18 22 Z"},
    {164, "M3 11 L3 21 L13 21 L13 11 Z M11 13 L21 3 M15 3 L21 3 L21 9"},
    {167, "M6 3 L6 13 C6 16.3 8.7 19 12 19 C15.3 19 18 16.3 18 13 L18 3 M6 7 L10 7 M14 7 L18 7 "
          "M10 3 L10 13 C10 14.1 10.9 15 12 15 C13.1 15 14 14.1 14 13 L14 3"},
    {205, "M12 2 L12 10 M9 5 L12 2 L15 5 M20 12 C20 16.4 16.4 20 12 20 C7.6 20 4 16.4 4 12 "
          "M14 14 L21 21 M16 21 L21 21 L21 16"},
    {220, "O12 12 9 M3 12 L21 12 M12 3 C9 6 8 9 8 12 C8 15 9 18 12 21 M12 3 C15 6 16 9 16 12 C16 15 15 18 12 21"},
    {221, "M12 3 L20 7.5 L20 16.5 L12 21 L4 16.5 L4 7.5 Z M4 7.5 L12 12 L20 7.5 M12 12 L12 21"},
};

// A linear search that returns the first match; nullptr means the number has no icon, which
// draw_toolkit_icon and toolkit_icon_defined both rely on.
const char* toolkit_path(int number) {
    for (const ToolkitDrawing& d : kToolkitDrawings)
        if (d.number == number) return d.path;
    return nullptr;
}

// Turns one path into polylines on the 24-unit grid; closed holds one flag per entry of subpaths,
// in the same order.
struct Flattener {
    std::vector<std::vector<ImVec2>> subpaths;
    std::vector<bool> closed;
    // Only the flatness test of cubic uses this; the points themselves stay in grid units.
    float scale = 1;  // grid unit → pixels

    // Recursive halving at t = 0.5; it appends only end points and never p0, so the caller must
    // already have put the curve's start in out.
    void cubic(ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, int depth, std::vector<ImVec2>& out) {
        // Distances of the control points from the chord, in pixels.
        float dx = p3.x - p0.x, dy = p3.y - p0.y;
        // Perpendicular distances use the chord's length, so a chord of (almost) zero length needs
        // the other branch.
        float len = std::sqrt(dx * dx + dy * dy);
        float d1, d2;
        if (len > 1e-6f) {
            // The cross product of (p1 - p3) with the chord direction, divided by its length, is
            // p1's distance from the chord's line.
            d1 = std::fabs((p1.x - p3.x) * dy - (p1.y - p3.y) * dx) / len;
            d2 = std::fabs((p2.x - p3.x) * dy - (p2.y - p3.y) * dx) / len;
        } else {
            // When start and end coincide (a closed loop as a single curve), the distance from the
            // start point stands in for the chord distance.
            d1 = std::hypot(p1.x - p0.x, p1.y - p0.y);
            d2 = std::hypot(p2.x - p0.x, p2.y - p0.y);
        }
        // Stops once the control points lie within 0.15 px of the chord, or at depth 10, which
        // caps a curve at 2^10 = 1024 segments. At size 48 the scale is 2, so the same curve
        // splits further than at size 24.
        if ((d1 + d2) * scale < 0.15f || depth >= 10) {
            out.push_back(p3);
            return;
        }
        ImVec2 p01((p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f), p12((p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f),
            p23((p2.x + p3.x) * 0.5f, (p2.y + p3.y) * 0.5f);
        ImVec2 a((p01.x + p12.x) * 0.5f, (p01.y + p12.y) * 0.5f), b((p12.x + p23.x) * 0.5f, (p12.y + p23.y) * 0.5f);
        // m is the curve's point at t = 0.5, and the two halves get the control points p01, a and
        // b, p23.
        ImVec2 m((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        cubic(p0, p01, a, m, depth + 1, out);
        cubic(m, b, p23, p3, depth + 1, out);
    }

    // Appends sub-paths and closed flags to whatever the Flattener already holds; tessellate calls
    // it once on a fresh one.
    void parse(const char* path) {
        const char* s = path;
        // strtof skips leading spaces; when no number follows it leaves end at s and returns 0, so
        // a missing number reads as 0 and consumes nothing.
        auto num = [&s]() {
            char* end = nullptr;
            float v = std::strtof(s, &end);
            s = end;
            return v;
        };
        // The current point, which C uses as its start when no M came before it.
        ImVec2 cur(0, 0);
        while (*s) {
            while (*s == ' ') ++s;
            char op = *s;
            if (!op) break;
            ++s;
            // Every M starts a new open sub-path whose first point is the move target, so "M6 6
            // L18 18 M18 6 L6 18" yields two separate strokes.
            if (op == 'M') {
                float x = num(), y = num();
                cur = ImVec2(x, y);
                subpaths.push_back({cur});
                closed.push_back(false);
            } else if (op == 'L') {
                float x = num(), y = num();
                cur = ImVec2(x, y);
                // An L with no sub-path yet starts an empty one, so the origin is not added and
                // that first L point becomes the start.
                if (subpaths.empty()) subpaths.push_back({}), closed.push_back(false);
                subpaths.back().push_back(cur);
            } else if (op == 'C') {
                float x1 = num(), y1 = num(), x2 = num(), y2 = num(), x = num(), y = num();
                // A C with no sub-path starts one at cur, because cubic never emits its own start
                // point.
                if (subpaths.empty()) subpaths.push_back({cur}), closed.push_back(false);
                cubic(cur, ImVec2(x1, y1), ImVec2(x2, y2), ImVec2(x, y), 0, subpaths.back());
                cur = ImVec2(x, y);
            } else if (op == 'Z') {
                // Only sets the flag; AddPolyline's Closed flag draws the closing segment later,
                // and cur stays where it was.
                if (!closed.empty()) closed.back() = true;
            } else if (op == 'O') {
                // Each O is its own closed sub-path of four quarter-circle cubics, going right,
                // bottom, left, top (clockwise with y down).
                float cx = num(), cy = num(), r = num();
                // k = 0.5522847 r is the usual control-point offset for approximating a quarter
                // circle with one cubic.
                const float k = 0.5522847f * r;
                subpaths.push_back({ImVec2(cx + r, cy)});
                closed.push_back(true);
                auto& o = subpaths.back();
                cubic(ImVec2(cx + r, cy), ImVec2(cx + r, cy + k), ImVec2(cx + k, cy + r), ImVec2(cx, cy + r), 0, o);
                cubic(ImVec2(cx, cy + r), ImVec2(cx - k, cy + r), ImVec2(cx - r, cy + k), ImVec2(cx - r, cy), 0, o);
                cubic(ImVec2(cx - r, cy), ImVec2(cx - r, cy - k), ImVec2(cx - k, cy - r), ImVec2(cx, cy - r), 0, o);
                cubic(ImVec2(cx, cy - r), ImVec2(cx + k, cy - r), ImVec2(cx + r, cy - k), ImVec2(cx + r, cy), 0, o);
                // The last quarter ends exactly on the start point, and the Closed flag already
                // joins the ends.
                o.pop_back();  // the end point repeats the start
                // After O the current point is the circle's start, and a following L or C extends
                // the circle's sub-path.
                cur = ImVec2(cx + r, cy);
            } else {
                // Any other letter, a comma included, ends parsing; the sub-paths read so far are
                // still drawn.
                break;  // malformed: stop
            }
        }
    }
};

// Triangles ready to be replayed at any centre and in any colour; pos is in pixels, and idx counts
// from the icon's first vertex.
struct CachedIcon {
    std::vector<ImVec2> pos;        // relative to the centre
    std::vector<unsigned char> alpha;  // coverage of each vertex (anti-aliased fringes are 0)
    std::vector<ImDrawIdx> idx;
};

using CacheKey = unsigned long long;

// One cache for the whole program, keyed by number, size, stroke and flags; entries stay until
// toolkit_icon_cache_clear, so each distinct size adds one.
std::unordered_map<CacheKey, CachedIcon>& icon_cache() {
    static std::unordered_map<CacheKey, CachedIcon> c;
    return c;
}

// Draws the path in opaque white into a private draw list and keeps only its vertices and indices;
// an undefined number gives an empty icon.
CachedIcon tessellate(int number, float size, float stroke, ImDrawListFlags flags) {
    CachedIcon out;
    const char* path = toolkit_path(number);
    if (!path) return out;
    Flattener f;
    // Grid units to pixels: size 24 gives 1 and size 16 gives 0.667.
    f.scale = size / 24.0f;
    f.parse(path);
    // Uses the current ImGui context's shared draw data, so a context must exist; the reset
    // prepares the new list in the way ImGui does each frame.
    ImDrawList scratch(ImGui::GetDrawListSharedData());
    scratch._ResetForNewFrame();
    // Copying the target list's anti-aliasing flags makes the cached triangles, fringes included,
    // match what that list would have drawn itself.
    scratch.Flags = flags;
    // A huge clip rect, because the points sit around 0 and include negative coordinates that must
    // not be culled.
    scratch.PushClipRect(ImVec2(-1e5f, -1e5f), ImVec2(1e5f, 1e5f));
    scratch.PushTexture(ImTextureRef());
    std::vector<ImVec2> pts;
    for (size_t i = 0; i < f.subpaths.size(); ++i) {
        const auto& sp = f.subpaths[i];
        pts.clear();
        for (const ImVec2& p : sp) {
            // Moves the grid centre (12, 12) to the origin and scales: at size 16, (18, 6) becomes
            // (4, -4).
            ImVec2 q((p.x - 12.0f) * f.scale, (p.y - 12.0f) * f.scale);
            // Consecutive points closer than 1e-4 px on either axis are merged.
            if (pts.empty() || std::fabs(q.x - pts.back().x) > 1e-4f || std::fabs(q.y - pts.back().y) > 1e-4f)
                pts.push_back(q);
        }
        // A sub-path that collapses to one point, such as a lone M, is drawn as a dot whose
        // diameter is the stroke.
        if (pts.size() == 1) {
            scratch.AddCircleFilled(pts[0], stroke * 0.5f, IM_COL32_WHITE);
            continue;
        }
        scratch.AddPolyline(pts.data(), int(pts.size()), IM_COL32_WHITE, f.closed[i] ? ImDrawFlags_Closed : 0, stroke);
    }
    out.pos.reserve(scratch.VtxBuffer.Size);
    for (const ImDrawVert& v : scratch.VtxBuffer) {
        out.pos.push_back(v.pos);
        // Since everything was drawn in opaque white, the alpha channel is the coverage alone, and
        // draw_toolkit_icon later scales it by the colour's alpha.
        out.alpha.push_back((unsigned char)((v.col >> IM_COL32_A_SHIFT) & 0xFF));
    }
    // The scratch list held nothing before, so its indices already count from the icon's first
    // vertex.
    out.idx.assign(scratch.IdxBuffer.Data, scratch.IdxBuffer.Data + scratch.IdxBuffer.Size);
    return out;
}

}  // namespace

void draw_icon(ImDrawList* dl, int number, ImVec2 centre, float size, ImU32 colour, float stroke) {
    // Only program icon numbers 1..program_icon_count are drawn; a null list or a size of zero or
    // less draws nothing.
    if (!dl || size <= 0 || number < 1 || number > program_icon_count) return;
    // u is half the size, so pen coordinates from -1 to 1 span the whole square. The default
    // stroke is 8.8 % of the size, at least 1 px: size 16 gives 1.41 px, size 10 gives 1 px.
    IconPen p{dl, std::round(centre.x), std::round(centre.y), size * 0.5f, colour,
              stroke > 0 ? stroke : std::max(0.088f * size, 1.0f)};
    draw_program_icon(p, number);
}

void icon_item(int number, float size, ImU32 colour) {
    // Taken before Dummy, which moves the cursor past the reserved size × size square.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    // The icon's centre is the middle of the square that Dummy has just claimed in the layout.
    draw_icon(ImGui::GetWindowDrawList(), number, ImVec2(pos.x + size * 0.5f, pos.y + size * 0.5f), size, colour);
}

bool toolkit_icon_defined(int number) { return toolkit_path(number) != nullptr; }
int toolkit_icon_cache_size() { return int(icon_cache().size()); }
void toolkit_icon_cache_clear() { icon_cache().clear(); }

void draw_toolkit_icon(ImDrawList* dl, int number, ImVec2 centre, float size, ImU32 colour) {
    // Rejecting undefined numbers here means no cache entry is ever made for them.
    if (!dl || size <= 0 || number < 0 || number > 255 || !toolkit_path(number)) return;
    // Two grid units scaled to pixels: size 16 gives 1.333 px.
    float stroke = 2.0f * size / 24.0f;
    // Only the anti-aliasing flags matter to tessellation, so only they go into the key.
    ImDrawListFlags flags = dl->Flags & (ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                                         ImDrawListFlags_AntiAliasedFill);
    // Bits 56-63 hold the number, 36-55 the size in eighths of a pixel, 16-35 the stroke in
    // sixteenths and 0-15 the flags. Size 16 gives 128 and stroke 1.333 gives lround(21.3) = 21,
    // and sizes that round to the same eighth share one entry.
    CacheKey key = (CacheKey(number) << 56) | (CacheKey(std::lround(size * 8) & 0xFFFFF) << 36) |
                   (CacheKey(std::lround(stroke * 16) & 0xFFFFF) << 16) | CacheKey(flags & 0xFFFF);
    auto& cache = icon_cache();
    auto it = cache.find(key);
    // Tessellation happens only on a cache miss; after that each draw is a copy.
    if (it == cache.end()) it = cache.emplace(key, tessellate(number, size, stroke, flags)).first;
    const CachedIcon& ic = it->second;
    // A path that produced no triangles is cached too, as empty, and draws nothing.
    if (ic.idx.empty()) return;
    // Centre on the middle of a pixel, so odd strokes land on whole pixels.
    ImVec2 c(std::floor(centre.x) + 0.5f, std::floor(centre.y) + 0.5f);
    // The atlas's white texel, so the vertex colour alone decides what is drawn.
    ImVec2 uv = dl->_Data->TexUvWhitePixel;
    int vtx_count = int(ic.pos.size()), idx_count = int(ic.idx.size());
    // PrimReserve makes room for the indices and vertices, and the loops below then write them
    // through the list's write pointers.
    dl->PrimReserve(idx_count, vtx_count);
    // The list's index for the first new vertex; every cached index is offset by it.
    ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
    unsigned a = (colour >> IM_COL32_A_SHIFT) & 0xFF;
    // The RGB part is kept and the alpha is rebuilt for each vertex from its coverage.
    ImU32 rgb = colour & ~IM_COL32_A_MASK;
    for (int i = 0; i < vtx_count; ++i) {
        dl->_VtxWritePtr[i].pos = ImVec2(ic.pos[i].x + c.x, ic.pos[i].y + c.y);
        dl->_VtxWritePtr[i].uv = uv;
        // The colour's alpha times coverage, rounded: a = 255 with coverage 255 gives 255, and a =
        // 128 with coverage 128 gives (16384 + 127) / 255 = 64.
        dl->_VtxWritePtr[i].col = rgb | (ImU32((a * ic.alpha[i] + 127) / 255) << IM_COL32_A_SHIFT);
    }
    for (int i = 0; i < idx_count; ++i) dl->_IdxWritePtr[i] = ImDrawIdx(base + ic.idx[i]);
    // The write pointers and the vertex counter must advance exactly as ImGui's own primitive
    // calls do, or the next drawing would overwrite these vertices.
    dl->_VtxWritePtr += vtx_count;
    dl->_IdxWritePtr += idx_count;
    dl->_VtxCurrentIdx += unsigned(vtx_count);
}

bool toolkit_icon_button(const char* id, int number, const char* tooltip, bool active) {
    // A square button as tall as a framed widget.
    float side = ImGui::GetFrameHeight();
    ImVec2 p = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton(id, ImVec2(side, side));
    bool hov = ImGui::IsItemHovered(), held = ImGui::IsItemActive();
    float zero = 0;
    // Keyed by the item's id with target 1 when active and 0 otherwise; t then mixes the plain
    // button colour towards the active one.
    float t = tween_value(ImGui::GetItemID(), active ? 1.0f : 0.0f, 0.12f, Curve::ease_out_cubic, &zero);
    ImU32 btn = ImGui::GetColorU32(ImGuiCol_Button), act = ImGui::GetColorU32(ImGuiCol_ButtonActive);
    ImU32 bg = blend(btn, act, t);
    // Held takes precedence over hovered, and each pulls the background 60 % of the way to its
    // colour.
    if (held)
        bg = blend(bg, act, 0.6f);
    else if (hov)
        bg = blend(bg, ImGui::GetColorU32(ImGuiCol_ButtonHovered), 0.6f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + side, p.y + side), bg, ImGui::GetStyle().FrameRounding);
    // The icon takes 68 % of the side: a 19 px frame gives 12.9 px.
    draw_toolkit_icon(dl, number, ImVec2(p.x + side * 0.5f, p.y + side * 0.5f), 0.68f * side,
                      ImGui::GetColorU32(ImGuiCol_Text));
    // The tooltip appears only while hovered and only when the text is non-null and non-empty.
    if (hov && tooltip && *tooltip) kiln_tooltip("%s", tooltip);
    // The click as InvisibleButton reports it; active only changes the look.
    return clicked;
}
