#include "scene/view_math.h"

#include <algorithm>
#include <cmath>

Vec3 normalised(Vec3 v) {
    float l = length(v);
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

bool invert(const Mat4& a, Mat4& out) {
    const float* m = a.m;
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (!(std::fabs(det) > 1e-30f) || !std::isfinite(det)) return false;
    float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * r;
    return true;
}
