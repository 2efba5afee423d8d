/*
 * Builds the left-handed view and projection matrices, the stage viewport and the clip transform
 * for the renderer, cameras, picking and the gizmo. Every matrix keeps its columns in the order a
 * row-vector pipeline stores them, so the translation sits in m[12..14], and transform_clip reads
 * m[r], m[4 + r], m[8 + r] and m[12 + r] for output component r.
 */
#include "scene/view_math.h"

#include "util/matrix4.h"

#include <algorithm>
#include <cmath>

Vec3 normalised(Vec3 v) {
    float l = length(v);
    // Vectors no longer than 1e-8 come back unchanged, so a zero vector stays zero instead of
    // turning into NaN.
    return l > 1e-8f ? v * (1.0f / l) : v;
}

Mat4 look_at_lh(Vec3 eye, Vec3 at, Vec3 up) {
    Vec3 z = normalised(at - eye);
    Vec3 x = normalised(cross(up, z));
    Vec3 y = cross(z, x);
    Mat4 m;
    m.m[0] = x.x, m.m[1] = y.x, m.m[2] = z.x, m.m[3] = 0;
    m.m[4] = x.y, m.m[5] = y.y, m.m[6] = z.y, m.m[7] = 0;
    m.m[8] = x.z, m.m[9] = y.z, m.m[10] = z.z, m.m[11] = 0;
    // The translation entries are minus the eye projected on each basis axis, which puts the eye
    // at the view-space origin.
    m.m[12] = -dot(x, eye), m.m[13] = -dot(y, eye), m.m[14] = -dot(z, eye), m.m[15] = 1;
    return m;
}

Mat4 perspective_lh(float fov, float aspect, float near_z, float far_z) {
    float ys = 1.0f / std::tan(fov * 0.5f);
    float q = far_z / (far_z - near_z);
    Mat4 m;
    for (float& v : m.m) v = 0;
    m.m[0] = ys / aspect;
    m.m[5] = ys;
    m.m[10] = q;
    // m[11] = 1 copies view z into clip w; with m[10] = q and m[14] = -q·near, depth is 0 at near
    // and 1 at far. For example, near 4 and far 120000 give q ≈ 1.000033.
    m.m[11] = 1;
    m.m[14] = -q * near_z;
    return m;
}

StageViewport stage_viewport(const StageRect& s, int bw, int bh) {
    StageViewport v;
    v.x = int(std::max(s.left, 0.0f));
    v.y = int(std::max(s.top, 0.0f));
    v.width = std::max(int(std::min(s.right - s.left, float(bw - v.x))), 1);
    v.height = std::max(int(std::min(s.bottom - s.top, float(bh - v.y))), 1);
    return v;
}

void transform_clip(const Mat4& m, Vec3 p, float out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = m.m[r] * p.x + m.m[4 + r] * p.y + m.m[8 + r] * p.z + m.m[12 + r];
}

bool invert(const Mat4& a, Mat4& out) { return invert_matrix4(a.m, out.m, 1e-30f); }
