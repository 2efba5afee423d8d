// Keyed animated values shared by the toasts, the command palette and the
// widgets. Each value lives under a 32-bit key (an ImGuiID, a toast id or a
// hash of a text) until forgotten. Time is the GUI frame time
// (ImGui::GetIO().DeltaTime; 0 without a GUI context).
//
// - Tweens and springs advance at most once per GUI frame; later requests in
//   the same frame get the same value.
// - ease_value and hover_amount advance on every call.
// Tweens, springs and the simple values are kept in separate tables, so one
// key may hold one of each (a toast's fade tween and its stack spring).
// GUI thread only.
#pragma once

#include <imgui.h>

#include <cstdint>

using AnimKey = ImU32;

enum class Curve : int {
    linear = 0,
    ease_out_quad = 1,   // (2 − p) × p
    ease_out_cubic = 2,  // 1 + (p − 1)³
};

float apply_curve(Curve curve, float p);  // p clamped to 0 ... 1

struct Tween {
    float start = 0, target = 0, value = 0;
    float elapsed = 0;  // seconds since the run started
    float duration_factor = 1;  // k of the current run
    int frame = -1;     // GUI frame of the last update
};

struct Spring {
    float value = 0, velocity = 0;
    int frame = -1;
};

// The key of a text (an FNV-1a style hash; stable across runs).
AnimKey anim_key(const char* text);
// The key of a text under a parent key.
AnimKey anim_key(AnimKey parent, const char* text);

// A tween towards `target` over `duration` seconds. Created at *start when
// given, else at the target.
float tween_value(AnimKey key, float target, float duration, Curve curve, const float* start = nullptr);
// A spring following `target`; created at the target with velocity 0.
float spring_value(AnimKey key, float target, float stiffness, float damping, float mass, float rest_threshold);
// value += (target − value) × min(speed × frame time, 1); snaps to the target
// within 0.01. Created at the target.
float ease_value(AnimKey key, float target, float speed);
// 0 ... 1: moves towards 1 while hovered, 0 otherwise, by
// (target − value) × min(frame time × speed, 1); snaps to 0 below 0.001 and
// to 1 above 0.999. Created at 0.
float hover_amount(AnimKey id, bool hovered, float speed);
// The same step on a given value and frame time (pure).
float hover_step(float value, bool hovered, float speed, float dt);
// Restarts a tween (the next tween_value call creates it again).
void anim_forget(AnimKey key);
// Drops every keyed value (tests, context teardown).
void anim_reset();
// Number of values kept (tween, spring, simple), for tests.
int anim_count();

// The colour's alpha multiplied by f (f clamped to 0 ... 1).
ImU32 with_alpha(ImU32 colour, float f);
// Each channel a + (b − a) × f, f clamped to 0 ... 1.
ImU32 blend(ImU32 a, ImU32 b, float f);
