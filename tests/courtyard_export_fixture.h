// The fixture the export run tests share: the demo game written once per
// test program, its library loaded, and the courtyard map opened on the null
// device for each test; the export services over them; the real binary run
// in batch mode on the same game; and the last logged message of a level.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "demo_folder_env.h"
#include "edit/edit_document.h"
#include "export/export_map.h"
#include "library/asset_library.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "scene/texture_loading.h"
#include "scene/texture_stream.h"
#include "test_export_support.h"
#include "test_process.h"

namespace export_test {

// The last log entry's text at `level`, or empty.
inline std::string last_logged(int level) {
    for (size_t i = log_count(); i-- > 0;)
        if (log_entry(i).level == level) return log_entry(i).text;
    return {};
}

class CourtyardExport : public DemoLibrarySuite {
protected:
    OpenMap map;
    EditState edit;
    std::string world_path;  // the courtyard's path in the library

    void SetUp() override {
        ASSERT_TRUE(library && library->loaded);
        gpu_init_null();
        const AssetRef* world = find(*library, "worlds/td_courtyard.dat");
        ASSERT_NE(world, nullptr);
        world_path = world->path;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read(*world, bytes));
        ASSERT_TRUE(open_map(map, bytes.data(), bytes.size(), world->path));
    }
    void TearDown() override {
        close_open_map(map);
        gpu_shutdown();
    }

    ExportServices services() {
        ExportServices s;
        s.load_texture = [this](const std::string& name, Image& out) {
            return load_named_texture(*library, edit.document.assets, name, out);
        };
        s.stream_textures = [this](double budget) { return stream_textures(map.scene, *library, budget); };
        return s;
    }

    struct Run {
        int code = -1;
        std::string output;
    };
    // The real binary, headless, with a private data folder and home in `home`.
    static Run run_kestrome(const std::vector<std::string>& args, const std::string& home) {
        test_process::ProgramOptions o = test_process::batch_run_options(home);
        o.out = o.err = std::filesystem::path(home) / "run.txt";
        std::vector<std::string> all = {KESTROME_EXE, "--root", dir->file("game")};
        all.insert(all.end(), args.begin(), args.end());
        int code = test_process::run_program(all, o);
        return {code, test_process::read_text(o.out)};
    }
};

}  // namespace export_test
