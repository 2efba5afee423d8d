// The shell's regions and the stage rectangle, the interface scale, and the
// deck's caption test on a hand-made deck.
#include <gtest/gtest.h>

#include "app/stage_layout.h"

namespace {

struct LayoutCase {
    const char* what;
    bool stage_only;
    float browser_w, inspect_w;
    bool tray_open;
    float w, h, s;
    // expected stage rectangle
    float left, top, right, bottom;
    bool rail, browser, inspector, tray;
};

TEST(StageLayout, RegionsByTable) {
    const LayoutCase cases[] = {
        // rail 58 + browser 340; inspector 360 from the right; deck 46, status 24.
        {"normal", false, 340, 360, false, 1600, 940, 1, 398, 46, 1240, 916, true, true, true, false},
        {"normal with tray", false, 340, 360, true, 1600, 940, 1, 398, 46, 1240, 676, true, true, true, true},
        {"scale 2", false, 340, 360, false, 3200, 1880, 2, 796, 92, 2480, 1832, true, true, true, false},
        // Stage only: everything between deck and status line.
        {"stage only", true, 340, 360, true, 1600, 940, 1, 0, 46, 1600, 916, false, false, false, false},
        // Both side panels at 620 on a narrow window: the stage keeps 160 and
        // the inspector overlaps it.
        {"narrow", false, 620, 620, false, 1100, 680, 1, 678, 46, 838, 656, true, true, true, false},
        {"narrow at 1.5", false, 620, 620, false, 1100, 680, 1.5f, 1017, 69, 1257, 644, true, true, true, false},
        // A tray taller than the space keeps the stage 120 below the deck.
        {"short", false, 340, 360, true, 1100, 300, 1, 398, 46, 740, 166, true, true, true, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        LayoutSettings l;
        l.stage_only = c.stage_only;
        l.browser_w = c.browser_w;
        l.inspect_w = c.inspect_w;
        l.tray_open = c.tray_open;
        l.tray_h = 240;
        ShellLayout r = stage_layout(l, 0, 0, c.w, c.h, c.s);
        EXPECT_FLOAT_EQ(r.stage.left, c.left);
        EXPECT_FLOAT_EQ(r.stage.top, c.top);
        EXPECT_FLOAT_EQ(r.stage.right, c.right);
        EXPECT_FLOAT_EQ(r.stage.bottom, c.bottom);
        EXPECT_EQ(r.has_rail, c.rail);
        EXPECT_EQ(r.has_browser, c.browser);
        EXPECT_EQ(r.has_inspector, c.inspector);
        EXPECT_EQ(r.has_tray, c.tray);
        // The deck and the status line stay in every view.
        EXPECT_FLOAT_EQ(r.deck.bottom - r.deck.top, 46 * c.s);
        EXPECT_FLOAT_EQ(r.status.bottom - r.status.top, 24 * c.s);
        EXPECT_FLOAT_EQ(r.status.bottom, c.h);
    }
}

TEST(StageLayout, OffsetViewport) {
    LayoutSettings l;
    ShellLayout r = stage_layout(l, 100, 50, 1600, 940, 1);
    EXPECT_FLOAT_EQ(r.stage.left, 498);
    EXPECT_FLOAT_EQ(r.stage.top, 96);
    EXPECT_FLOAT_EQ(r.rail.left, 100);
    EXPECT_FLOAT_EQ(r.inspector.right, 1700);
}

TEST(StageLayout, ScaleClamps) {
    EXPECT_FLOAT_EQ(shell_scale(1.5f, 1.5f), 2.25f);
    EXPECT_FLOAT_EQ(shell_scale(3.0f, 1.5f), 3.0f);
    EXPECT_FLOAT_EQ(shell_scale(0.5f, 0.85f), 0.6f);
    EXPECT_FLOAT_EQ(shell_scale(1.0f, 1.15f), 1.15f);
}

TEST(DeckCaption, FreeAreaOnly) {
    DeckHitTest deck;
    deck.deck = {0, 0, 1600, 46};
    deck.controls.push_back({150, 9, 192, 37});    // a menu title
    deck.controls.push_back({1556, 0, 1600, 46});  // the close button
    EXPECT_TRUE(deck_is_caption(deck, 600, 20));
    EXPECT_TRUE(deck_is_caption(deck, 0, 0));        // left and top inclusive
    EXPECT_FALSE(deck_is_caption(deck, 160, 20));    // menu title
    EXPECT_FALSE(deck_is_caption(deck, 150, 9));
    EXPECT_TRUE(deck_is_caption(deck, 192, 20));     // right edge of the title is exclusive
    EXPECT_FALSE(deck_is_caption(deck, 1580, 10));   // button
    EXPECT_FALSE(deck_is_caption(deck, 600, 46));    // bottom exclusive
    EXPECT_FALSE(deck_is_caption(deck, 600, 300));   // below the deck
}

}  // namespace
