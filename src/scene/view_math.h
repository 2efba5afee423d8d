// The stage rectangle and the view matrices shared by the renderer, the
// cameras, picking and the gizmo.
//
// The world is Y up and left-handed; matrices are column order (see
// math_types.h), laid out as a row-vector pipeline would store them, so the
// translation sits in m[12..14] and clip w = the view-space z.
#pragma once

#include "formats/math_types.h"

// The stage in back-buffer pixels, written by the shell each frame.
struct StageRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Left-handed look-at from `eye` towards `at`; `up` is usually (0, 1, 0).
Mat4 look_at_lh(Vec3 eye, Vec3 at, Vec3 up);
// Left-handed perspective, vertical field of view `fov` (radians), clip
// depth 0 at `near_z` and 1 at `far_z`.
Mat4 perspective_lh(float fov, float aspect, float near_z, float far_z);

// The viewport the stage gets on a back buffer of (bw, bh): x = max(left, 0),
// y = max(top, 0), width = max(min(right - left, bw - x), 1), height alike.
struct StageViewport {
    int x = 0, y = 0, width = 1, height = 1;
};
StageViewport stage_viewport(const StageRect& stage, int back_width, int back_height);

// Near and far planes of the two modes.
inline constexpr float kMapNear = 4.0f, kMapFar = 120000.0f;
inline constexpr float kViewerNear = 1.0f, kViewerFar = 200000.0f;

Vec3 normalised(Vec3 v);  // v / |v| when |v| > 1e-8, else v
// Clip-space transform of a point: (x, y, z, w) = projection * view * p.
void transform_clip(const Mat4& m, Vec3 p, float out[4]);
// Inverse of a general 4x4 matrix; false when it cannot be inverted.
bool invert(const Mat4& m, Mat4& out);
