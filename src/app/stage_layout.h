// Where the stage (the 3D view) lies in the window, and which part of the
// deck (the title bar) drags the window.
//
// stage_layout computes the shell's regions from the layout values and the
// interface scale, the same way the shell draws them; the stage rectangle
// feeds the renderer, the cameras and picking. The deck's hit-test data is
// rebuilt every frame: the deck rectangle and the rectangles of the deck's
// own controls drawn in that frame; the window asks deck_is_caption from its
// hit-test callback. GUI thread only (the callback runs on it under SDL).
#pragma once

#include <vector>

#include "base/settings.h"
#include "scene/view_math.h"

struct LayoutRect {
    float left = 0, top = 0, right = 0, bottom = 0;  // left/top inclusive, right/bottom exclusive
    bool contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Unscaled lengths of the shell.
inline constexpr float kDeckHeight = 46, kStatusHeight = 24, kRailWidth = 58;
inline constexpr float kMinStageWidth = 160, kMinStageHeight = 120;

struct ShellLayout {
    LayoutRect deck, status, rail, browser, inspector, tray;  // empty (all 0) when absent
    bool has_rail = false, has_browser = false, has_inspector = false, has_tray = false;
    StageRect stage;
};

// The interface scale s for a monitor's DPI scale (1 at 96 DPI) and the
// chosen interface size: clamp(dpi_scale × ui_scale, 0.6, 3.0).
float shell_scale(float dpi_scale, float ui_scale);

// The regions for a main viewport at (x, y) of size (w, h) and scale s.
ShellLayout stage_layout(const LayoutSettings& layout, float x, float y, float w, float h, float s);

// This frame's deck: its rectangle and its controls. The shell clears the
// controls at the start of each frame and adds one rectangle per menu title,
// button and search box it draws.
struct DeckHitTest {
    LayoutRect deck;
    std::vector<LayoutRect> controls;
};
DeckHitTest& deck_hit_test();

// True inside the deck and outside all of its controls.
bool deck_is_caption(const DeckHitTest& deck, float x, float y);
// The same on the process-wide deck, in the form the window's caption test
// takes.
bool deck_is_caption_now(int x, int y);
