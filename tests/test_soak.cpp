// A long session in process, on the demo game folder with the null gpu
// backend (see soak_cycles.h; test_soak_shot_gui.cpp runs the same on the GL
// device of a window).
#include <gtest/gtest.h>

#include <filesystem>

#include "demo_folder_env.h"
#include "platform/gpu.h"
#include "soak_cycles.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-soak", g_dir));

}  // namespace

TEST(Soak, FiftyCyclesOfEditSaveExportAndSwitchKeepEveryCountSteady) {
    gpu_init_null();
    soak::run_cycles(g_dir / "demo", g_dir, 50);
    gpu_shutdown();
}
