// The game files copy: three background jobs.
//
// - The estimate walks a CrossFire folder, plans which files a copy takes
//   (archives, server.dll, maps, models, pictures) and tells, per file,
//   whether the destination already holds the same file (same size, last
//   write within 3 seconds). Resuming a stopped copy and updating after a
//   game patch both come from this: what is already there is not copied.
// - The copy carries a plan out file by file. Each file is written to
//   a part of its own beside the target ("<name>.<process>-<n>.part"),
//   flushed to the disk and renamed over the target only when complete, so
//   a target never holds a partial copy under its final name, whatever
//   stops the process; parts left by a run that was killed are removed when
//   the next copy reaches their folder. It can be cancelled between blocks
//   of 4 MiB.
// - The folder-size count adds up the sizes of the regular files below a
//   folder, for the storage dialog.
//
// Threads: each record owns one worker thread. Readers (the GUI thread once
// per frame, or the storage run's polling loop) read the atomic fields at any
// time; an estimate's plan and server_dll only after done is true; a copy's
// error only after running is false; its current item through
// copy_current(). The only field a reader writes while a job runs is a
// copy's cancel flag. Starting a job again joins its previous thread first.
// Destroying a record stops (copy: cancels) and joins its worker.
//
// Paths: the source and destination are folder paths in UTF-8; planned paths
// are relative to the source, with "/" between components.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One planned file.
struct CopyItem {
    std::string path;       // relative to the source folder
    uint64_t size = 0;      // the source file's size in bytes
    bool needs_copy = true; // false when the destination already holds the same file
};

struct CopyEstimate {
    std::atomic<uint64_t> total_bytes{0};   // all planned files, published after each file
    std::atomic<uint64_t> to_copy_bytes{0}; // planned files that need copying
    std::atomic<bool> running{false};
    std::atomic<bool> done{false};
    std::vector<CopyItem> plan; // walk order; read only after done
    std::string server_dll;     // server.dll directly inside the source, or empty; after done
    std::atomic<bool> stop{false}; // set by the destructor to end a long walk early
    std::thread thread;

    CopyEstimate() = default;
    CopyEstimate(const CopyEstimate&) = delete;
    CopyEstimate& operator=(const CopyEstimate&) = delete;
    ~CopyEstimate();
};

struct CopyJob {
    std::atomic<uint64_t> bytes_done{0};
    std::atomic<uint64_t> bytes_total{0};
    std::atomic<int32_t> files_done{0};
    std::atomic<int32_t> files_total{0};
    std::atomic<bool> running{false};
    std::atomic<bool> ok{false};     // set at the end: no failure and not cancelled
    std::atomic<bool> failed{false}; // copying a file failed; error says why
    std::atomic<bool> cancel{false}; // set by the reader to stop after the current block
    std::string error;               // read only after running is false

    // Owned by the job; not for readers.
    std::mutex mutex;
    std::string current; // the item being copied, under mutex
    std::vector<CopyItem> items;
    std::string source, destination;
    std::thread thread;

    CopyJob() = default;
    CopyJob(const CopyJob&) = delete;
    CopyJob& operator=(const CopyJob&) = delete;
    ~CopyJob();
};

struct FolderSize {
    std::atomic<uint64_t> total{0};
    std::atomic<bool> running{false};
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false}; // set by the destructor to end a long walk early
    std::thread thread;

    FolderSize() = default;
    FolderSize(const FolderSize&) = delete;
    FolderSize& operator=(const FolderSize&) = delete;
    ~FolderSize();
};

// Folder names (compared lower-cased) the estimate never descends into: the
// program's own folders, logs, caches, mods and screenshots.
bool is_excluded_folder_name(const std::string& name);

// True when a file of this name is part of a copy: "server.dll", or an
// extension (any case) among rez, dat, ltb, dtx, png, tga, jpg, jpeg, bmp.
bool is_planned_file_name(const std::string& name);

// Last-write time of a file as 100-ns ticks since 1601-01-01 UTC, from the
// file system's clock. False when the file cannot be examined.
bool file_time_ticks(const std::string& path, int64_t& ticks);

// Two last-write times count as the same file time when at most this many
// 100-ns ticks apart (just under 3 seconds: coarse file systems round).
constexpr int64_t kSameTimeTolerance = 29999999;

// Starts planning a copy of `source` into `destination` on a worker thread.
// Must not be called from the estimate's own worker.
void start_estimate(CopyEstimate& estimate, const std::string& source, const std::string& destination);

// Starts copying the items of `plan` whose needs_copy is true, in plan order.
// Must not be called from the job's own worker.
void start_copy(CopyJob& job, const std::string& source, const std::string& destination,
                const std::vector<CopyItem>& plan);

// Starts adding up the sizes of the regular files below `folder`.
void start_folder_size(FolderSize& size, const std::string& folder);

// Wait for a job's worker to end (no-op when none is running). For a copy,
// set cancel first to stop it early.
void wait_estimate(CopyEstimate& estimate);
void wait_copy(CopyJob& job);
void wait_folder_size(FolderSize& size);

// The item the copy is working on (empty before the first), read under the
// job's mutex.
std::string copy_current(CopyJob& job);
