// The cost of a durable save: a map edit of a few hundred edits (the size of
// a real .kst and of its recovery copy) written through the program's
// replacing write, which flushes the file to the disk before the rename and
// the folder after it, against the same bytes written through a temporary
// file and renamed without any flush (how saves were written before), in the
// same run and the same folder. Wall time, since the flush waits on the disk
// and uses almost no processor. Counters: "x_unsynced" (time of the durable
// write divided by the unflushed one) and "ms" per write.
//
// The folder is KESTROME_BENCH_DIR when set, else a folder under the current
// one (the build folder, on the disk the user's files would be on), since
// /tmp may be a memory file system where a flush costs nothing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "edit/edit_document.h"
#include "edit/map_edit_file.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

fs::path bench_folder() {
    const char* env = std::getenv("KESTROME_BENCH_DIR");
    fs::path folder = env && *env ? fs::path(env) : fs::current_path() / "bench-save";
    fs::create_directories(folder);
    return folder;
}

// A document with `count` piece edits and markers, as a session leaves it.
std::string document_text(int count) {
    MapEdit doc;
    doc.map.path = "/Worlds/Release/Multi/TD_Hall.dat";
    for (int i = 0; i < count; ++i) {
        PieceEdit e;
        e.hidden = (i % 3) == 0;
        for (int k = 0; k < 16; ++k) e.matrix.m[k] = float(i * 16 + k) * 0.37f;
        doc.edits.pieces[i] = e;
    }
    return write_map_edit(doc, "Kestrome bench");
}

// The write as it was: temporary file, bytes, close, rename; no flush.
bool write_unsynced(const std::string& target, const std::string& bytes) {
    std::string temp, error;
    std::FILE* f = create_file_beside(target, temp, error);
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok && replace_file(temp, target, error);
}

double seconds_of(const std::function<bool()>& write, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!write()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void run(benchmark::State& state, const char* name) {
    const std::string text = document_text(int(state.range(0)));
    const std::string target = (bench_folder() / name).string();
    double durable = 0, plain = 0;
    int rounds = 0;
    for (auto _ : state) {
        std::string message;
        const double d = seconds_of([&] { return write_map_edit_text(target, text, message); }, 4);
        const double p = seconds_of([&] { return write_unsynced(target, text); }, 4);
        if (d < 0 || p < 0) {
            state.SkipWithError(("write failed: " + message).c_str());
            return;
        }
        durable += d;
        plain += p;
        ++rounds;
    }
    state.counters["bytes"] = double(text.size());
    state.counters["ms"] = durable / rounds * 1000.0;
    state.counters["ms_unsynced"] = plain / rounds * 1000.0;
    state.counters["x_unsynced"] = plain > 0 ? durable / plain : 0;
}

// A save from the File menu and the recovery copy (written on a background
// thread every few seconds while the edits are unsaved) take the same path
// (write_map_edit_text): one measure covers both.
void BM_SaveKst(benchmark::State& state) { run(state, "save.kst"); }

}  // namespace

BENCHMARK(BM_SaveKst)->Arg(50)->Arg(500)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
