/*
 * Computes the shell's rectangles from the layout values at a given scale, working down from the
 * deck and across from the rail. It also keeps the one process-wide deck hit-test record that the
 * window's caption test reads.
 */
#include "app/stage_layout.h"

#include <algorithm>

// Examples: a DPI scale of 2 with size 1.15 gives 2.3; a DPI scale of 0.5 with size 1 gives 0.5,
// which is raised to 0.6.
float shell_scale(float dpi_scale, float ui_scale) { return std::clamp(dpi_scale * ui_scale, 0.6f, 3.0f); }

ShellLayout stage_layout(const LayoutSettings& l, float x, float y, float w, float h, float s) {
    ShellLayout r;
    float right = x + w, bottom = y + h;
    r.deck = {x, y, right, y + kDeckHeight * s};
    r.status = {x, bottom - kStatusHeight * s, right, bottom};
    bool full = !l.stage_only;
    r.has_rail = full;
    r.has_browser = full && l.browser_open;
    r.has_inspector = full && l.inspect_open;
    r.has_tray = full && l.tray_open;
    float rail_w = r.has_rail ? kRailWidth * s : 0;
    float browser_w = r.has_browser ? l.browser_w * s : 0;
    float inspect_w = r.has_inspector ? l.inspect_w * s : 0;
    float tray_h = r.has_tray ? l.tray_h * s : 0;
    float tray_top = r.status.top - tray_h;
    if (r.has_rail) r.rail = {x, r.deck.bottom, x + rail_w, r.status.top};
    if (r.has_browser) r.browser = {x + rail_w, r.deck.bottom, x + rail_w + browser_w, tray_top};
    if (r.has_inspector) r.inspector = {right - inspect_w, r.deck.bottom, right, tray_top};
    if (r.has_tray) r.tray = {x + rail_w, tray_top, right, r.status.top};
    r.stage.left = x + rail_w + browser_w;
    r.stage.top = r.deck.bottom;
    // Example at s = 1 in a 1280×720 window with a 260 browser, a 300 inspector and a 200 tray:
    // the stage's left is 58+260=318, its right 980 and its bottom 720−24−200=496. The minimums
    // win only when the panels would squeeze the stage below 160×120, and the stage then reaches
    // under the inspector or the tray.
    r.stage.right = std::max(r.stage.left + kMinStageWidth * s, right - inspect_w);
    r.stage.bottom = std::max(r.deck.bottom + kMinStageHeight * s, tray_top);
    return r;
}

DeckHitTest& deck_hit_test() {
    static DeckHitTest deck;
    return deck;
}

bool deck_is_caption(const DeckHitTest& deck, float x, float y) {
    if (!deck.deck.contains(x, y)) return false;
    for (const LayoutRect& c : deck.controls)
        if (c.contains(x, y)) return false;
    return true;
}

bool deck_is_caption_now(int x, int y) { return deck_is_caption(deck_hit_test(), float(x), float(y)); }
