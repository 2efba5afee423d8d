// The browser in real GUI frames on the demo game folder (null GPU): input
// goes through Dear ImGui's event functions, and the checks read the
// program's state. Dragging a crate or a texture from the prop list onto the
// map, Escape and a release outside the stage, a map object clicked with no
// map open, and a catalog row clicked.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>

#include "test_process.h"
#include "app/app.h"
#include "app/browse_flows.h"
#include "app/stage_layout.h"
#include "base/log.h"
#include "base/settings.h"
#include "formats/ascii.h"
#include "imgui_test_frame.h"
#include "library/loader.h"
#include "scene/picking.h"
#include "ui/browser.h"
#include "ui/panels.h"
#include "toolkit/anim.h"
#include "ui/theme.h"

#ifndef KESTROME_BINARY_DIR
// Used only when the build does not define the macro; SetUp loads the demo game from this folder
// plus "/demo".
#define KESTROME_BINARY_DIR "build"
#endif

namespace {

// The window size in pixels. The null GPU's back buffer, the TestGui and every stage layout share
// it, so points taken from app->stage or from ImGui windows land where the frame drew them.
constexpr float kWidth = 1600, kHeight = 940;

// Each test starts from a fresh App with the demo library and its prop library fully loaded, and
// no map open. Tests drive input through TestGui between frames and then read App state.
class BrowserGui : public testing::Test {
protected:
    // Order matters here: LOCALAPPDATA points at a per-test temporary folder, the null GPU and its
    // back buffer come before the TestGui, and fonts and theme come before any frame.
    void SetUp() override {
        test_process::set_env("LOCALAPPDATA", std::string(testing::TempDir()) + "kst_browser_gui");
        set_batch_run(true);
        gpu_init_null();
        gpu_set_back_buffer(int(kWidth), int(kHeight));
        gui = std::make_unique<TestGui>(kWidth, kHeight);
        load_fonts();
        update_theme(1.0f, 0);
        anim_reset();
        app = std::make_unique<App>();
        LibraryLoader loader{LoaderConfig{"", builtin_archive_cipher()}};
        start(loader, std::string(KESTROME_BINARY_DIR) + "/demo");
        while (!poll(loader, app->assets)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(app->assets.loaded) << app->assets.summary;
        app->library = LibraryState::loaded;
        // The prop library is built with worker_override set to 1 and polled until ready.
        // prop_library_ready is then set by hand, because nothing else in this fixture sets it.
        app->props.worker_override = 1;
        start_prop_library(app->props, app->assets, "");
        while (!app->props.ready) {
            poll_prop_library(app->props, app->assets);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        app->prop_library_ready = true;
        // Gives app->stage its size before the first frame, which also sets it.
        app_update_stage(*app, int(kWidth), int(kHeight), 1.0f);
    }
    // Tears down in reverse: the App before fonts and the ImGui context, and the GPU last.
    void TearDown() override {
        app.reset();
        anim_reset();
        unload_fonts();
        gui.reset();
        gpu_shutdown();
        set_batch_run(false);
        test_process::unset_env("LOCALAPPDATA");
    }

    // One frame of the browser and the stage view, as the shell draws them.
    void frame() {
        gui->frame([&] {
            // The layout is rebuilt every frame at the origin with scale 1. Copying its stage into
            // app->stage means stage_point and pick_at use the rectangle this frame drew.
            ShellLayout l = stage_layout(app->settings.layout, 0, 0, kWidth, kHeight, 1.0f);
            app->stage = l.stage;
            // The browser is drawn before the stage view, and only when the layout has room for
            // it.
            if (l.has_browser) draw_browser(*app, l.browser);
            draw_stage_view(*app);
        });
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // The child window `name` of the browser (after a frame).
    ImGuiWindow* browser_child(const char* name) {
        // Returns null before the browser's first frame. Child window names carry their parent's
        // name as a prefix, so the match is on a substring and the first child containing `name`
        // wins.
        ImGuiWindow* browser = ImGui::FindWindowByName("##browser");
        if (!browser) return nullptr;
        for (ImGuiWindow* w : browser->DC.ChildWindows)
            if (std::string(w->Name).find(name) != std::string::npos) return w;
        return nullptr;
    }
    // The centre of row `row` of the prop list (rows 54 high plus spacing).
    ImVec2 prop_row_centre(int row) {
        ImGuiWindow* body = browser_child("##propBody");
        EXPECT_NE(nullptr, body);
        if (!body) return ImVec2(0, 0);
        // For example, with an item spacing of 4 the step is 58, so row 2 is centred at
        // body->Pos.y + 116 + 27 = 143, and 100 px in from the left.
        float step = 54 + ImGui::GetStyle().ItemSpacing.y;
        return ImVec2(body->Pos.x + 100, body->Pos.y + step * float(row) + 27);
    }
    ImVec2 stage_point(float u, float v) {
        const StageRect& s = app->stage;
        // u and v are fractions of the stage. On a stage spanning x 100..1100, u = 0.5 gives x
        // 600.
        return ImVec2(s.left + (s.right - s.left) * u, s.top + (s.bottom - s.top) * v);
    }
    int entry_named(const std::string& file) {
        for (size_t i = 0; i < app->assets.entries.size(); ++i)
            if (ascii::upper(file_name(app->assets.entries[i].path)) == ascii::upper(file)) return int(i);
        return -1;
    }
    void open_demo_map() {
        // Uses ASSERT inside a void helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // the test.
        int map = entry_named("TD_Courtyard.dat");
        ASSERT_GE(map, 0);
        ASSERT_TRUE(open_asset(*app, map));
        ASSERT_TRUE(map_mode(*app));
    }
    // Shows the props matching `search` (every kind, every map).
    void show_props(const std::string& search) {
        show_browser_props(*app, search);
        // Two frames let the list rebuild its matches and lay out its rows before a test reads
        // them.
        app->ui.browser.map_filter = -1;
        frames(2);
    }
    int first_match() {
        // An index into app->props.entries, not a row number; row 0 of the list shows it.
        const std::vector<int>& m = app->ui.browser.prop_cache.matches;
        return m.empty() ? -1 : m[0];
    }
    // Presses on `from`, drags through a few frames to `to`.
    void drag(ImVec2 from, ImVec2 to) {
        // The mouse moves before the press, in its own frame, so that the press lands over the
        // row. The four steps from (0, 0) to (100, 200) pass (25, 50), (50, 100), (75, 150) and
        // (100, 200). The button stays down; the caller releases it.
        TestGui::mouse_to(from.x, from.y);
        frame();
        TestGui::mouse_button(0, true);
        frame();
        for (int i = 1; i <= 4; ++i) {
            TestGui::mouse_to(from.x + (to.x - from.x) * float(i) / 4, from.y + (to.y - from.y) * float(i) / 4);
            frame();
        }
    }

    std::unique_ptr<TestGui> gui;
    std::unique_ptr<App> app;
};

}  // namespace

TEST_F(BrowserGui, DraggingACrateOntoTheMapPlacesItUnderTheMouse) {
    ASSERT_NO_FATAL_FAILURE(open_demo_map());
    show_props("crate01");
    int crate = first_match();
    ASSERT_GE(crate, 0);
    ASSERT_EQ(kPropModel, app->props.entries[size_t(crate)].kind);
    const ImVec2 target = stage_point(0.5f, 0.62f);
    // Row 0 holds first_match(), because the list draws the matches in order.
    drag(prop_row_centre(0), target);
    EXPECT_EQ(crate, app->ui.browser.dragged);
    EXPECT_TRUE(app->edit.document.edits.props.empty());  // nothing until the release
    TestGui::mouse_button(0, false);
    frame();
    EXPECT_EQ(-1, app->ui.browser.dragged);
    ASSERT_EQ(1u, app->edit.document.edits.props.size());
    // The placed prop refers to the entry by its key, and the release adds exactly one prop.
    EXPECT_EQ(app->props.entries[size_t(crate)].key, app->edit.document.edits.props[0].model);
    EXPECT_EQ(1u, app->edit.undo.size());  // one undo step
    // The new prop is what lies under the mouse.
    Selection hit;
    // Picks with the same view, overlay, camera and stage that drew the frame. The first added
    // prop has index 0.
    pick_at(hit, app_map_view(*app), app->overlay, app->fly, app->stage, target.x, target.y);
    EXPECT_EQ(selection_prop, hit.kind);
    EXPECT_EQ(0, hit.index);
}

TEST_F(BrowserGui, DraggingATextureOntoAWallSwapsIt) {
    ASSERT_NO_FATAL_FAILURE(open_demo_map());
    show_props("crate");
    app->ui.browser.kind_filter = 2;  // textures
    frames(2);
    int texture = first_match();
    ASSERT_GE(texture, 0);
    const PropEntry& e = app->props.entries[size_t(texture)];
    ASSERT_EQ(kPropTexture, e.kind);
    // Dropped at the centre of the stage. The check below needs a wall surface there, in the demo
    // map's opening view.
    drag(prop_row_centre(0), stage_point(0.5f, 0.5f));
    TestGui::mouse_button(0, false);
    frame();
    ASSERT_EQ(1u, app->edit.document.edits.textures.size());
    EXPECT_EQ(e.key, app->edit.document.edits.textures[0].to);
    EXPECT_EQ(1u, app->edit.undo.size());
}

TEST_F(BrowserGui, EscapeOrAReleaseOutsideTheStagePlacesNothing) {
    ASSERT_NO_FATAL_FAILURE(open_demo_map());
    show_props("crate01");
    // Escape during the drag.
    drag(prop_row_centre(0), stage_point(0.5f, 0.6f));
    ASSERT_GE(app->ui.browser.dragged, 0);
    // The key is pressed for one frame while the button is still down, so the drag ends before any
    // release.
    TestGui::key(ImGuiKey_Escape, true);
    frame();
    TestGui::key(ImGuiKey_Escape, false);
    EXPECT_EQ(-1, app->ui.browser.dragged);
    // Releasing now leaves the button up, so the next drag starts cleanly.
    TestGui::mouse_button(0, false);
    frame();
    EXPECT_TRUE(app->edit.document.edits.props.empty());

    // A release back over the browser.
    frames(2);
    ImVec2 row = prop_row_centre(0);
    // A 200 px move straight down keeps the mouse inside the browser, which lies outside the
    // stage.
    drag(row, ImVec2(row.x, row.y + 200));
    ASSERT_GE(app->ui.browser.dragged, 0);
    TestGui::mouse_button(0, false);
    frame();
    EXPECT_EQ(-1, app->ui.browser.dragged);
    EXPECT_TRUE(app->edit.document.edits.props.empty());
    EXPECT_TRUE(app->edit.undo.empty());
}

TEST_F(BrowserGui, AMapObjectClickedWithNoMapOpenOpensItsMapSelectedAndFramed) {
    ASSERT_FALSE(app->map.open);
    show_props("");
    // kind_filter 1 still lists other kinds, so the loop below counts rows until it finds the
    // first kPropObject entry.
    app->ui.browser.kind_filter = 1;
    frames(2);
    int object = -1, row = 0;
    for (int i : app->ui.browser.prop_cache.matches) {
        if (app->props.entries[size_t(i)].kind == kPropObject) {
            object = i;
            break;
        }
        ++row;
    }
    ASSERT_GE(object, 0);
    ASSERT_LT(row, 8);  // visible without scrolling
    PieceKey key;
    // The key gives the object's map path, triangle count and centre, which the checks below
    // compare with the opened map.
    ASSERT_TRUE(parse_piece_key(app->props.entries[size_t(object)].key, key));
    ImVec2 at = prop_row_centre(row);
    // A press and release of the left button around frames, without dragging, counts as a click on
    // the row.
    TestGui::click(at.x, at.y, [&] { frame(); });
    ASSERT_TRUE(map_mode(*app));
    EXPECT_EQ(normalise_path(key.map_path), normalise_path(app->map.asset_path));
    ASSERT_EQ(selection_piece, app->selection.kind);
    const Piece& p = app->map.lists.pieces[size_t(app->selection.index)];
    EXPECT_EQ(key.triangles, uint32_t(p.triangle_count));
    // The centre is compared on x only, within 2 units of the piece's bounding-box middle.
    EXPECT_NEAR(key.centre.x, (p.min.x + p.max.x) * 0.5f, 2.0f);
    EXPECT_TRUE(app->map.scene.options.sky_box);
    // Framed: the camera looks at the piece from close by.
    Vec3 c = (p.min + p.max) * 0.5f;
    Vec3 d = app->fly.position - c;
    EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2000.0f);
}

TEST_F(BrowserGui, CatalogSearchAndARowClickOpenTheMap) {
    browser_show_category(*app, kCategoryMaps);
    frames(2);
    ImGui::GetIO().AddInputCharactersUTF8("");  // keep the event queue simple
    // Writes the search buffer directly, skipping the text field. snprintf bounds the write to the
    // buffer's size.
    std::snprintf(app->ui.browser.search, sizeof app->ui.browser.search, "courtyard");
    frames(2);
    ASSERT_EQ(1u, app->ui.browser.search_cache.matches.size());
    ImGuiWindow* body = browser_child("##browserBody");
    ASSERT_NE(nullptr, body);
    // The count line, then the first row.
    float line = ImGui::GetFontSize();
    // The row's centre lies 12 px below the count line and its spacing.
    ImVec2 at(body->Pos.x + 80, body->Pos.y + line + ImGui::GetStyle().ItemSpacing.y + 12);
    TestGui::click(at.x, at.y, [&] { frame(); });
    EXPECT_TRUE(map_mode(*app));
    EXPECT_EQ(app->ui.browser.search_cache.matches[0], app->ui.browser.open_entry);
}

TEST_F(BrowserGui, FolderRowsToggleAndTypingSearches) {
    browser_show_category(*app, kCategoryTextures);
    frames(2);
    ImGuiWindow* body = browser_child("##browserBody");
    ASSERT_NE(nullptr, body);
    const CatalogNode& root = app->assets.catalog.categories[kCategoryTextures].root;
    ASSERT_GT(root.children.size(), 1u);
    // Folder state is keyed by "<category>/<child name>". at() throws if the key is missing, which
    // fails the test.
    const std::string key = std::to_string(kCategoryTextures) + "/" + root.children[0].name;
    EXPECT_FALSE(app->ui.browser.folder_open.at(key));  // one of several: starts closed
    // 13 px below the body's top hits the first folder row.
    ImVec2 at(body->Pos.x + 60, body->Pos.y + 13);
    TestGui::click(at.x, at.y, [&] { frame(); });
    EXPECT_TRUE(app->ui.browser.folder_open.at(key));

    // Click into the search field (above the body) and type.
    TestGui::click(body->Pos.x + 80, body->Pos.y - 20, [&] { frame(); });
    TestGui::type("FLOOR");
    frames(3);
    EXPECT_STREQ("FLOOR", app->ui.browser.search);
    ASSERT_FALSE(app->ui.browser.search_cache.matches.empty());
    // The path and group are joined with a newline, so "FLOOR" can only match inside one of them,
    // never across the seam.
    for (int i : app->ui.browser.search_cache.matches)
        EXPECT_NE(std::string::npos, ascii::upper(app->assets.entries[size_t(i)].path + "\n" +
                                                  app->assets.entries[size_t(i)].group.str())
                                         .find("FLOOR"));
}
