// The browser's hot paths, each against a baseline measured in the same run:
//   - BM_CatalogKeystroke / BM_CatalogCachedFrame: the catalog search over a
//     generated 100,000-entry library on the first keystroke (cache miss) and
//     on an unchanged frame (cache hit), against BM_CatalogPlainScan, a plain
//     std::string::find over the same paths upper-cased in advance. Reports
//     `ratio` (keystroke / plain scan) and `frame_share` (keystroke time over
//     one 60 Hz frame; it must stay below 1) and `first_ms`, the first
//     keystroke after the category opens (it also gathers the texts).
//   - BM_PropFilter: prop_filter over 20,000 generated entries with a
//     three-word search, against BM_PropPlainScan, a plain substring test of
//     the same words over the same search keys. Reports `ratio`.
//   - BM_TextureThumbnails: texture thumbnails made frame after frame within
//     the 6 ms budget (null GPU backend), against BM_DecodeOnly, reading and
//     decoding the same DTX files alone. Reports textures per second for
//     both (their ratio is the thumbnail overhead: shrinking and uploading).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "catalog/browse.h"
#include "catalog/prop_library.h"
#include "fixtures/dtx_writer.h"
#include "formats/ascii.h"
#include "scene/texture_loading.h"
#include "scene/thumbnails.h"
#include "../tests/test_props_support.h"

namespace {

using Clock = std::chrono::steady_clock;
// Wall time in seconds from t to now on the steady clock; the ratio benchmarks add these up per
// step instead of using the framework's one time per iteration.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---------------------------------------------------------------------------
// Catalog search
// ---------------------------------------------------------------------------
const char* const kWords[] = {"wall", "floor", "brick", "metal", "wood",  "crate", "door",  "glass",
                              "sand", "rock",  "pipe",  "light", "sign",  "fence", "grass", "roof"};

// Builds the 100,000-path library once, on the first call, and returns the same object to every
// catalog benchmark, so no benchmark pays for the build inside its loop.
AssetLibrary& big_library() {
    static std::unique_ptr<AssetLibrary> lib;
    if (lib) return *lib;
    lib = std::make_unique<AssetLibrary>();
    lib->entries.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        AssetRef e;
        char path[160];
        // Every 50th index becomes a world file, 2,000 in all; e.g. i = 50 picks kWords[2] and
        // kWords[3], giving "Worlds/TD_brick_metal_50.dat".
        if (i % 50 == 0) {
            std::snprintf(path, sizeof path, "Worlds/TD_%s_%s_%d.dat", kWords[i % 16], kWords[(i / 16) % 16], i);
            e.ext = "DAT";
        } else {
            // The other 98,000 are textures whose words come from i, i/7, i/3 and i/11; e.g. i = 1
            // gives "MapTex/floor/wall/wall_wall_00001.dtx".
            std::snprintf(path, sizeof path, "MapTex/%s/%s/%s_%s_%05d.dtx", kWords[i % 16], kWords[(i / 7) % 16],
                          kWords[(i / 3) % 16], kWords[(i / 11) % 16], i);
            e.ext = "DTX";
        }
        e.path = path;
        e.source = std::string("/game/Textures.rez");
        // Entries that classify rejects are dropped, so the library can hold fewer than 100,000;
        // the "entries" counter reports the real count.
        if (!classify(e)) continue;
        lib->entries.push_back(e);
    }
    // Called once, after every entry has been pushed, before any benchmark searches.
    rebuild_indexes(*lib);
    return *lib;
}

// Stand-in keystrokes: the search grows one letter per keystroke.
const char* const kTyped[] = {"b", "br", "bri", "bric", "brick", "brick_", "brick_w", "brick_wo"};

// One cache lives across all iterations, so each iteration is the next keystroke of a search that
// grows letter by letter.
void BM_CatalogKeystroke(benchmark::State& state) {
    AssetLibrary& lib = big_library();
    CatalogSearchCache cache;
    size_t k = 0, found = 0;
    for (auto _ : state) {
        // k cycles through the eight prefixes: iterations 0 to 7 search "b" to "brick_wo", then
        // iteration 8 starts again at "b".
        const std::vector<int>& m = catalog_search(lib, kCategoryTextures, kTyped[k++ % 8], cache);
        found += m.size();
        benchmark::DoNotOptimize(m.data());
    }
    state.counters["entries"] = double(lib.entries.size());
    // Matches per keystroke on average: the sum over all iterations divided by their count.
    state.counters["matches"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_CatalogKeystroke)->Unit(benchmark::kMillisecond);

// The first keystroke after the category opens: the texts are gathered too.
void BM_CatalogFirstKeystroke(benchmark::State& state) {
    AssetLibrary& lib = big_library();
    for (auto _ : state) {
        // A new cache in every iteration, so nothing carries over from the previous search.
        CatalogSearchCache cache;
        benchmark::DoNotOptimize(catalog_search(lib, kCategoryTextures, "brick", cache).data());
    }
}
BENCHMARK(BM_CatalogFirstKeystroke)->Unit(benchmark::kMillisecond);

void BM_CatalogCachedFrame(benchmark::State& state) {
    AssetLibrary& lib = big_library();
    CatalogSearchCache cache;
    // Primes the cache outside the timing, so every timed call repeats an unchanged search.
    catalog_search(lib, kCategoryTextures, "brick", cache);
    for (auto _ : state) benchmark::DoNotOptimize(catalog_search(lib, kCategoryTextures, "brick", cache).data());
}
BENCHMARK(BM_CatalogCachedFrame)->Unit(benchmark::kMicrosecond);

void BM_CatalogPlainScan(benchmark::State& state) {
    AssetLibrary& lib = big_library();
    // Paths are upper-cased and categories copied into a flat vector before the loop, so the timed
    // part is the per-entry test plus upper-casing the short query.
    std::vector<std::string> upper;
    std::vector<int> category;
    for (const AssetRef& e : lib.entries) {
        upper.push_back(ascii::upper(e.path));
        category.push_back(e.category);
    }
    std::vector<int> out;
    size_t k = 0;
    for (auto _ : state) {
        // Same prefix cycle as BM_CatalogKeystroke, so both look for the same eight texts.
        std::string text = ascii::upper(kTyped[k++ % 8]);
        out.clear();
        for (size_t i = 0; i < upper.size(); ++i)
            if (category[i] == kCategoryTextures && upper[i].find(text) != std::string::npos) out.push_back(int(i));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CatalogPlainScan)->Unit(benchmark::kMillisecond);

// Runs the keystroke and the plain scan alternately and reports the ratio
// and the share of a 60 Hz frame.
void BM_CatalogKeystrokeRatio(benchmark::State& state) {
    AssetLibrary& lib = big_library();
    std::vector<std::string> upper;
    // Built in entry order, so upper[i] belongs to lib.entries[i] in the scan below.
    for (const AssetRef& e : lib.entries) upper.push_back(ascii::upper(e.path));
    double search = 0, plain = 0, worst = 0;
    size_t k = 0;
    // The first keystroke after the category opens also gathers what the
    // search looks through; later keystrokes reuse it.
    CatalogSearchCache cache;
    // The cold search runs once with the new cache, outside the loop, and is reported as first_ms
    // instead of being mixed into the per-keystroke mean.
    auto c0 = Clock::now();
    catalog_search(lib, kCategoryTextures, "x", cache);
    double cold = seconds_since(c0);
    for (auto _ : state) {
        auto t0 = Clock::now();
        // k is advanced only when the plain scan reads it, so both halves of an iteration use the
        // same prefix.
        benchmark::DoNotOptimize(catalog_search(lib, kCategoryTextures, kTyped[k % 8], cache).data());
        double s = seconds_since(t0);
        search += s;
        // The slowest keystroke, not the mean, feeds frame_share, since one slow keystroke is
        // enough to miss a frame.
        worst = std::max(worst, s);
        std::string text = ascii::upper(kTyped[k++ % 8]);
        std::vector<int> out;
        t0 = Clock::now();
        for (size_t i = 0; i < upper.size(); ++i)
            if (lib.entries[i].category == kCategoryTextures && upper[i].find(text) != std::string::npos)
                out.push_back(int(i));
        benchmark::DoNotOptimize(out.data());
        plain += seconds_since(t0);
    }
    double n = double(state.iterations());
    state.counters["keystroke_ms"] = search / n * 1000;
    state.counters["plain_ms"] = plain / n * 1000;
    state.counters["worst_ms"] = worst * 1000;
    state.counters["first_ms"] = cold * 1000;
    state.counters["ratio"] = search / plain;
    // Share of one 60 Hz frame (about 16.7 ms): a worst keystroke of 4 ms gives 0.004 / 0.0167,
    // about 0.24.
    state.counters["frame_share"] = worst / (1.0 / 60.0);
}
// Forty iterations go through the eight prefixes five times; UseRealTime makes the reported time
// wall time, like the steady-clock sums inside.
BENCHMARK(BM_CatalogKeystrokeRatio)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// ---------------------------------------------------------------------------
// Prop filter
// ---------------------------------------------------------------------------
PropLibrary& big_props() {
    // Built once on first use, like big_library; ready is set only after all 20,000 entries are
    // in.
    static std::unique_ptr<PropLibrary> props;
    if (props) return *props;
    props = std::make_unique<PropLibrary>();
    // Sixty map names; each entry's maps below are indexes into this list, always below 60.
    for (int m = 0; m < 60; ++m) props->maps.push_back("Worlds/TD_Map" + std::to_string(m) + ".dat");
    props->entries.reserve(20000);
    for (int i = 0; i < 20000; ++i) {
        PropEntry e;
        e.kind = uint8_t(i % 3);
        e.group = uint8_t(i % 13);
        // For i = 0 the name is "wall walls 0", the key "models/props/wall_wall.ltb" and the
        // texture "maptex/wall.dtx".
        e.name = std::string(kWords[i % 16]) + " " + kWords[(i / 5) % 16] + "s " + std::to_string(i);
        e.key = "models/props/" + std::string(kWords[(i / 3) % 16]) + "_" + kWords[(i / 13) % 16] + ".ltb";
        e.texture = "maptex/" + std::string(kWords[(i / 17) % 16]) + ".dtx";
        e.maps = {uint16_t(i % 60), uint16_t((i / 60) % 60)};
        // The lower-cased join of name, key and texture; the plain scans below test their words
        // against this text.
        e.search_key = ascii::lower(e.name + " " + e.key + " " + e.texture);
        props->entries.push_back(std::move(e));
    }
    props->ready = true;
    return *props;
}

void BM_PropFilter(benchmark::State& state) {
    PropLibrary& props = big_props();
    PropFilterInput in;
    in.search = "wood crate pipe";
    size_t found = 0;
    for (auto _ : state) {
        // A new cache in every iteration, so no result carries over between calls; found keeps
        // only the last iteration's count.
        PropFilterCache cache;
        found = prop_filter(props, in, cache).matches.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_PropFilter)->Unit(benchmark::kMicrosecond);

void BM_PropPlainScan(benchmark::State& state) {
    PropLibrary& props = big_props();
    const char* words[3] = {"wood", "crate", "pipe"};
    size_t found = 0;
    for (auto _ : state) {
        std::vector<int> out;
        for (size_t i = 0; i < props.entries.size(); ++i) {
            const std::string& key = props.entries[i].search_key;
            // An entry matches only if all three words occur in its key, in any order, including
            // inside longer words.
            if (key.find(words[0]) != std::string::npos && key.find(words[1]) != std::string::npos &&
                key.find(words[2]) != std::string::npos)
                out.push_back(int(i));
        }
        found = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["matches"] = double(found);
}
BENCHMARK(BM_PropPlainScan)->Unit(benchmark::kMicrosecond);

void BM_PropFilterRatio(benchmark::State& state) {
    PropLibrary& props = big_props();
    PropFilterInput in;
    in.search = "wood crate pipe";
    const char* words[3] = {"wood", "crate", "pipe"};
    double filter = 0, plain = 0;
    for (auto _ : state) {
        // Fresh cache per iteration as in BM_PropFilter; the filter and the plain scan are timed
        // back to back so a change in load hits both.
        PropFilterCache cache;
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(prop_filter(props, in, cache).matches.data());
        filter += seconds_since(t0);
        std::vector<int> out;
        t0 = Clock::now();
        for (size_t i = 0; i < props.entries.size(); ++i) {
            const std::string& key = props.entries[i].search_key;
            if (key.find(words[0]) != std::string::npos && key.find(words[1]) != std::string::npos &&
                key.find(words[2]) != std::string::npos)
                out.push_back(int(i));
        }
        benchmark::DoNotOptimize(out.data());
        plain += seconds_since(t0);
    }
    double n = double(state.iterations());
    state.counters["filter_ms"] = filter / n * 1000;
    state.counters["plain_ms"] = plain / n * 1000;
    // Above 1 means prop_filter took longer in total than the plain scan over the same iterations.
    state.counters["ratio"] = filter / plain;
}
BENCHMARK(BM_PropFilterRatio)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

// ---------------------------------------------------------------------------
// Thumbnails
// ---------------------------------------------------------------------------
struct ThumbnailGame {
    // Declared first, so the folder exists before the constructor body writes into it and fills
    // lib from it.
    props_test::TempFolder folder{"bench_thumbnails"};
    AssetLibrary lib;
    std::vector<std::string> names;
    ThumbnailGame() {
        // 96 pictures of 256 x 256 with seeds 1 to 96, odd indexes as DXT1 and even as DXT5, over
        // eight folders; e.g. i = 9 becomes "textures/set1/tex9.dtx" in DXT1.
        for (int i = 0; i < 96; ++i) {
            Image image = fixtures::make_test_image(256, 256, uint32_t(i + 1));
            fixtures::DtxWriteOptions o;
            o.format = i % 2 ? kDtxDxt1 : kDtxDxt5;
            std::string rel = "textures/set" + std::to_string(i % 8) + "/tex" + std::to_string(i) + ".dtx";
            props_test::write_file(folder.path / rel, fixtures::write_dtx(image, o));
            names.push_back(rel);
        }
        // Built only after every file is on disk.
        lib = props_test::loose_library(folder.path);
    }
};

// Shared by both thumbnail benchmarks, so the files are written once per run.
ThumbnailGame& thumbnail_game() {
    static ThumbnailGame game;
    return game;
}

void BM_TextureThumbnails(benchmark::State& state) {
    ThumbnailGame& game = thumbnail_game();
    // The null backend is started before any thumbnail is made and shut down after the loop.
    gpu_init_null();
    ModelSources sources;
    sources.library = &game.lib;
    double seconds = 0;
    size_t made = 0, frames = 0;
    for (auto _ : state) {
        ThumbnailCache cache;
        // Requests are queued before t0, so only the processing frames are timed.
        for (const std::string& n : game.names) get_thumbnail(cache, kThumbnailTexture, n);
        auto t0 = Clock::now();
        // Each call is one frame with the per-frame budget; frames are counted until nothing is
        // pending.
        do {
            process_thumbnails(cache, sources, kThumbnailBudgetMs);
            ++frames;
        } while (thumbnails_pending(cache));
        seconds += seconds_since(t0);
        made += cache.entries.size();
        // The cache and the null backend's recorded calls are cleared so the next iteration starts
        // from empty.
        clear_thumbnails(cache);
        gpu_null_clear_calls();
    }
    gpu_shutdown();
    state.counters["textures_per_s"] = double(made) / seconds;
    // E.g. 480 textures made in 60 frames over the five iterations give 8 per frame.
    state.counters["per_frame"] = double(made) / double(frames);
}
BENCHMARK(BM_TextureThumbnails)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DecodeOnly(benchmark::State& state) {
    ThumbnailGame& game = thumbnail_game();
    double seconds = 0;
    size_t made = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (const std::string& n : game.names) {
            // A name that find does not resolve, or a failed decode, is not counted, so
            // textures_per_s here counts only decoded textures.
            const AssetRef* a = find(game.lib, n);
            Image image;
            if (a && decode_texture_asset(game.lib, *a, image)) ++made;
            benchmark::DoNotOptimize(image.pixels.data());
        }
        seconds += seconds_since(t0);
    }
    state.counters["textures_per_s"] = double(made) / seconds;
}
// Five iterations each, like BM_TextureThumbnails, over the same 96 files.
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
