// The long session of soak_cycles.h on the GL device of a window (SDL's
// offscreen driver on Mesa; no display needed): the real backend's buffers,
// textures and targets, counted exactly from the third cycle on, and the
// open files and threads (the GL driver's own threads included) with them.
// Skips when no GL device can be had.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "demo_folder_env.h"
#include "platform/gpu.h"
#include "platform/window.h"
#include "soak_cycles.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-soak-gl", g_dir));

}  // namespace

TEST(SoakGl, FiftyCyclesOnTheWindowsDeviceKeepEveryCountSteady) {
#ifndef _WIN32
    test_process::set_env("SDL_VIDEODRIVER", "offscreen");
    test_process::unset_env("DISPLAY");
    test_process::unset_env("WAYLAND_DISPLAY");
#endif
    WindowRequest request;
    request.show = WindowShow::minimised;
    request.batch = true;
    std::string why;
    if (!window_create(request, why)) GTEST_SKIP() << "no window: " << why;
    if (!gpu_init_window(window_gpu_surface())) {
        window_destroy();
        GTEST_SKIP() << "the GPU could not start on the window";
    }
    EXPECT_NE(gpu_backend(), GpuBackendKind::null);
    soak::run_cycles(g_dir / "demo", g_dir, 50);
    gpu_shutdown();
    window_destroy();
}
