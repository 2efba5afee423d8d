// settings.ini: reading rules, the written form, the recent list, and the
// rules for when the file is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/settings.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A unique folder made from the template, removed with the error_code overload so a failed cleanup
// does not throw from the destructor.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/kestrome-settings-XXXXXX";
        path = test_process::make_temp_folder(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The batch-run flag is cleared before and after each test, so a test that sets it cannot stop
// later tests from writing files.
struct SettingsTest : ::testing::Test {
    void SetUp() override { set_batch_run(false); }
    void TearDown() override { set_batch_run(false); }
};

}  // namespace

TEST_F(SettingsTest, ValuesAreParsedAndClamped) {
    struct Case {
        const char* text;
        float browser_w, inspect_w, tray_h, ui_scale;
        int tray_tab, accent, category;
        bool tray_open, setup_done;
    };
    // The defaults are 340, 360, 240 and 1. browser_w 1000 becomes 620 and inspect_w 10 becomes
    // 260. A later line wins, so ui_scale 9 clamps to 2. Text, nan and inf values are ignored.
    // tray_tab 2.9 truncates to 2 and accent 99 clamps to 5. category keeps 6 and 4.7→4 but not 2
    // or 1e300.
    const Case cases[] = {
        {"", 340, 360, 240, 1.0f, 0, 0, 0, false, false},
        {"browser_w=1000\ninspect_w=10\ntray_h=337.5\n", 620, 260, 337.5f, 1.0f, 0, 0, 0, false, false},
        {"browser_w=abc\nui_scale=abc\n", 340, 360, 240, 1.0f, 0, 0, 0, false, false},
        {"ui_scale=1.25\nui_scale=9\n", 340, 360, 240, 2.0f, 0, 0, 0, false, false},
        {"ui_scale=nan\ntray_h=inf\n", 340, 360, 240, 1.0f, 0, 0, 0, false, false},
        {"tray_tab=2.9\naccent=99\n", 340, 360, 240, 1.0f, 2, 5, 0, false, false},
        {"tray_tab=x\naccent=-4\n", 340, 360, 240, 1.0f, 0, 0, 0, false, false},
        {"category=2\n", 340, 360, 240, 1.0f, 0, 0, 0, false, false},
        {"category=6\n", 340, 360, 240, 1.0f, 0, 0, 6, false, false},
        {"category=4.7\n", 340, 360, 240, 1.0f, 0, 0, 4, false, false},
        {"category=1e300\n", 340, 360, 240, 1.0f, 0, 0, 0, false, false},
        // Only "1" is true; keys and values are not trimmed.
        {"tray_open=true\nsetup_done=1\n", 340, 360, 240, 1.0f, 0, 0, 0, false, true},
        {"tray_open=1\nsetup_done= 1\n", 340, 360, 240, 1.0f, 0, 0, 0, true, false},
        {" tray_open=1\nTRAY_H=500\nnoequals\n=\n", 340, 360, 240, 1.0f, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Settings s;
        apply_settings_text(s, c.text);
        EXPECT_EQ(s.layout.browser_w, c.browser_w);
        EXPECT_EQ(s.layout.inspect_w, c.inspect_w);
        EXPECT_EQ(s.layout.tray_h, c.tray_h);
        EXPECT_EQ(s.layout.ui_scale, c.ui_scale);
        EXPECT_EQ(s.layout.tray_tab, c.tray_tab);
        EXPECT_EQ(s.layout.accent, c.accent);
        EXPECT_EQ(s.category, c.category);
        EXPECT_EQ(s.layout.tray_open, c.tray_open);
        EXPECT_EQ(s.setup_done, c.setup_done);
    }
}

TEST_F(SettingsTest, TextValuesKeepEverythingAfterTheFirstEquals) {
    Settings s;
    // game_folder sets both stored_root and library_root. An empty value is taken as given, and
    // the unknown key is ignored.
    apply_settings_text(s, "game_folder=/g/a=b \nsource=\ndata=/d\nunknown=1\n");
    EXPECT_EQ(s.stored_root, "/g/a=b ");
    EXPECT_EQ(s.library_root, "/g/a=b ");
    EXPECT_EQ(s.source, "");
    EXPECT_EQ(s.data, "/d");
}

TEST_F(SettingsTest, WrittenFormRoundTrips) {
    Settings s;
    s.library_root = "/games/CrossFire";
    s.setup_done = true;
    s.source = "/src";
    s.data = "/copy";
    s.recent = {"/a.kst", "maps/b.dat"};
    s.layout.browser_w = 337.5f;
    s.layout.ui_scale = 1.25f;
    s.layout.tray_tab = 3;
    s.layout.stage_only = true;  // not stored
    s.category = 6;
    s.export_lighting = 2;
    s.export_texel_scale = 0.5f;
    s.overview_size = 4096;
    s.overview_style = 1;
    s.overview_floors = true;
    s.overview_layers = 5;
    s.eye_height = 120.5f;
    // Lines come in a fixed order. recent is repeated once per entry, export_lighting and
    // overview_style are written as names, and crouch_height shows its default of 70.
    const std::string expected =
        "game_folder=/games/CrossFire\nsetup_done=1\nsource=/src\ndata=/copy\n"
        "recent=/a.kst\nrecent=maps/b.dat\nbrowser_open=1\ninspect_open=1\ntray_open=0\n"
        "browser_w=337.5\ninspect_w=360\ntray_h=240\ntray_tab=3\naccent=0\nui_scale=1.25\n"
        "category=6\nexport_lighting=baked\nexport_texel_scale=0.5\n"
        "overview_size=4096\noverview_style=plan\noverview_floors=1\noverview_layers=5\n"
        "eye_height=120.5\ncrouch_height=70\n";
    EXPECT_EQ(settings_text(s), expected);
    Settings back;
    apply_settings_text(back, expected);
    // Brings s to what reading the text back yields: stage_only is not written, and stored_root
    // comes from game_folder.
    s.layout.stage_only = false;
    s.stored_root = s.library_root;
    EXPECT_EQ(settings_text(back), expected);
    EXPECT_TRUE(back.layout == s.layout);
    EXPECT_EQ(back.recent, s.recent);
    EXPECT_EQ(back.export_lighting, 2);
    EXPECT_EQ(back.overview_size, 4096);
    EXPECT_EQ(back.overview_style, 1);
    EXPECT_TRUE(back.overview_floors);
    EXPECT_EQ(back.overview_layers, 5);
    // Out-of-range values are clamped on reading.
    EXPECT_EQ(back.eye_height, 120.5f);
    // overview_size 99999 becomes 16384, layers -3 becomes 0, an unknown style becomes 0,
    // eye_height 0 becomes 1 and crouch_height 5000 becomes 1000.
    apply_settings_text(back, "overview_size=99999\noverview_layers=-3\noverview_style=fancy\n"
                              "eye_height=0\ncrouch_height=5000\n");
    EXPECT_EQ(back.eye_height, 1.0f);
    EXPECT_EQ(back.crouch_height, 1000.0f);
    EXPECT_EQ(back.overview_size, 16384);
    EXPECT_EQ(back.overview_layers, 0);
    EXPECT_EQ(back.overview_style, 0);
}

TEST_F(SettingsTest, ExportLightingReadsOnlyItsNames) {
    const struct {
        const char* text;
        int lighting;
        float scale;
    } cases[] = {
        {"export_lighting=uv2\n", 1, 1.0f},
        {"export_lighting=baked\nexport_texel_scale=0.25\n", 2, 0.25f},
        {"export_lighting=Baked\n", 0, 1.0f},
        {"export_lighting=2\nexport_texel_scale=100\n", 0, 4.0f},
        {"export_texel_scale=abc\n", 1, 1.0f},  // no lighting line: the value stays
    };
    for (const auto& c : cases) {
        Settings s;
        s.export_lighting = 1;
        apply_settings_text(s, c.text);
        EXPECT_EQ(s.export_lighting, c.lighting) << c.text;
        EXPECT_FLOAT_EQ(s.export_texel_scale, c.scale) << c.text;
    }
}

TEST_F(SettingsTest, RootFromCommandLineIsNotWrittenBack) {
    Settings s;
    apply_settings_text(s, "game_folder=/remembered\n");
    s.library_root = "/one-off";
    s.root_from_command_line = true;
    // The first 25 characters cover "game_folder=/remembered\n" (24) plus the "s" of the next key.
    // So the remembered folder is written instead of the one-off root.
    EXPECT_EQ(settings_text(s).substr(0, 25), "game_folder=/remembered\ns");
    s.root_from_command_line = false;
    EXPECT_EQ(settings_text(s).substr(0, 21), "game_folder=/one-off\n");
}

TEST_F(SettingsTest, RecentListKeepsTenOnLoadAndEightAfterAdding) {
    TempDir dir;
    std::string text;
    // Eleven entries plus an empty one: only the first ten, /r0 to /r9, are kept on load.
    for (int i = 0; i < 11; ++i) text += "recent=/r" + std::to_string(i) + "\n";
    text += "recent=\n";
    Settings s;
    apply_settings_text(s, text);
    ASSERT_EQ(s.recent.size(), 10u);
    EXPECT_EQ(s.recent.front(), "/r0");
    EXPECT_EQ(s.recent.back(), "/r9");

    // add_recent writes Kestrome/settings.ini under LOCALAPPDATA, so pointing that at the
    // temporary folder keeps the write there.
    test_process::set_env("LOCALAPPDATA", dir.path.string());
    add_recent(s, "/r5");  // moves an existing entry to the front
    // The moved entry goes first, and the list is then cut to eight, dropping /r8 and /r9.
    EXPECT_EQ(s.recent, (std::vector<std::string>{"/r5", "/r0", "/r1", "/r2", "/r3", "/r4", "/r6",
                                                  "/r7"}));
    // add_recent writes the file.
    Settings reread;
    load_settings_file(reread, (dir.path / "Kestrome" / "settings.ini").string());
    EXPECT_EQ(reread.recent, s.recent);
    test_process::unset_env("LOCALAPPDATA");
}

TEST_F(SettingsTest, SavingReplacesTheFileAndBatchRunsNeverWrite) {
    TempDir dir;
    fs::path file = dir.path / "settings.ini";
    Settings s;
    s.library_root = "/x";

    set_batch_run(true);
    EXPECT_FALSE(save_settings_file(s, file.string()));
    EXPECT_FALSE(fs::exists(file));
    test_process::set_env("LOCALAPPDATA", dir.path.string());
    add_recent(s, "/a.kst");
    EXPECT_FALSE(fs::exists(dir.path / "Kestrome" / "settings.ini"));
    test_process::unset_env("LOCALAPPDATA");

    set_batch_run(false);
    { std::ofstream(file) << "game_folder=/old\nrecent=/z\n"; }
    ASSERT_TRUE(save_settings_file(s, file.string()));
    EXPECT_EQ(read_file(file).substr(0, 15), "game_folder=/x\n");
    // Only the settings file is left: no temporary file beside it.
    size_t entries = 0;
    // Only regular files are counted, so the Kestrome folder that add_recent may not have made
    // does not matter; one file means just settings.ini.
    for (const auto& e : fs::directory_iterator(dir.path)) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1u);

    // A folder that does not exist cannot be written; nothing is left behind.
    EXPECT_FALSE(save_settings_file(s, (dir.path / "missing" / "settings.ini").string()));
}

TEST_F(SettingsTest, MissingFileLeavesDefaultsAndResetLayoutRestoresThem) {
    Settings s;
    load_settings_file(s, "/nonexistent/settings.ini");
    EXPECT_TRUE(s.layout == LayoutSettings{});
    apply_settings_text(s, "tray_open=1\nbrowser_w=500\naccent=3\n");
    s.layout.inspect_tab = 2;
    s.category = 4;
    // reset_layout must undo changes made both through the text and directly on the fields,
    // inspect_tab included.
    reset_layout(s);
    EXPECT_TRUE(s.layout == LayoutSettings{});
}
