// The frameless window's border rule at several DPI values, and the stage
// rectangle and deck caption test from the default layout.
#include <gtest/gtest.h>

#include "app/stage_layout.h"
#include <string>

#include "platform/hit_test.h"

TEST(HitTest, BorderRuleAtThreeDpiValues) {
    struct Dpi {
        float dpi;
        int border;
    };
    const Dpi dpis[] = {{96, 6}, {144, 9}, {48, 4}, {120, 8}, {20, 4}};
    const int w = 1100, h = 680;
    for (const Dpi& d : dpis) {
        SCOPED_TRACE(d.dpi);
        int b = resize_border(d.dpi);
        ASSERT_EQ(b, d.border);
        struct Case {
            int x, y;
            WindowArea normal;
        };
        const Case cases[] = {
            {0, 0, WindowArea::top_left},          {b - 1, b - 1, WindowArea::top_left},
            {b, b - 1, WindowArea::top},           {w - b, 0, WindowArea::top_right},
            {w - b - 1, 0, WindowArea::top},       {0, h - b, WindowArea::bottom_left},
            {w - 1, h - 1, WindowArea::bottom_right}, {500, h - b, WindowArea::bottom},
            {500, h - b - 1, WindowArea::client},  {b - 1, 300, WindowArea::left},
            {b, 300, WindowArea::client},          {w - b, 300, WindowArea::right},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
            EXPECT_EQ(window_area(c.x, c.y, w, h, b, false, false), c.normal);
            // Maximised: no border anywhere; the caption test decides.
            EXPECT_EQ(window_area(c.x, c.y, w, h, b, true, false), WindowArea::client);
            EXPECT_EQ(window_area(c.x, c.y, w, h, b, true, true), WindowArea::caption);
        }
        // Past the borders, the caption answer comes through.
        EXPECT_EQ(window_area(500, b, w, h, b, false, true), WindowArea::caption);
        EXPECT_EQ(window_area(500, b - 1, w, h, b, false, true), WindowArea::top);
    }
}

TEST(StageLayout, DefaultLayoutStageAndDeckCaption) {
    LayoutSettings l;  // start-up defaults: browser 340, inspector 360, tray closed
    ShellLayout r = stage_layout(l, 0, 0, 1600, 940, 1.0f);
    EXPECT_FLOAT_EQ(r.stage.left, 58 + 340);
    EXPECT_FLOAT_EQ(r.stage.top, 46);
    EXPECT_FLOAT_EQ(r.stage.right, 1600 - 360);
    EXPECT_FLOAT_EQ(r.stage.bottom, 940 - 24);

    // Scaled 1.5 with the tray open.
    l.tray_open = true;
    r = stage_layout(l, 0, 0, 1600, 940, 1.5f);
    EXPECT_FLOAT_EQ(r.stage.left, (58 + 340) * 1.5f);
    EXPECT_FLOAT_EQ(r.stage.top, 69);
    EXPECT_FLOAT_EQ(r.stage.bottom, 940 - 36 - 360);
    EXPECT_FLOAT_EQ(r.tray.left, 87);

    // Wide panels on a narrow window: the stage keeps 160 and the inspector overlaps it.
    l = LayoutSettings{};
    l.browser_w = l.inspect_w = 620;
    r = stage_layout(l, 0, 0, 1100, 680, 1.0f);
    EXPECT_FLOAT_EQ(r.stage.right - r.stage.left, 160);
    // A tall tray: the stage keeps 120 under the deck.
    l.tray_open = true;
    l.tray_h = 700;
    r = stage_layout(l, 0, 0, 1100, 680, 1.0f);
    EXPECT_FLOAT_EQ(r.stage.bottom, 46 + 120);

    // Stage only: everything between deck and status line.
    l.stage_only = true;
    r = stage_layout(l, 0, 0, 1600, 940, 1.0f);
    EXPECT_FLOAT_EQ(r.stage.left, 0);
    EXPECT_FLOAT_EQ(r.stage.right, 1600);
    EXPECT_FLOAT_EQ(r.stage.bottom, 916);
    EXPECT_FALSE(r.has_rail || r.has_browser || r.has_inspector || r.has_tray);

    DeckHitTest deck;
    deck.deck = stage_layout(LayoutSettings{}, 0, 0, 1600, 940, 1.0f).deck;
    deck.controls.push_back({100, 9, 140, 37});  // a menu title
    EXPECT_TRUE(deck_is_caption(deck, 0, 0));
    EXPECT_TRUE(deck_is_caption(deck, 99, 20));
    EXPECT_FALSE(deck_is_caption(deck, 100, 20));
    EXPECT_TRUE(deck_is_caption(deck, 140, 20));
    EXPECT_TRUE(deck_is_caption(deck, 1599, 45));
    EXPECT_FALSE(deck_is_caption(deck, 800, 46));  // below the deck
    EXPECT_FALSE(deck_is_caption(deck, 1600, 10));
}

TEST(HitTest, WindowFitsTheUsableArea) {
    struct Case {
        WindowRect wanted, usable, fitted;
    };
    const Case cases[] = {
        // The program's normal window on displays of several sizes.
        {{80, 60, 1600, 940}, {0, 0, 1920, 1080}, {80, 60, 1600, 940}},   // fits: unchanged
        {{80, 60, 1600, 940}, {0, 0, 1600, 900}, {0, 0, 1600, 900}},      // the bare 1600 x 900 display
        {{80, 60, 1600, 940}, {0, 0, 1680, 1050}, {80, 60, 1600, 940}},
        {{80, 60, 1600, 940}, {0, 0, 1650, 1000}, {50, 60, 1600, 940}},   // moved, not shrunk
        {{80, 60, 1600, 940}, {0, 32, 1366, 736}, {0, 32, 1366, 736}},    // a panel at the top
        {{80, 60, 1600, 940}, {1920, 0, 1280, 1024}, {1920, 60, 1280, 940}},  // a second display
        {{-50, -20, 800, 600}, {0, 0, 1920, 1080}, {0, 0, 800, 600}},     // partly off the left and top
        {{80, 60, 1600, 940}, {0, 0, 0, 0}, {80, 60, 1600, 940}},         // no usable area known
    };
    for (const Case& c : cases) {
        WindowRect r = fit_window_rect(c.wanted, c.usable);
        SCOPED_TRACE(std::to_string(c.usable.w) + "x" + std::to_string(c.usable.h));
        EXPECT_EQ(r.x, c.fitted.x);
        EXPECT_EQ(r.y, c.fitted.y);
        EXPECT_EQ(r.w, c.fitted.w);
        EXPECT_EQ(r.h, c.fitted.h);
    }
}
