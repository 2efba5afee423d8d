// Storage runs: estimate or copy the game files from the command line.

#include "app/storage_run.h"

#include "app/format_size.h"
#include "library/copy_jobs.h"
#include "platform/system.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Steady-clock milliseconds, so the progress interval is not disturbed by wall-clock changes.
uint64_t milliseconds_now() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// Exit codes: 2 when the root is missing or no server.dll was found, 0 after an estimate alone or
// a successful copy, 4 when the copy failed; all output goes to stderr.
int run_storage_flow(const std::string& root, const std::string& destination, bool copy) {
    if (root.empty()) {
        std::fputs("--estimate / --copy-to need --root <CrossFire folder>\n", stderr);
        return 2;
    }

    // The estimate is waited for, so the plan, sizes and server.dll path read below are final.
    CopyEstimate estimate;
    start_estimate(estimate, root, destination);
    wait_estimate(estimate);

    const std::string total = format_size(estimate.total_bytes);
    const std::string to_copy = format_size(estimate.to_copy_bytes);
    std::fprintf(stderr, "source %s\nserver.dll %s\nfiles %zu, %s; to copy %s\n", root.c_str(),
                 estimate.server_dll.empty() ? "NOT FOUND" : estimate.server_dll.c_str(), estimate.plan.size(),
                 total.c_str(), to_copy.c_str());
    std::fflush(stderr);
    // Without server.dll the run stops even when a copy was asked for.
    if (estimate.server_dll.empty()) return 2;
    if (!copy) return 0;

    // A file-size limit must end the copy with its message, not end the
    // process.
    ignore_file_size_signal();

    CopyJob job;
    start_copy(job, root, destination, estimate.plan);
    uint64_t last_report = milliseconds_now();
    // Polls every 100 ms while the job runs; progress prints only after more than 5000 ms since
    // the last report, so roughly every 5.1 s.
    while (job.running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t now = milliseconds_now();
        if (now - last_report > 5000) {
            last_report = now;
            const std::string done = format_size(job.bytes_done);
            const std::string all = format_size(job.bytes_total);
            std::fprintf(stderr, "  %s of %s, %d of %d files\n", done.c_str(), all.c_str(),
                         static_cast<int>(job.files_done), static_cast<int>(job.files_total));
            std::fflush(stderr);
        }
    }
    job.cancel = true;
    wait_copy(job);

    const bool ok = job.ok;
    // A failed copy still reports the files and bytes done before it stopped.
    const std::string outcome = ok ? std::string("copied") : "FAILED " + job.error;
    const std::string copied = format_size(job.bytes_done);
    std::fprintf(stderr, "%s: %d files, %s\n", outcome.c_str(), static_cast<int>(job.files_done), copied.c_str());
    std::fflush(stderr);
    return ok ? 0 : 4;
}
