// A user's first start on a full-size generated installation
// (make_demo_game --full, scale KESTROME_FULL_SCALE, default 0.1; or an
// already written folder named by KESTROME_FULL_DIR), each figure against a
// baseline measured in the same run:
//   BM_FirstStartFrames   the program's own first start (library, prop
//                         library, thumbnails of the Textures browser's first
//                         page) with real interface frames drawn on this
//                         thread: `worst_frame_ms` (the longest CPU time of
//                         one frame), `listed_ms`, `props_ms`, `rss_MiB`;
//                         baseline `empty_frame_ms`, an empty GUI frame.
//   BM_IndexVsBlocks      the cold index (no cache) against reading every
//                         archive's directory bytes: `index_vs_blocks`.
//   BM_PropsVsRead        the prop library from every map against reading
//                         every map's bytes: `props_vs_read`, with the
//                         program's worker count, one worker and two.
//   BM_OpenVsMemcpy       opening the largest map (read, build, group)
//                         against a memcpy of its world bytes:
//                         `open_vs_memcpy`, `peak_vs_file_plus_vertices`,
//                         `rss_MiB` after the open.
//   BM_CachedStart        a second start listed from the index cache:
//                         `cached_start_ms`, against reading the cache file.
//   BM_LibraryMemory      `bytes_per_entry` of the installed library.
//   BM_SearchKeystroke    one keystroke of a browser search over every entry,
//                         against one pass over the entries' paths.
//   BM_LongSession        the largest maps opened one after another 20
//                         times: resident memory after the second and the
//                         last open.
// Wall times are used where the work runs on several threads; the machine
// is shared, so only the ratios mean anything across runs.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/browse_flows.h"
#include "bench_gui.h"
#include "catalog/browse.h"
#include "catalog/prop_library.h"
#include "library/index_cache.h"
#include "library/loader.h"
#include "library/rez.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "scene/thumbnails.h"
#include "ui/shell.h"
#include "ui/theme.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

using Wall = std::chrono::steady_clock;
double since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }
double thread_cpu() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Resident and peak resident memory of this process (MiB), from /proc.
double status_mib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}
double rss_mib() { return status_mib("VmRSS:"); }
double peak_mib() { return status_mib("VmHWM:"); }
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Install {
    fs::path root, data;
    bool owned = false;
    std::vector<std::string> archives;

    Install() {
        const char* dir = std::getenv("KESTROME_FULL_DIR");
        const fs::path base = fs::temp_directory_path() / ("kst_bench_full_" + std::to_string(::getpid()));
        data = base / "data";
        fs::create_directories(data);
        if (dir && *dir) {
            root = dir;
        } else {
            root = base / "game";
            owned = true;
            const char* scale = std::getenv("KESTROME_FULL_SCALE");
            const std::string generator = (fs::path(KESTROME_EXE).parent_path() / "make_demo_game").string();
            std::vector<std::string> args = {generator, "--full", root.string(), "--scale",
                                             scale && *scale ? scale : "0.1"};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            int status = 1;
            Wall::time_point t = Wall::now();
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
            std::fprintf(stderr, "generated %s in %.1f s\n", root.string().c_str(), since(t));
            if (status != 0) std::fprintf(stderr, "make_demo_game failed\n");
        }
        for (const auto& e : fs::directory_iterator(root)) {
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext == ".rez") archives.push_back(e.path().string());
        }
        std::sort(archives.begin(), archives.end());
    }
    ~Install() {
        std::error_code ec;
        fs::remove_all(data.parent_path(), ec);
    }
};

Install& install() {
    static Install in;
    return in;
}

// The library as the program installs it, without a cache.
AssetLibrary& library() {
    static AssetLibrary* lib = [] {
        auto* l = new AssetLibrary;
        LibraryLoader loader{LoaderConfig{}};
        start(loader, install().root.string());
        while (!poll(loader, *l)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return l;
    }();
    return *lib;
}

const AssetRef* largest_map(const AssetLibrary& lib, size_t rank = 0) {
    std::vector<const AssetRef*> maps;
    for (const AssetRef& e : lib.entries)
        if (e.category == kCategoryMaps) maps.push_back(&e);
    std::sort(maps.begin(), maps.end(), [](const AssetRef* a, const AssetRef* b) { return a->size > b->size; });
    return rank < maps.size() ? maps[rank] : nullptr;
}

// [SECTION] The first start with interface frames ------------------------------------

void BM_FirstStartFrames(benchmark::State& state) {
    Install& in = install();
    for (auto _ : state) {
        create_bench_gui();
        load_fonts();
        gpu_init_null();
        setenv("LOCALAPPDATA", (in.data / "local").string().c_str(), 1);

        // Baseline: an empty GUI frame.
        double empty = 0;
        for (int i = 0; i < 50; ++i) {
            double c = thread_cpu();
            ImGui::NewFrame();
            ImGui::Render();
            settle_bench_gui_textures();
            empty += thread_cpu() - c;
        }

        auto app = std::make_unique<App>();
        CommandLineOptions o;
        o.root = in.root.string();
        app_init(*app, o);
        choose_root(*app);
        app_begin(*app);
        app->browser_category = kCategoryTextures;
        const Wall::time_point start = Wall::now();
        double listed = 0, props = 0, worst = 0, worst_wall = 0, total_cpu = 0;
        int frames = 0;
        for (;;) {
            const Wall::time_point fw = Wall::now();
            const double c = thread_cpu();
            app_frame_hooks(*app);
            ImGui::NewFrame();
            draw_shell(*app, 1.0f);
            process_thumbnails(app->thumbnails, app_model_sources(*app), kThumbnailBudgetMs);
            ImGui::Render();
            settle_bench_gui_textures();
            const double cpu = thread_cpu() - c, wall = since(fw);
            if (frames > 2) worst = std::max(worst, cpu), worst_wall = std::max(worst_wall, wall);  // fonts baked
            total_cpu += cpu;
            ++frames;
            if (listed == 0 && app->library == LibraryState::loaded) listed = since(start);
            if (props == 0 && app->props.ready) props = since(start);
            if (listed > 0 && props > 0 && !thumbnails_pending(app->thumbnails)) break;
            if (app->library == LibraryState::failed || since(start) > 1200) {
                state.SkipWithError("the first start did not finish");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, 16 - int(wall * 1000))));
        }
        state.counters["worst_frame_ms"] = worst * 1000;
        state.counters["worst_frame_wall_ms"] = worst_wall * 1000;
        state.counters["mean_frame_ms"] = total_cpu / frames * 1000;
        state.counters["empty_frame_ms"] = empty / 50 * 1000;
        state.counters["frames"] = frames;
        state.counters["listed_ms"] = listed * 1000;
        state.counters["props_ms"] = props * 1000;
        state.counters["entries"] = double(app->assets.entries.size());
        state.counters["rss_MiB"] = rss_mib();
        stop_prop_library(app->props);
        clear_thumbnails(app->thumbnails);
        app.reset();
        ImGui::DestroyContext();
    }
}
BENCHMARK(BM_FirstStartFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// [SECTION] Index, prop library, map open ---------------------------------------------

// The bytes of an archive that hold no file data and no header: its
// directory blocks (the archives written here keep nothing else), as
// ranges of adjacent blocks.
std::vector<std::pair<uint64_t, uint64_t>> directory_ranges(const std::string& archive) {
    std::vector<lodesdk::RezIndexEntry> list;
    lodesdk::rez_index(archive, {}, list);
    std::vector<std::pair<uint64_t, uint64_t>> data;
    for (const auto& e : list) data.push_back({e.offset, uint64_t(e.offset) + e.size});
    std::sort(data.begin(), data.end());
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    uint64_t at = 256;
    const uint64_t end = fs::file_size(archive);
    for (const auto& [b, e] : data) {
        if (b > at) gaps.push_back({at, b - at});
        at = std::max(at, e);
    }
    if (end > at) gaps.push_back({at, end - at});
    return gaps;
}

void BM_IndexVsBlocks(benchmark::State& state) {
    Install& in = install();
    std::vector<std::pair<std::string, std::vector<std::pair<uint64_t, uint64_t>>>> blocks;
    uint64_t block_bytes = 0;
    for (const std::string& a : in.archives) {
        blocks.push_back({a, directory_ranges(a)});
        for (const auto& r : blocks.back().second) block_bytes += r.second;
    }
    double subject = 0, baseline = 0;
    size_t entries = 0;
    std::vector<uint8_t> buf;
    for (auto _ : state) {
        Wall::time_point t = Wall::now();
        for (const auto& [archive, ranges] : blocks) {
            std::FILE* f = std::fopen(archive.c_str(), "rb");
            for (const auto& [pos, size] : ranges) {
                fseeko(f, off_t(pos), SEEK_SET);
                buf.resize(size);
                benchmark::DoNotOptimize(std::fread(buf.data(), 1, size, f));
            }
            std::fclose(f);
        }
        baseline += since(t);
        t = Wall::now();
        AssetLibrary lib;
        LibraryLoader loader{LoaderConfig{}};
        start(loader, in.root.string());
        while (!poll(loader, lib)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        subject += since(t);
        entries = lib.entries.size();
    }
    state.counters["entries"] = double(entries);
    state.counters["archives"] = double(in.archives.size());
    state.counters["block_MiB"] = double(block_bytes) / (1 << 20);
    state.counters["index_ms"] = subject / double(state.iterations()) * 1000;
    state.counters["blocks_ms"] = baseline / double(state.iterations()) * 1000;
    state.counters["index_vs_blocks"] = subject / baseline;
}
BENCHMARK(BM_IndexVsBlocks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The argument is the number of workers (0: as the program chooses). Each
// iteration reads the maps' bytes just before the build, so that subject and
// baseline meet about the same load.
void BM_PropsVsRead(benchmark::State& state) {
    AssetLibrary& lib = library();
    double subject = 0, baseline = 0;
    size_t maps = 0, entries = 0;
    for (auto _ : state) {
        Wall::time_point t = Wall::now();
        maps = 0;
        for (const AssetRef& e : lib.entries) {
            if (e.category != kCategoryMaps) continue;
            std::vector<uint8_t> bytes;
            read(e, bytes);
            benchmark::DoNotOptimize(bytes.data());
            ++maps;
        }
        baseline += since(t);
        PropLibrary props;
        props.worker_override = int(state.range(0));
        t = Wall::now();
        start_prop_library(props, lib, "");  // no cache: every map is read and built
        while (!poll_prop_library(props, lib)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        subject += since(t);
        entries = props.entries.size();
    }
    state.counters["maps"] = double(maps);
    state.counters["prop_entries"] = double(entries);
    state.counters["workers"] =
        state.range(0) > 0 ? double(state.range(0)) : prop_worker_count(std::thread::hardware_concurrency());
    state.counters["props_ms"] = subject / double(state.iterations()) * 1000;
    state.counters["read_ms"] = baseline / double(state.iterations()) * 1000;
    state.counters["props_vs_read"] = subject / baseline;
}
BENCHMARK(BM_PropsVsRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpenVsMemcpy(benchmark::State& state) {
    AssetLibrary& lib = library();
    const AssetRef* big = largest_map(lib);
    if (!big) {
        state.SkipWithError("no map");
        return;
    }
    gpu_init_null();
    std::vector<uint8_t> world;
    read(*big, world);
    std::vector<uint8_t> copy(world.size());
    double subject = 0, baseline = 0, peak_ratio = 0, triangles = 0;
    for (auto _ : state) {
        Wall::time_point t = Wall::now();
        std::memcpy(copy.data(), world.data(), world.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        baseline += since(t);

        malloc_trim(0);
        const double before = rss_mib();
        reset_peak();
        t = Wall::now();
        OpenMap map;
        {
            std::vector<uint8_t> bytes;
            read(*big, bytes);
            // As the program opens a map: the bytes handed over, freed once parsed.
            if (!open_map(map, std::move(bytes), big->path)) state.SkipWithError("the map did not open");
        }
        subject += since(t);
        const double vertices_mib = double(map.scene.vertices.size() * sizeof(map.scene.vertices[0])) / (1 << 20);
        peak_ratio = (peak_mib() - before) / (double(world.size()) / (1 << 20) + vertices_mib);
        state.counters["rss_after_open_MiB"] = rss_mib();
        triangles = double(map.scene.vertices.size()) / 3;
        close_open_map(map);
    }
    state.counters["world_MiB"] = double(world.size()) / (1 << 20);
    state.counters["scene_vertices_div3"] = triangles;
    state.counters["open_ms"] = subject / double(state.iterations()) * 1000;
    state.counters["memcpy_ms"] = baseline / double(state.iterations()) * 1000;
    state.counters["open_vs_memcpy"] = subject / baseline;
    state.counters["peak_vs_file_plus_vertices"] = peak_ratio;
}
BENCHMARK(BM_OpenVsMemcpy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// [SECTION] The second start, memory, search ------------------------------------------

void BM_CachedStart(benchmark::State& state) {
    Install& in = install();
    const std::string cache = (in.data / "index").string();
    fs::create_directories(cache);
    {
        AssetLibrary lib;
        LibraryLoader loader{LoaderConfig{cache}};
        start(loader, in.root.string());
        while (!poll(loader, lib)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string cache_file;
    for (const auto& e : fs::directory_iterator(cache)) cache_file = e.path().string();
    double subject = 0, baseline = 0;
    for (auto _ : state) {
        Wall::time_point t = Wall::now();
        {
            std::ifstream f(cache_file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            benchmark::DoNotOptimize(bytes.data());
        }
        baseline += since(t);
        AssetLibrary lib;
        t = Wall::now();
        LibraryLoader loader{LoaderConfig{cache}};
        start(loader, in.root.string());
        while (!poll(loader, lib)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        subject += since(t);
    }
    state.counters["cache_MiB"] = cache_file.empty() ? 0 : double(fs::file_size(cache_file)) / (1 << 20);
    state.counters["cached_start_ms"] = subject / double(state.iterations()) * 1000;
    state.counters["read_cache_ms"] = baseline / double(state.iterations()) * 1000;
    state.counters["start_vs_read"] = subject / baseline;
}
BENCHMARK(BM_CachedStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Measured as the index cache installs a library: the entries made on this
// thread (malloc's counters see this thread's arena), then the lookups.
void BM_LibraryMemory(benchmark::State& state) {
    const AssetLibrary& lib = library();
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        {
            AssetLibrary copy;
            copy.root = lib.root;
            copy.entries.reserve(lib.entries.size());
            PathArena paths;  // the paths written anew, into shared blocks as the cache restores them
            for (const AssetRef& e : lib.entries) {
                AssetRef r;
                r.path = paths.add(e.path);
                r.ext = e.ext;
                r.source = e.source;  // shared per archive, as the cache restores it
                r.offset = e.offset, r.size = e.size, r.loose = e.loose;
                copy.entries.push_back(std::move(r));
            }
            copy.tables = lib.tables;
            rebuild_indexes(copy);
            const size_t after = mallinfo2().uordblks;
            state.counters["entries"] = double(copy.entries.size());
            state.counters["library_MiB"] = double(after - before) / (1 << 20);
            state.counters["bytes_per_entry"] = double(after - before) / double(copy.entries.size());
        }
    }
}
BENCHMARK(BM_LibraryMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SearchKeystroke(benchmark::State& state) {
    AssetLibrary& lib = library();
    CatalogSearchCache cache;
    catalog_search(lib, kCategoryTextures, "", cache);  // the category's search text, made once
    const char* words[] = {"D", "DE", "DES", "DESE", "DESER", "DESERT", "DESERT_", "DESERT_W"};
    double subject = 0, baseline = 0;
    size_t matches = 0, n = 0;
    for (auto _ : state) {
        for (const char* w : words) {
            Wall::time_point t = Wall::now();
            size_t hits = 0;
            for (const AssetRef& e : lib.entries)
                if (e.path.find(w) != std::string::npos) ++hits;
            benchmark::DoNotOptimize(hits);
            baseline += since(t);
            t = Wall::now();
            matches = catalog_search(lib, kCategoryTextures, w, cache).size();
            subject += since(t);
            ++n;
        }
    }
    state.counters["entries"] = double(lib.entries.size());
    state.counters["matches"] = double(matches);
    state.counters["keystroke_ms"] = subject / double(n) * 1000;
    state.counters["path_scan_ms"] = baseline / double(n) * 1000;
    state.counters["ratio"] = subject / baseline;
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// [SECTION] A long session ------------------------------------------------------------

void BM_LongSession(benchmark::State& state) {
    AssetLibrary& lib = library();
    gpu_init_null();
    std::vector<const AssetRef*> maps;
    for (size_t r = 0; r < 3; ++r)
        if (const AssetRef* m = largest_map(lib, r)) maps.push_back(m);
    for (auto _ : state) {
        OpenMap map;
        double after_second = 0, after_last = 0;
        for (int i = 0; i < 20; ++i) {
            std::vector<uint8_t> bytes;
            read(*maps[size_t(i) % maps.size()], bytes);
            open_map(map, std::move(bytes), maps[size_t(i) % maps.size()]->path);
            malloc_trim(0);
            if (i == 1) after_second = rss_mib();
            if (i == 19) after_last = rss_mib();
        }
        close_open_map(map);
        state.counters["rss_after_second_MiB"] = after_second;
        state.counters["rss_after_20_MiB"] = after_last;
        state.counters["growth_MiB"] = after_last - after_second;
    }
}
BENCHMARK(BM_LongSession)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    install();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
