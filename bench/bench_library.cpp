// Library benchmarks, each against a baseline measured in the same run:
//   cold index of 20 archives (100,000 entries) vs plain reads of the same directory blocks;
//   restoring from the index cache vs reading the cache file's bytes;
//   read() of an 8 MiB LZMA entry vs liblzma decoding the same stream into a buffer of the final size;
//   memory held by the installed 100,000-entry library.
// Inputs are generated into a temporary folder and removed at exit.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <malloc.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "fixtures/lzma_writer.h"
#include "fixtures/rez_writer.h"
#include "library/index_cache.h"
#include "library/loader.h"

namespace fs = std::filesystem;
// This thread's CPU time (user + system): steadier than wall time on a shared machine.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

namespace {

// One directory block of an archive: the archive's path and the block's byte offset and length,
// read back from the written bytes.
struct Block { std::string archive; uint32_t pos, size; };

struct Inputs {
    fs::path dir;
    std::vector<std::string> archives;
    std::vector<Block> blocks;  // every directory block, for the plain-read baseline
    std::string cache_file;
    std::string signature = "bench";
    // The entry that read() is timed on, the compressed stream the liblzma baseline decodes, and
    // the unpacked size both must produce.
    AssetRef lzma_entry;
    std::vector<uint8_t> lzma_stream;
    size_t lzma_plain_size = 0;

    Inputs() {
        // The process id in the folder name keeps concurrent runs from sharing or deleting each
        // other's inputs.
        dir = fs::temp_directory_path() / ("kst_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir / "game" / "rez");
        const char* types[] = {"DTX", "LTB", "FXO", "WAV"};
        // 20 archives × 50 folders × 100 one-byte files = 100,000 entries. File names repeat in
        // every folder of an archive, and the four types cycle with f.
        for (int a = 0; a < 20; ++a) {
            fixtures::RezNode root = fixtures::rez_dir("", {});
            for (int d = 0; d < 50; ++d) {
                fixtures::RezNode folder = fixtures::rez_dir("FOLDER" + std::to_string(d), {});
                for (int f = 0; f < 100; ++f) {
                    fixtures::RezNode file = fixtures::rez_file("file_" + std::to_string(a) + "_" + std::to_string(f),
                                                                types[f % 4], std::string(1, 'x'));
                    // Every third file (f = 0, 3, 6, ...) has hex set, so both settings appear
                    // among the entries.
                    file.hex = (f % 3) == 0;
                    folder.children.push_back(std::move(file));
                }
                root.children.push_back(std::move(folder));
            }
            std::string path = (dir / "game" / "rez" / ("a" + std::to_string(a) + ".rez")).string();
            std::vector<uint8_t> bytes = fixtures::write_rez(root);
            fixtures::write_bytes(path, bytes);
            archives.push_back(path);
            // The block offsets are read back from the bytes just written, not from the tree, so
            // the baseline reads exactly what sits on disk.
            collect_blocks(path, bytes);
        }
        // The library and its cache, built once through the loader.
        LibraryLoader loader(LoaderConfig{(dir / "data").string(), builtin_archive_cipher()});
        fs::create_directories(dir / "data");
        AssetLibrary lib;
        start(loader, (dir / "game").string());
        while (!poll(loader, lib)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cache_file = (dir / "cache.bin").string();
        // Both cache benchmarks load with in.signature, the value written here.
        save_cache(cache_file, signature, lib);

        // 8 MiB of mixed data in an archive, LZMA-packed.
        std::vector<uint8_t> plain(8u << 20);
        std::mt19937 rng(11);
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = (i / 64) % 3 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("kestrome"[i % 8] + (i >> 12));
        lzma_plain_size = plain.size();
        lzma_stream = fixtures::lzma_alone_compress(plain, 6, true);
        std::string packed = (dir / "packed.rez").string();
        // The packed archive holds a single entry whose data is the compressed stream itself.
        fixtures::write_bytes(packed, fixtures::write_rez(fixtures::rez_dir("", {fixtures::rez_file("BIG", "DAT", lzma_stream)})));
        lzma_entry.source = packed;
        lzma_entry.offset = 256;  // the writer puts file data right after the header
        lzma_entry.size = static_cast<uint32_t>(lzma_stream.size());
    }
    // The object is a function-local static in inputs(), so this runs at program exit and deletes
    // the whole generated folder.
    ~Inputs() { fs::remove_all(dir); }

    // Walks the written tree's blocks the simple way: the root, then each directory record's block.
    void collect_blocks(const std::string& path, const std::vector<uint8_t>& b) {
        size_t mark = 0;
        while (b[mark] != 0x1A) ++mark;
        // Four bytes as a little-endian 32-bit value: bytes 10 02 00 00 give 0x0210 = 528.
        auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
        uint32_t rp = u32(mark + 5), rs = u32(mark + 9);
        blocks.push_back({path, rp, rs});
        // Each record is 20 fixed bytes, then n more bytes (the word at +16), then one tail byte.
        // Its words at +4 and +8 give a folder block's offset and size. With 50 folders this
        // yields 51 blocks per archive and 1,020 in all.
        for (size_t p = rp; p + 20 <= rp + rs;) {  // root holds only directory records with a 1-byte tail
            uint32_t n = u32(p + 16);
            blocks.push_back({path, u32(p + 4), u32(p + 8)});
            p += 20 + n + 1;
        }
    }
};

Inputs& inputs() {
    // Built on first use, which comes before the first timed loop, so generating the inputs never
    // counts toward subject or baseline.
    static Inputs in;
    return in;
}

double seconds_since(double t) { return Clock::now() - t; }

void report(benchmark::State& state, double subject, double baseline) {
    // Thread CPU time of the two sides, measured alternately in the same iterations.
    state.counters["subject_ms"] = subject * 1000 / static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = baseline * 1000 / static_cast<double>(state.iterations());
    // Example: subject 1.2 s and baseline 0.3 s over 10 iterations give 120 ms, 30 ms and a ratio
    // of 4. A zero baseline reports a ratio of 0 instead of dividing by zero.
    state.counters["ratio"] = baseline > 0 ? subject / baseline : 0;
}

void BM_ColdIndexVsPlainBlockReads(benchmark::State& state) {
    Inputs& in = inputs();
    double subject = 0, baseline = 0;
    size_t entries = 0;
    std::vector<uint8_t> buf;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // The archive is opened and closed for every block, so each iteration pays 1,020 opens,
        // seeks and reads.
        for (const Block& b : in.blocks) {
            std::FILE* f = std::fopen(b.archive.c_str(), "rb");
            fseeko(f, b.pos, SEEK_SET);
            buf.resize(b.size);
            benchmark::DoNotOptimize(std::fread(buf.data(), 1, b.size, f));
            std::fclose(f);
        }
        baseline += seconds_since(t0);
        t0 = Clock::now();
        // Reset each iteration so the counter shows one pass's entry count, not a running total.
        entries = 0;
        for (const std::string& a : in.archives) {
            std::vector<lodesdk::RezIndexEntry> list;
            lodesdk::rez_index(a, {}, list);
            entries += list.size();
        }
        subject += seconds_since(t0);
    }
    state.counters["entries"] = static_cast<double>(entries);
    report(state, subject, baseline);
}
BENCHMARK(BM_ColdIndexVsPlainBlockReads)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CacheLoadVsFileRead(benchmark::State& state) {
    Inputs& in = inputs();
    double subject = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::FILE* f = std::fopen(in.cache_file.c_str(), "rb");
        // The size query and the buffer allocation fall inside the baseline's time.
        std::vector<uint8_t> bytes(fs::file_size(in.cache_file));
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        baseline += seconds_since(t0);
        t0 = Clock::now();
        AssetLibrary lib;
        if (!load_cache(in.cache_file, in.signature, lib)) state.SkipWithError("cache did not load");
        benchmark::DoNotOptimize(lib.entries.data());
        subject += seconds_since(t0);
        // Set every iteration, so the last iteration's values are the ones reported.
        state.counters["entries"] = static_cast<double>(lib.entries.size());
        state.counters["file_bytes"] = static_cast<double>(bytes.size());
    }
    report(state, subject, baseline);
}
BENCHMARK(BM_CacheLoadVsFileRead)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LzmaReadVsLiblzma(benchmark::State& state) {
    Inputs& in = inputs();
    double subject = 0, baseline = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // The buffer is allocated at the known final size, so one lzma_code call with LZMA_FINISH
        // decodes everything without ever growing it.
        std::vector<uint8_t> out(in.lzma_plain_size);
        lzma_stream strm = LZMA_STREAM_INIT;
        // UINT64_MAX as the memory limit places no limit on the decoder.
        if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) state.SkipWithError("decoder init failed");
        strm.next_in = in.lzma_stream.data();
        strm.avail_in = in.lzma_stream.size();
        strm.next_out = out.data();
        strm.avail_out = out.size();
        lzma_ret r = lzma_code(&strm, LZMA_FINISH);
        lzma_end(&strm);
        // Any result other than LZMA_STREAM_END means the stream did not decode to its end within
        // the buffer.
        if (r != LZMA_STREAM_END) state.SkipWithError("baseline failed");
        baseline += seconds_since(t0);
        t0 = Clock::now();
        std::vector<uint8_t> data;
        // read must deliver the full unpacked size; a failed or short read marks the run as
        // failed.
        if (!read(in.lzma_entry, data) || data.size() != in.lzma_plain_size) state.SkipWithError("read failed");
        subject += seconds_since(t0);
    }
    report(state, subject, baseline);
}
BENCHMARK(BM_LzmaReadVsLiblzma)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_InstalledLibraryMemory(benchmark::State& state) {
    Inputs& in = inputs();
    for (auto _ : state) {
        // Trimming first returns free heap that earlier benchmarks left behind.
        malloc_trim(0);
        // uordblks is the number of heap bytes in use, so after minus before is what loading and
        // indexing leave allocated.
        size_t before = mallinfo2().uordblks;
        {
            AssetLibrary lib;
            load_cache(in.cache_file, in.signature, lib);
            rebuild_indexes(lib);
            // Taken inside the block, before lib is destroyed at its closing brace. For example,
            // 25 MiB for 100,000 entries is about 262 bytes per entry.
            size_t after = mallinfo2().uordblks;
            state.counters["entries"] = static_cast<double>(lib.entries.size());
            state.counters["library_MiB"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
            state.counters["bytes_per_entry"] = static_cast<double>(after - before) / static_cast<double>(lib.entries.size());
        }
    }
}
// A single iteration, because the counters are heap sizes that each iteration would overwrite, not
// accumulate.
BENCHMARK(BM_InstalledLibraryMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
