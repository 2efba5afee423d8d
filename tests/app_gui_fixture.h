// The set-up the in-process interface tests share: real GUI frames (TestGui,
// null gpu backend) over an App started on the demo game folder with a map
// open, the way the program starts (app_init, app_start, the per-frame
// hooks), and released the way it shuts down (app_release).
//
// A test file makes its demo folder with DemoFolderEnvironment and derives
// its fixture from AppGuiTest, giving the folder, the GUI's size and
// whether the prop library must be ready before the test starts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "base/log.h"
#include "imgui_test_frame.h"
#include "platform/dialogs.h"
#include "platform/gpu.h"
#include "platform/system.h"
#include "test_process.h"
#include "toolkit/gizmo.h"
#include "ui/theme.h"

struct AppGuiOptions {
    std::filesystem::path demo_dir;  // holds demo/ (DemoFolderEnvironment)
    std::string open = "TD_Courtyard.dat";
    float width = 1600, height = 940;
    bool wait_for_props = false;  // also wait until the prop library is ready
};

struct AppGuiTest : ::testing::Test {
    std::unique_ptr<TestGui> gui;
    std::unique_ptr<App> app_holder;
    App* app = nullptr;

    // Starts the GUI and the app; the test's SetUp calls it first and then
    // checks what it needs with ASSERT_ (a failed start leaves app->map
    // closed).
    void start_app(const AppGuiOptions& o) {
        gpu_init_null();
        gui = std::make_unique<TestGui>(o.width, o.height);
        load_fonts();
        update_theme(1.0f, 0);
        clear_issues();
        clear_log();
        set_batch_run(false);
        gizmo_reset();
        app_holder = std::make_unique<App>();
        app = app_holder.get();
        CommandLineOptions options;
        options.root = (o.demo_dir / "demo").string();
        options.open = o.open;
        app_init(*app, options);
        ASSERT_EQ(app_start(*app), -1);
        auto ready = [&] { return app->map.open && (!o.wait_for_props || app->prop_library_ready); };
        for (int i = 0; i < 2000 && !ready(); ++i) {
            app_update_stage(*app, int(o.width), int(o.height), 1.0f);
            app_frame_hooks(*app);
            if (!ready()) test_process::sleep_ms(5);
        }
        ASSERT_TRUE(app->map.open);
        if (o.wait_for_props) {
            ASSERT_TRUE(app->prop_library_ready);
        }
    }

    void TearDown() override {
        if (app) app_release(*app);
        app_holder.reset();
        app = nullptr;
        gizmo_reset();
        unload_fonts();
        gui.reset();
        gpu_shutdown();
    }
};
