// Keyed animated values: tweens, springs and the simple eased values.
#include "toolkit/anim.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

struct Simple {
    float value = 0;
};

struct Tables {
    std::unordered_map<AnimKey, Tween> tweens;
    std::unordered_map<AnimKey, Spring> springs;
    std::unordered_map<AnimKey, Simple> simple;
};

// This is a function-local static, so the tables are created on first use and live until the
// program ends.
Tables& tables() {
    static Tables t;
    return t;
}

// Without a GUI context, time is 0 and every call is in frame 0. Tweens and springs then stop
// moving after their first update in that frame.
float frame_time() { return ImGui::GetCurrentContext() ? ImGui::GetIO().DeltaTime : 0.0f; }
int frame_number() { return ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0; }

float clamp01(float f) { return f < 0 ? 0 : (f > 1 ? 1 : f); }

}  // namespace

float apply_curve(Curve curve, float p) {
    p = clamp01(p);
    switch (curve) {
        // (2 − p)·p starts with slope 2 at p = 0 and ends with slope 0 at p = 1.
        case Curve::ease_out_quad: return (2 - p) * p;
        case Curve::ease_out_cubic: {
            float q = p - 1;
            return 1 + q * q * q;
        }
        default: return p;
    }
}

// This hash seed is also used when the parent is 0, so anim_key(0, t) equals anim_key(t).
AnimKey anim_key(const char* text) { return anim_key(2166136261u, text); }

AnimKey anim_key(AnimKey parent, const char* text) {
    uint32_t h = parent ? parent : 2166136261u;
    // A null text hashes to nothing and returns the parent, or the seed when the parent is 0.
    if (text)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
            h ^= *p;
            h *= 16777619u;
        }
    return h;
}

float tween_value(AnimKey key, float target, float duration, Curve curve, const float* start) {
    auto& map = tables().tweens;
    int frame = frame_number();
    auto it = map.find(key);
    if (it == map.end()) {
        Tween t;
        // The target is set to the start as well. When a start other than `target` is given, the
        // check below therefore opens a run from *start to `target` on this same call.
        t.start = start ? *start : target;
        t.value = t.start;
        t.target = start ? *start : target;
        t.frame = -1;
        it = map.emplace(key, t).first;
    }
    Tween& t = it->second;
    if (t.target != target) {
        // A new run from the current value; a run cut short takes time in
        // proportion to the distance left.
        float k = 1;
        // A reversal midway shortens the new run. For example, a run from 0 to 1 stopped at 0.7
        // and sent back to 0 has a span of 1 and 0.7 left to go, so k = 0.7. k is clamped to at
        // least 0.2, and a finished run keeps k = 1.
        if (t.value != t.target) {
            float span = std::fabs(t.target - t.start);
            if (span >= 1e-6f) k = std::clamp(std::fabs(target - t.value) / span, 0.2f, 1.0f);
        }
        t.start = t.value;
        t.target = target;
        t.elapsed = 0;
        t.duration_factor = k;
        t.frame = -1;
    }
    // Setting t.frame to -1 on creation and on each new run makes sure the first call in a frame
    // advances the tween. Later calls in the same frame return the stored value.
    if (t.frame == frame) return t.value;
    t.frame = frame;
    if (t.value == t.target) return t.value;
    t.elapsed += frame_time();
    float d = duration * t.duration_factor;
    // A duration of zero or less jumps straight to the target.
    float p = d > 0 ? t.elapsed / d : 1.0f;
    if (p >= 1)
        t.value = t.target;
    else
        t.value = t.start + apply_curve(curve, p) * (t.target - t.start);
    return t.value;
}

float spring_value(AnimKey key, float target, float stiffness, float damping, float mass, float rest_threshold) {
    auto& map = tables().springs;
    int frame = frame_number();
    auto it = map.find(key);
    if (it == map.end()) {
        Spring s;
        s.value = target;
        s.frame = frame;
        map.emplace(key, s);
        // The spring is created at rest on the target and does not step in the frame that creates
        // it.
        return target;
    }
    Spring& s = it->second;
    if (s.frame == frame) return s.value;
    s.frame = frame;
    // The frame time is capped at 0.1 s and split into 1 to 64 substeps of at most 1/240 s; for
    // example, 1/60 s gives 4 substeps. Each substep updates the velocity first and then moves the
    // value with that new velocity.
    float dt = std::min(frame_time(), 0.1f);
    int n = std::clamp(int(std::ceil(dt * 240.0f)), 1, 64);
    float h = dt / float(n);
    // The mass is floored at 1e-4 so the division below never divides by zero.
    float m = std::max(mass, 1e-4f);
    for (int i = 0; i < n; ++i) {
        s.velocity += (-stiffness * (s.value - target) - damping * s.velocity) / m * h;
        s.value += s.velocity * h;
    }
    // The spring snaps to rest only when both the offset and the velocity are under the threshold.
    if (std::fabs(s.value - target) < rest_threshold && std::fabs(s.velocity) < rest_threshold) {
        s.value = target;
        s.velocity = 0;
    }
    return s.value;
}

float ease_value(AnimKey key, float target, float speed) {
    auto& map = tables().simple;
    auto it = map.find(key);
    if (it == map.end()) {
        map.emplace(key, Simple{target});
        return target;
    }
    float& v = it->second.value;
    // The factor is capped at 1, so a long frame or a large speed lands on the target instead of
    // overshooting it.
    v += (target - v) * std::min(speed * frame_time(), 1.0f);
    if (std::fabs(target - v) < 0.01f) v = target;
    return v;
}

float hover_step(float value, bool hovered, float speed, float dt) {
    float target = hovered ? 1.0f : 0.0f;
    value += (target - value) * std::min(dt * speed, 1.0f);
    if (value < 0.001f) value = 0;
    if (value > 0.999f) value = 1;
    return value;
}

float hover_amount(AnimKey id, bool hovered, float speed) {
    auto& map = tables().simple;
    auto it = map.find(id);
    // This uses the same table as ease_value, so a key used with both functions shares one value.
    if (it == map.end()) it = map.emplace(id, Simple{0.0f}).first;
    it->second.value = hover_step(it->second.value, hovered, speed, frame_time());
    return it->second.value;
}

// Drops the key from all three tables, the spring and the simple value as well as the tween.
void anim_forget(AnimKey key) {
    tables().tweens.erase(key);
    tables().springs.erase(key);
    tables().simple.erase(key);
}

void anim_reset() {
    tables().tweens.clear();
    tables().springs.clear();
    tables().simple.clear();
}

int anim_count() {
    return int(tables().tweens.size() + tables().springs.size() + tables().simple.size());
}

ImU32 with_alpha(ImU32 colour, float f) {
    f = clamp01(f);
    unsigned a = (colour >> IM_COL32_A_SHIFT) & 0xFF;
    // For example, alpha 200 with f = 0.5 gives lround(100) = 100; the other channels stay as they
    // are.
    unsigned na = unsigned(std::lround(float(a) * f));
    return (colour & ~IM_COL32_A_MASK) | (ImU32(na) << IM_COL32_A_SHIFT);
}

ImU32 blend(ImU32 a, ImU32 b, float f) {
    f = clamp01(f);
    ImU32 out = 0;
    // All four bytes are interpolated, alpha included. For example, 0 to 255 at f = 0.5 gives
    // lround(127.5) = 128.
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        unsigned c = unsigned(std::lround(ca + (cb - ca) * f));
        out |= ImU32(std::min(c, 255u)) << shift;
    }
    return out;
}
