// The web page export on a generated map of about 1,000,000 triangles with
// 100 textures of 512 x 512, against the .glb export of the same map in the
// same run:
//   - BM_WebPageExport: export_web_page vs export_map to ".glb". Counters:
//     "x_glb" (time ratio), "page_MB", "glb_MB", "x_size" (page / GLB) and
//     "x_size_no_viewer" ((page - viewer) / GLB; the target is at most 1.4).
//   - BM_WebPageFirstFrame: headless Chromium (SwiftShader) opening that page
//     until its first frame with the map, against the same viewer on the
//     demo-sized empty page; "first_frame_ms", "empty_first_frame_ms" and
//     "x_empty". Skipped where node or chromium is missing.
// Times are wall time, taken back to back in each iteration so that a busy
// neighbour slows both alike.

#include <benchmark/benchmark.h>

#include "bench_export_support.h"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "base/log.h"
#include "edit/json.h"
#include "export/export_map.h"
#include "export/web_export.h"
#include "scene/map_scene.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace bench_export;

const std::filesystem::path& bench_dir() {
    static const BenchDir dir("web-page");
    return dir.path;
}

// The generated map with a map edit of its own (for the page's caption).
struct Bench {
    OpenMap& map;
    ExportServices& services;
    MapEdit document;
};

Bench& bench() {
    static Bench* b = [] {
        BenchMap& m = bench_map(false);
        m.map.display_name = "Grid";
        auto* out = new Bench{m.map, m.services, {}};
        out->document.title = "Grid (edited)";
        return out;
    }();
    return *b;
}

template <typename Fn>
double seconds(Fn&& fn) {
    auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

const std::string& page_path() {
    static const std::string p = (bench_dir() / "map.html").string();
    return p;
}

void BM_WebPageExport(benchmark::State& state) {
    Bench& b = bench();
    if (!built_in_web_viewer().available) {
        state.SkipWithError("this build has no web page viewer");
        return;
    }
    const std::string glb = (bench_dir() / "map.glb").string();
    double mine = 0, base = 0;
    for (auto _ : state) {
        mine += seconds([&] {
            if (!export_web_page(b.map, b.document, b.services, page_path())) state.SkipWithError("export failed");
        });
        base += seconds([&] {
            if (!export_map(b.map, {}, b.services, glb)) state.SkipWithError("export failed");
        });
    }
    const double page_bytes = static_cast<double>(std::filesystem::file_size(page_path()));
    const double glb_bytes = static_cast<double>(std::filesystem::file_size(glb));
    const double viewer_bytes = static_cast<double>(built_in_web_viewer().script.size());
    state.counters["page_MB"] = page_bytes / 1e6;
    state.counters["glb_MB"] = glb_bytes / 1e6;
    state.counters["x_size"] = page_bytes / glb_bytes;
    state.counters["x_size_no_viewer"] = (page_bytes - viewer_bytes) / glb_bytes;
    state.counters["export_s"] = mine / static_cast<double>(state.iterations());
    state.counters["x_glb"] = mine / base;
    clear_log();
}

// The page's first frame in headless Chromium, in milliseconds from the start
// of navigation, read from tools/check_web_page.mjs's report; -1 on failure.
double first_frame_ms(const std::string& page) {
    const std::string report = (bench_dir() / "report.json").string();
    const std::string cmd = "node '" + std::string(KESTROME_SOURCE_DIR) + "/tools/check_web_page.mjs' " +
                            "\"$(command -v chromium)\" '" + page + "' '" + (bench_dir() / "shot.png").string() +
                            "' 1280 720 > '" + report + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return -1;
    std::FILE* f = std::fopen(report.c_str(), "rb");
    if (!f) return -1;
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    JsonValue j;
    if (!parse_json(text, j) || j.member("state").string_or("") != "drawn") return -1;
    return j.member("firstFrameMs").number_or(-1);
}

void BM_WebPageFirstFrame(benchmark::State& state) {
    if (std::system("command -v node > /dev/null && command -v chromium > /dev/null") != 0) {
        state.SkipWithError("node or chromium is missing");
        return;
    }
    Bench& b = bench();
    if (!std::filesystem::exists(page_path()) && !export_web_page(b.map, b.document, b.services, page_path())) {
        state.SkipWithError("export failed");
        return;
    }
    // The baseline: the same viewer on a page whose map is one triangle.
    const std::string small = (bench_dir() / "small.html").string();
    {
        ExportModel one;
        ExportMesh m;
        m.name = "one";
        m.positions = {0, 0, 0, 100, 0, 0, 0, 100, 0};
        m.uvs = {0, 0, 1, 0, 0, 1};
        m.indices = {0, 1, 2};
        one.meshes.push_back(m);
        WebPageContent c;
        c.bounds_max[0] = c.bounds_max[1] = c.bounds_max[2] = 1;
        std::string error;
        write_web_page(build_web_page(glb_file_bytes(build_glb(one, 0.01f)), c, built_in_web_viewer()), small, error);
    }
    double mine = 0, base = 0;
    for (auto _ : state) {
        const double a = first_frame_ms(page_path());
        const double e = first_frame_ms(small);
        if (a < 0 || e < 0) {
            state.SkipWithError("the page did not draw in Chromium");
            return;
        }
        mine += a;
        base += e;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = mine / n;
    state.counters["empty_first_frame_ms"] = base / n;
    state.counters["x_empty"] = mine / base;
}

}  // namespace

BENCHMARK(BM_WebPageExport)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_WebPageFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
