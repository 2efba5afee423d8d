// Throughput of the game files copy (estimate + copy job) against `cp -r` of
// the same generated 1 GiB folder on the same disk, in the same run.
//
// Each iteration copies the folder once with each tool into a fresh
// destination beside it; the destinations are removed and written back to
// disk between copies, outside the timing. Counters: job_MBps, cp_MBps and
// ratio (job over cp; the target is at least 0.8).

#include "library/copy_jobs.h"

#include "../tests/copy_test_util.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace copytest;

constexpr uint64_t kTotal = 1ull << 30;

// Mixed sizes as a game folder has them: many small pictures and models,
// some medium archives, a few large ones.
uint64_t generate_source(const fs::path& root) {
    const struct {
        size_t size;
        int count;
        const char* folder;
        const char* ext;
    } groups[] = {
        {200 * 1024 * 1024 + 17, 2, "", "rez"},
        {64 * 1024 * 1024 + 5, 4, "Rez", "rez"},
        {4 * 1024 * 1024 + 3, 40, "Game/Maps", "dat"},
        {512 * 1024 + 1, 100, "Game/Models", "ltb"},
        {48 * 1024, 900, "Game/Textures", "dtx"},
    };
    uint64_t total = 0;
    uint64_t seed = 1;
    write_file(root / "server.dll", pattern_bytes(300000, seed++));
    total += 300000;
    for (const auto& g : groups) {
        for (int i = 0; i < g.count; ++i) {
            const fs::path path = root / g.folder / ("f" + std::to_string(i) + "." + g.ext);
            write_file(path, pattern_bytes(g.size, seed++));
            total += g.size;
        }
    }
    // Fill up to 1 GiB with one more archive.
    if (total < kTotal) {
        write_file(root / "fill.rez", pattern_bytes(kTotal - total, seed++));
        total = kTotal;
    }
    return total;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool run_cp(const fs::path& source, const fs::path& destination) {
    std::string cp = "/bin/cp", flag = "-r", src = source.string(), dst = destination.string();
    char* argv[] = {cp.data(), flag.data(), src.data(), dst.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, cp.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_job(const fs::path& source, const fs::path& destination) {
    CopyEstimate estimate;
    start_estimate(estimate, source.string(), destination.string());
    wait_estimate(estimate);
    CopyJob job;
    start_copy(job, source.string(), destination.string(), estimate.plan);
    wait_copy(job);
    return job.ok;
}

void clear(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    sync();
}

void BM_CopyAgainstCp(benchmark::State& state) {
    TempDir work("kestrome-bench-copy");
    const fs::path source = work.path / "CrossFire";
    const uint64_t bytes = generate_source(source);
    sync();
    const fs::path job_dest = work.path / "job", cp_dest = work.path / "cp";

    double job_seconds = 0, cp_seconds = 0;
    int round = 0;
    for (auto _ : state) {
        // Alternate which goes first so neither always meets a busier disk.
        for (int k = 0; k < 2; ++k) {
            const bool job_turn = (k == 0) == (round % 2 == 0);
            const auto start = std::chrono::steady_clock::now();
            const bool ok = job_turn ? run_job(source, job_dest) : run_cp(source, cp_dest);
            const double s = seconds_since(start);
            if (!ok) {
                state.SkipWithError(job_turn ? "the copy job failed" : "cp -r failed");
                return;
            }
            (job_turn ? job_seconds : cp_seconds) += s;
            state.PauseTiming();
            clear(job_turn ? job_dest : cp_dest);
            state.ResumeTiming();
        }
        ++round;
    }
    const double mb = static_cast<double>(bytes) * round / 1048576.0;
    state.counters["job_MBps"] = mb / job_seconds;
    state.counters["cp_MBps"] = mb / cp_seconds;
    state.counters["ratio"] = cp_seconds / job_seconds;
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * round * 2);
}

BENCHMARK(BM_CopyAgainstCp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
