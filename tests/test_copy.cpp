// The game files copy: the estimate's plan, the copy through ".part" files,
// stopping and resuming, failures, storage runs, and processes killed in
// the middle of a copy.

#include "app/storage_run.h"
#include "library/copy_jobs.h"

#include "copy_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_process.h"

using namespace copytest;

namespace {

// One mebibyte (2^20 bytes), the unit for file sizes and byte counts in these tests.
constexpr size_t MiB = 1048576;

// The parts of a finished CopyEstimate that the tests compare: the plan, the path of the top-level
// server.dll, and the byte totals.
struct EstimateResult {
    std::vector<CopyItem> plan;
    std::string server_dll;
    uint64_t total = 0, to_copy = 0;
};

// Runs an estimate to its end and copies out the result. The estimate must report done and no
// longer running once wait_estimate returns. An empty destination, as planned_tree passes, leaves
// nothing to compare against, so every planned file needs a copy.
EstimateResult estimate(const fs::path& source, const fs::path& destination) {
    CopyEstimate e;
    start_estimate(e, source.string(), destination.string());
    wait_estimate(e);
    EXPECT_TRUE(e.done);
    EXPECT_FALSE(e.running);
    return {e.plan, e.server_dll, e.total_bytes, e.to_copy_bytes};
}

// The fields of a finished CopyJob, so the job object does not have to outlive the helper that ran
// it.
struct CopyResult {
    bool ok = false, failed = false;
    std::string error;
    int files_done = 0, files_total = 0;
    uint64_t bytes_done = 0, bytes_total = 0;
};

// Starts a copy of the given plan and blocks until the job ends. It checks nothing itself:
// success, failure and counts are left to the caller.
CopyResult copy(const fs::path& source, const fs::path& destination, const std::vector<CopyItem>& plan) {
    CopyJob job;
    start_copy(job, source.string(), destination.string(), plan);
    wait_copy(job);
    return {job.ok, job.failed, job.error, job.files_done, job.files_total, job.bytes_done, job.bytes_total};
}

// The relative paths of a plan in plan order, so the order the estimate chose can be compared with
// an expected list.
std::vector<std::string> paths_of(const std::vector<CopyItem>& plan) {
    std::vector<std::string> paths;
    for (const CopyItem& item : plan) paths.push_back(item.path);
    return paths;
}

// Sets both of a file's times to the given second and nanosecond, so size-and-time comparisons in
// the estimate can be steered exactly.
void set_time(const fs::path& path, int64_t seconds, long nanoseconds) {
#ifdef _WIN32
    // 100-ns ticks since 1601 (the system keeps no finer time).
    const uint64_t ticks = uint64_t(seconds + 11644473600) * 10000000u + uint64_t(nanoseconds / 100);
    // The 64-bit tick count is split into its low and high 32-bit halves. The creation time is
    // left alone; last access and last write get the same value.
    const FILETIME t{DWORD(ticks), DWORD(ticks >> 32)};
    // Backup semantics let the handle open a folder as well as a file, and write-attributes access
    // is enough to change the times.
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, &t, &t));
    CloseHandle(h);
#else
    // Access time and modification time are set alike. A flag of 0 follows symbolic links.
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                               {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
#endif
}

// The planned files of a source tree as they should appear in a copy.
std::map<std::string, std::string> planned_tree(const fs::path& source) {
    // Maps each planned path to the fingerprint of the source file, the same form read_tree gives
    // for a destination. A finished copy must equal it exactly, with no extra files and no
    // leftover ".part" files.
    std::map<std::string, std::string> files;
    for (const CopyItem& item : estimate(source, "").plan) files[item.path] = file_fingerprint(source / item.path);
    return files;
}

// The system's reason when a file is renamed over a folder: EISDIR on
// POSIX; on Windows MoveFileExW answers ERROR_ACCESS_DENIED, in the
// system's own words.
std::string folder_in_the_way_reason() {
#ifdef _WIN32
    // FormatMessageW allocates the buffer itself and returns it through the pointer, which is why
    // the address of text is cast and the buffer is later freed with LocalFree.
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_ACCESS_DENIED, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = text ? text : L"";
    if (text) LocalFree(text);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
    // Non-ASCII characters become '?' and trailing CR, LF and spaces are trimmed first, so the
    // text compares as a plain one-line string.
    std::string out;
    for (wchar_t c : w) out += c < 128 ? char(c) : '?';
    return out;
#else
    return std::strerror(EISDIR);
#endif
}

// Collects what is written to standard error while it lives.
struct StderrCapture {
    // The temporary folder lives as long as the capture, so the captured file can still be read in
    // finish.
    TempDir dir{"kestrome-stderr"};
    int saved = -1;
    std::string file;
    // Standard error (descriptor 2) is pointed at a file. Anything still buffered is flushed first
    // so it lands in the real stderr, and a duplicate of the original descriptor is kept for
    // restoring.
    StderrCapture() {
        file = (dir.path / "stderr.txt").string();
        std::fflush(stderr);
        saved = dup(2);
#ifdef _WIN32
        const int fd = _wopen(fs::path(file).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC, _S_IREAD | _S_IWRITE);
#else
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
#endif
        // After dup2 descriptor 2 refers to the file, so the separate descriptor is closed at once
        // to avoid leaking it.
        dup2(fd, 2);
        close(fd);
    }
    // Flushes, restores the original stderr and returns what was written. Setting saved to -1
    // marks the capture as finished, so the destructor does not restore a second time.
    std::string finish() {
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
        return test_process::read_text(file);  // written in the system's text mode
    }
    // Restores stderr even when a failed ASSERT leaves the test before finish is called.
    ~StderrCapture() {
        if (saved >= 0) finish();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Estimate

TEST(CopyEstimate, PlansGameFilesAndSkipsOwnAndLogFolders) {
    // The source mixes planned game files with files and folders the estimate must leave out.
    // Planned are: server.dll, .rez, .dat, .dtx, .jpeg, .jpg, .png, .bmp, .tga and .ltb, matched
    // without regard to case. Left out are: readme.txt, a file with no extension, a ".part"
    // leftover, and every file under the listed folders.
    TempDir src;
    const fs::path s = src.path;
    write_file(s / "server.dll", pattern_bytes(100, 1));
    write_file(s / "crossfire.exe", "exe");
    write_file(s / "Rez" / "Game.REZ", pattern_bytes(300, 2));
    write_file(s / "Rez" / "readme.txt", "not a game file");
    write_file(s / "Rez" / "Sub" / "map.Dat", pattern_bytes(50, 3));
    write_file(s / "Rez" / "Sub" / "server.dll", "only the top one counts");
    write_file(s / "Textures" / "a.dtx", "a");
    write_file(s / "Textures" / "b.jpeg", "b");
    write_file(s / "Textures" / "c.JPG", "c");
    write_file(s / "Textures" / "d.png", "d");
    write_file(s / "Textures" / "e.bmp", "e");
    write_file(s / "Textures" / "f.tga", "f");
    write_file(s / "Textures" / "g.ltb", "g");
    write_file(s / "Textures" / "noext", "x");
    write_file(s / "Textures" / "h.rez.part", "x");
    // Each of these folders, including one two levels deep under "KESTROME DATA", holds a .rez
    // file that must never reach the plan.
    for (const char* skipped : {"Logs", "KESTROME DATA/game", "screenshots", "GPUCache", "Mods", "CrashDumps",
                                "krom data", "Emberline"})
        write_file(s / skipped / "x.rez", "never planned");

    const EstimateResult e = estimate(s, "");
    // The order is byte order of the paths: upper-case "Rez" and "Textures" come before lower-case
    // "server.dll". A nested server.dll is planned like any other game file.
    const std::vector<std::string> expected = {
        "Rez/Game.REZ",  "Rez/Sub/map.Dat", "Rez/Sub/server.dll", "Textures/a.dtx", "Textures/b.jpeg",
        "Textures/c.JPG", "Textures/d.png", "Textures/e.bmp",     "Textures/f.tga", "Textures/g.ltb",
        "server.dll"};
    EXPECT_EQ(paths_of(e.plan), expected);
    // Only the server.dll directly in the source folder is reported, never the one under Rez/Sub.
    EXPECT_EQ(e.server_dll, (s / "server.dll").string());
    uint64_t sum = 0;
    for (const CopyItem& item : e.plan) {
        EXPECT_EQ(item.size, fs::file_size(s / item.path)) << item.path;
        sum += item.size;
    }
    EXPECT_EQ(e.total, sum);
    // With an empty destination every planned byte needs a copy, so the total and the bytes to
    // copy are equal.
    EXPECT_EQ(e.to_copy, sum);
}

// A server.dll found only in a subfolder is still copied, but the estimate reports no server.dll.
TEST(CopyEstimate, ServerDllOnlyInASubFolderIsCopiedButNotFound) {
    TempDir src;
    write_file(src.path / "bin" / "server.dll", "dll");
    write_file(src.path / "game.rez", "rez");
    const EstimateResult e = estimate(src.path, "");
    EXPECT_EQ(paths_of(e.plan), (std::vector<std::string>{"bin/server.dll", "game.rez"}));
    EXPECT_EQ(e.server_dll, "");
}

TEST(CopyEstimate, MissingOrEmptySourceGivesAnEmptyPlan) {
    TempDir tmp;
    write_file(tmp.path / "file.rez", "a file, not a folder");
    // Three sources that are not usable folders: an empty path, a path that does not exist, and a
    // regular file. Each gives an empty plan, zero bytes and no server.dll.
    for (const fs::path& source : {fs::path(), tmp.path / "nope", tmp.path / "file.rez"}) {
        const EstimateResult e = estimate(source, tmp.path / "dest");
        EXPECT_TRUE(e.plan.empty()) << source;
        EXPECT_EQ(e.total, 0u);
        EXPECT_EQ(e.server_dll, "");
    }
}

TEST(CopyEstimate, SameSizeAndTimeWithinThreeSecondsNeedsNoCopy) {
    TempDir src, dst;
    // The source time is 1600000000.5 seconds. The half second makes the offsets below cross
    // whole-second boundaries.
    const int64_t t = 1600000000;
    const long ns = 500000000;
    const struct {
        const char* name;
        int64_t dest_offset_ns; // destination time minus source time
        bool other_size;
        bool folder_in_place;
        bool missing;
        bool needs_copy;
    } cases[] = {
        {"missing.rez", 0, false, false, true, true},
        {"same.rez", 0, false, false, false, false},
        {"later.rez", 2999999900, false, false, false, false},   // 29999999 ticks
        {"earlier.rez", -2999999900, false, false, false, false},
        {"too_late.rez", 3000000000, false, false, false, true}, // 30000000 ticks
        {"too_early.rez", -3000000000, false, false, false, true},
        {"resized.rez", 0, true, false, false, true},
        {"folder.rez", 0, false, true, false, true},
    };
    // Every source file has 64 bytes and the same time. The destination side is then left missing,
    // replaced by a folder, or given a size of 65 bytes or a shifted time, as each case asks.
    for (const auto& c : cases) {
        write_file(src.path / c.name, pattern_bytes(64, 7));
        set_time(src.path / c.name, t, ns);
        if (c.missing) continue;
        if (c.folder_in_place) {
            fs::create_directories(dst.path / c.name);
            continue;
        }
        write_file(dst.path / c.name, pattern_bytes(c.other_size ? 65 : 64, 7));
        // The destination time is worked out in nanoseconds and split back into seconds and
        // nanoseconds. For the "too_early" case: 1600000000.5 s minus 3 s gives 1599999997 s and
        // 500000000 ns. The total stays positive, so the remainder is never negative.
        const int64_t total_ns = t * 1000000000LL + ns + c.dest_offset_ns;
        set_time(dst.path / c.name, total_ns / 1000000000LL, static_cast<long>(total_ns % 1000000000LL));
    }
    const EstimateResult e = estimate(src.path, dst.path);
    // Every source file is in the plan, whether or not it needs a copy. Only needs_copy and
    // to_copy tell them apart, and the total stays 8 × 64 = 512 bytes.
    ASSERT_EQ(e.plan.size(), std::size(cases));
    uint64_t to_copy = 0;
    // Each plan item is matched to its case by name. The bytes to copy are added up independently
    // to check the estimate's own sum.
    for (const CopyItem& item : e.plan) {
        for (const auto& c : cases) {
            if (item.path == c.name) {
                EXPECT_EQ(item.needs_copy, c.needs_copy) << c.name;
            }
        }
        if (item.needs_copy) to_copy += item.size;
    }
    EXPECT_EQ(e.to_copy, to_copy);
    EXPECT_EQ(e.total, 64u * std::size(cases));
}

// The copy destination is a folder inside the source, reached only through a link from elsewhere.
// Its contents must not be planned, while a sibling file in the same parent folder still is.
TEST(CopyEstimate, DestinationInsideTheSourceIsNotWalkedHoweverItIsSpelled) {
    TempDir src, elsewhere;
    write_file(src.path / "game.rez", "rez");
    write_file(src.path / "copies" / "mine" / "game.rez", "rez from an earlier copy");
    write_file(src.path / "copies" / "other.rez", "rez");
    // The destination is named through a link from another folder, so only
    // the file-system identity can tell it is the folder inside the source.
#ifdef _WIN32
    GTEST_SKIP() << "no links to make: Wine's CreateSymbolicLinkW makes none, and libstdc++ for Windows has no "
                    "create_directory_symlink";
#endif
    // The link in the other folder points at source/copies/mine. That folder's game.rez must be
    // left out, while copies/other.rez stays in the plan.
    fs::create_directory_symlink(src.path / "copies" / "mine", elsewhere.path / "link");
    const EstimateResult e = estimate(src.path, elsewhere.path / "link");
    EXPECT_EQ(paths_of(e.plan), (std::vector<std::string>{"copies/other.rez", "game.rez"}));
}

// ---------------------------------------------------------------------------
// Copy

TEST(CopyJob, CopiesThePlanKeepsTimesAndUpdatesOnlyWhatAPatchChanged) {
    // notes.txt is not a game file, so the plan holds four items: server.dll, Rez/big.rez,
    // Rez/small.dat and the empty empty.dtx. The zero-byte file shows that empty files are copied
    // as well.
    TempDir src, dst;
    write_file(src.path / "server.dll", pattern_bytes(4096, 1));
    write_file(src.path / "Rez" / "big.rez", pattern_bytes(9 * MiB + 3, 2)); // three blocks
    write_file(src.path / "Rez" / "small.dat", pattern_bytes(777, 3));
    write_file(src.path / "empty.dtx", "");
    write_file(src.path / "notes.txt", "stays behind");
    // An odd nanosecond value on one file, so a copy that dropped fractions of a second would show
    // up in the time comparison below.
    set_time(src.path / "Rez" / "big.rez", 1500000000, 123456789);

    EstimateResult e = estimate(src.path, dst.path);
    ASSERT_EQ(e.plan.size(), 4u);
    // A fresh copy moves every planned byte, so both bytes_done and bytes_total equal the
    // estimate's total.
    CopyResult r = copy(src.path, dst.path, e.plan);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.files_done, 4);
    EXPECT_EQ(r.files_total, 4);
    EXPECT_EQ(r.bytes_done, e.total);
    EXPECT_EQ(r.bytes_total, e.total);
    EXPECT_EQ(read_tree(dst.path), planned_tree(src.path));
    // The times are compared in the ticks file_time_ticks reports for both files, so the copy must
    // keep each source file's time.
    for (const CopyItem& item : e.plan) {
        int64_t a = 0, b = 0;
        ASSERT_TRUE(file_time_ticks((src.path / item.path).string(), a));
        ASSERT_TRUE(file_time_ticks((dst.path / item.path).string(), b));
        EXPECT_EQ(a, b) << item.path;
    }

    // A complete copy has nothing left to copy.
    e = estimate(src.path, dst.path);
    // Sizes and times now match, so a plan that copies nothing gives a job with zero files that
    // still reports success.
    EXPECT_EQ(e.to_copy, 0u);
    r = copy(src.path, dst.path, e.plan);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.files_total, 0);

    // A game patch rewrites one file; a ".part" left by an interrupted run
    // lies beside it. Only the changed file is copied, and the leftover goes.
    write_file(src.path / "Rez" / "small.dat", pattern_bytes(778, 4));
    write_file(dst.path / "Rez" / "small.dat.part", "left by a killed run");
    // A part named for a process that has ended goes too; one of a program
    // still running (this test's parent) is another copy's and stays.
#ifndef _WIN32
    const std::string running_part = "big.rez." + std::to_string(getppid()) + "-0.part";
    write_file(dst.path / "Rez" / running_part, "another copy at work");
#endif
    // A ".part" name that, like the running one above, carries a process number and a counter
    // before ".part". It is expected to be removed, while the part of the still-running parent
    // stays.
    write_file(dst.path / "Rez" / "small.dat.4294967295-3.part", "left by a killed run");
    e = estimate(src.path, dst.path);
    // Only the rewritten small.dat, now 778 bytes, differs in size, so the estimate plans 778
    // bytes and the copy moves exactly that file.
    EXPECT_EQ(e.to_copy, 778u);
    r = copy(src.path, dst.path, e.plan);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.files_done, 1);
    EXPECT_EQ(r.bytes_done, 778u);
#ifndef _WIN32
    // The part belonging to the parent process is the only one left, and it is removed before the
    // trees are compared.
    EXPECT_EQ(part_files(dst.path), std::vector<std::string>{"Rez/" + running_part});
    fs::remove(dst.path / "Rez" / running_part);
#else
    EXPECT_TRUE(part_files(dst.path).empty());
#endif
    EXPECT_EQ(read_tree(dst.path), planned_tree(src.path));
}

// The pipe lets the test hold the copy in the middle of b.rez: the job cannot read past the bytes
// the test has written.
TEST(CopyJob, StoppedCopyResumesWithWhatIsMissingAndRestartsTheFileInProgress) {
#ifdef _WIN32
    GTEST_SKIP() << "the stop is timed by a FIFO in the source folder, and Windows has no FIFO files";
#else
    TempDir src, dst;
    write_file(src.path / "a.rez", pattern_bytes(1 * MiB, 1));
    write_file(src.path / "c.rez", pattern_bytes(2 * MiB, 3));
    // b.rez is a pipe the test feeds, so the stop lands in the middle of it
    // every time.
    ASSERT_EQ(mkfifo((src.path / "b.rez").c_str(), 0644), 0);
    const std::string b = pattern_bytes(3 * MiB, 2);
    // The plan is written by hand because an estimate would need to read the pipe. Each entry
    // gives a path, a size and needs_copy set to true.
    const std::vector<CopyItem> plan = {{"a.rez", 1 * MiB, true}, {"b.rez", 3 * MiB, true}, {"c.rez", 2 * MiB, true}};

    CopyJob job;
    start_copy(job, src.str(), dst.str(), plan);
    // Opening a FIFO for writing blocks until a reader opens it, so this returns only once the job
    // has reached b.rez.
    const int pipe = open((src.path / "b.rez").c_str(), O_WRONLY); // meets the job opening it
    ASSERT_GE(pipe, 0);
    // One MiB of b.rez is fed. The wait below ends when bytes_done reaches 2 MiB, that is all of
    // a.rez plus that first MiB, with the job blocked on reading the pipe.
    ASSERT_EQ(write(pipe, b.data(), MiB), static_cast<ssize_t>(MiB));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (job.bytes_done < 2 * MiB && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(job.bytes_done, 2 * MiB);
    EXPECT_EQ(copy_current(job), "b.rez");
    // Exactly one ".part" file exists, and its name begins with "b.rez.".
    EXPECT_EQ(part_files(dst.path).size(), 1u);
    for (const auto& part : part_files(dst.path))
        EXPECT_EQ(fs::path(part).filename().string().rfind("b.rez.", 0), 0u) << part;
    // The stop is requested first, then one more byte is written so the job's blocked read returns
    // and it notices the stop. Closing the pipe ends the input.
    job.cancel = true;
    ASSERT_EQ(write(pipe, b.data() + MiB, 1), 1);
    close(pipe);
    wait_copy(job);
    EXPECT_FALSE(job.running);
    EXPECT_FALSE(job.ok);
    EXPECT_FALSE(job.failed);
    EXPECT_EQ(job.files_done, 1);
    // A stopped job is neither ok nor failed. Only a.rez is kept, and the destination holds
    // nothing besides it.
    EXPECT_EQ(read_tree(dst.path), (std::map<std::string, std::string>{{"a.rez", file_fingerprint(src.path / "a.rez")}}));

    // Start again: the finished file is kept, the interrupted one is copied
    // from its beginning, then the rest.
    fs::remove(src.path / "b.rez");
    // b.rez becomes a regular file with the same 3 MiB, so the next estimate can read it.
    write_file(src.path / "b.rez", b);
    const EstimateResult e = estimate(src.path, dst.path);
    ASSERT_EQ(paths_of(e.plan), (std::vector<std::string>{"a.rez", "b.rez", "c.rez"}));
    EXPECT_FALSE(e.plan[0].needs_copy);
    // a.rez is already whole, so b.rez (3 MiB) and c.rez (2 MiB) make 5 MiB. b.rez restarts from
    // its beginning rather than from the MiB already read.
    EXPECT_EQ(e.to_copy, 5 * MiB);
    start_copy(job, src.str(), dst.str(), e.plan);
    wait_copy(job);
    EXPECT_TRUE(job.ok) << job.error;
    EXPECT_EQ(job.files_total, 2);
    EXPECT_EQ(job.bytes_total, 5 * MiB);
    EXPECT_EQ(job.bytes_done, 5 * MiB);
    EXPECT_EQ(read_tree(dst.path), planned_tree(src.path));
#endif
}

namespace {

// Copies a 3 MiB file onto a destination that holds only about 1 MiB.
void expect_full_disk_failure(const fs::path& src, const fs::path& dst) {
    // A 3 MiB file that cannot fit and a small one. big.rez comes first in the plan, so the
    // failure happens before any file is done.
    write_file(src / "big.rez", pattern_bytes(3 * MiB, 9));
    write_file(src / "small.rez", pattern_bytes(1000, 8));
    // Besides the message, a failed copy must leave no ".part" file and no big.rez under its final
    // name.
    const CopyResult r = copy(src, dst, estimate(src, dst).plan);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "cannot copy big.rez: no space left, or the disk refused a write");
    EXPECT_EQ(r.files_done, 0);
    EXPECT_TRUE(part_files(dst).empty());
    EXPECT_FALSE(fs::exists(dst / "big.rez"));
}

} // namespace

// Two ways to run out of space are tried. The test is skipped only when neither is possible here.
TEST(CopyJob, FullDiskEndsWithItsMessageAndLeavesNoPartFile) {
#ifdef _WIN32
    GTEST_SKIP() << "a full disk is made with a small tmpfs or a file-size limit, neither of which Windows has";
#else
    bool tried = false;
    {
        TempDir src, mount_point;
        // Only root can mount; a 1 MiB tmpfs holds too little for the 3 MiB file. The copy goes to
        // a subfolder of the mount, and the mount is undone afterwards.
        if (geteuid() == 0 && mount("tmpfs", mount_point.str().c_str(), "tmpfs", 0, "size=1m") == 0) {
            SCOPED_TRACE("1 MiB tmpfs");
            tried = true;
            expect_full_disk_failure(src.path, mount_point.path / "copy");
            umount(mount_point.str().c_str());
        }
    }
    {
        // A file-size limit refuses the write the same way a full disk does.
        TempDir src, dst;
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // The soft limit can be raised to 2 MiB only if the hard limit allows it: either unlimited
        // or at least 2 MiB.
        if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max >= 2 * MiB) {
            SCOPED_TRACE("file-size limit");
            tried = true;
            // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending
            // the test process.
            auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            // 2 MiB lets small.rez through but stops big.rez partway.
            limited.rlim_cur = 2 * MiB;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            expect_full_disk_failure(src.path, dst.path);
            // The limit and the old signal handler are restored in reverse order of setting them,
            // so later tests write freely again.
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, old_handler);
        }
    }
    if (!tried) GTEST_SKIP() << "neither a tmpfs mount nor a file-size limit is available here";
#endif
}

// Each case breaks the second item of a three-file plan. The first file must already be copied,
// the third never started, and no ".part" file left behind.
TEST(CopyJob, FailuresNameTheFileAndTheReason) {
    struct Case {
        const char* title;
        const char* item;
        void (*prepare)(const fs::path& src, const fs::path& dst);
        std::string error;
    };
    const Case cases[] = {
        {"a folder where the target goes", "game.rez",
         [](const fs::path& s, const fs::path& d) {
             write_file(s / "game.rez", "new");
             write_file(d / "game.rez" / "keep.txt", "in the way");
         },
         "cannot finish game.rez: " + folder_in_the_way_reason()},
        {"the game file is gone", "gone.rez", [](const fs::path&, const fs::path&) {},
         "cannot copy gone.rez (the game file could not be read: is the game patching?)"},
        {"a file where the target's folder goes", "sub/x.rez",
         [](const fs::path& s, const fs::path& d) {
             // A regular file named sub sits in the destination where the folder for sub/x.rez
             // must go.
             write_file(s / "sub" / "x.rez", "x");
             write_file(d / "sub", "a file, not a folder");
         },
         "cannot copy sub/x.rez (the copy's folder refused it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir src, dst;
        write_file(src.path / "first.rez", "copied before the failure");
        c.prepare(src.path, dst.path);
        // first.rez is listed with 25 bytes, the length of the text written to it. It precedes the
        // failing item and never.rez follows it.
        const std::vector<CopyItem> plan = {{"first.rez", 25, true}, {c.item, 1, true}, {"never.rez", 1, true}};
        const CopyResult r = copy(src.path, dst.path, plan);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.files_done, 1);
        EXPECT_TRUE(fs::exists(dst.path / "first.rez"));
        EXPECT_FALSE(fs::exists(dst.path / "never.rez"));
        EXPECT_TRUE(part_files(dst.path).empty());
    }
}

// 1000 + 234 bytes in two regular files, one of them two folders down, make the expected 1234.
TEST(FolderSize, AddsUpRegularFilesBelowAFolder) {
    TempDir dir;
    write_file(dir.path / "a.bin", std::string(1000, 'a'));
    write_file(dir.path / "x" / "y" / "b.bin", std::string(234, 'b'));
#ifndef _WIN32
    // A link to a file is not counted again. (Under Wine no link can be
    // made: CreateSymbolicLinkW makes none.)
    fs::create_symlink(dir.path / "a.bin", dir.path / "link-to-a");
#endif
    // The same FolderSize is used again for a missing folder, which still ends as done with a
    // total of 0.
    FolderSize size;
    start_folder_size(size, dir.str());
    wait_folder_size(size);
    EXPECT_TRUE(size.done);
    EXPECT_EQ(size.total, 1234u);
    start_folder_size(size, (dir.path / "missing").string());
    wait_folder_size(size);
    EXPECT_TRUE(size.done);
    EXPECT_EQ(size.total, 0u);
}

// ---------------------------------------------------------------------------
// Storage runs

TEST(StorageRun, PrintsItsLinesAndEndsWithItsCode) {
    // 1536 + 2048 bytes make 3584, printed as "3.5 KB". The folder without a server.dll holds 1024
    // bytes, printed as "1.0 KB".
    TempDir tmp;
    const fs::path game = tmp.path / "CrossFire";
    write_file(game / "server.dll", pattern_bytes(1536, 1));
    write_file(game / "rez" / "game.rez", pattern_bytes(2048, 2));
    const fs::path no_dll = tmp.path / "NoDll";
    write_file(no_dll / "game.rez", pattern_bytes(1024, 3));
    const std::string g = game.string(), n = no_dll.string();
    const std::string dll = (game / "server.dll").string();

    // Each case gives the root, the destination, whether to copy, the expected exit code, the
    // exact stderr text and whether a copy should exist afterwards.
    const struct {
        const char* title;
        std::string root;
        std::string destination;
        bool copy;
        int code;
        std::string lines;
        bool copied;
    } cases[] = {
        {"no root", "", (tmp.path / "d1").string(), true, 2,
         "--estimate / --copy-to need --root <CrossFire folder>\n", false},
        {"missing folder", (tmp.path / "missing").string(), (tmp.path / "d2").string(), true, 2,
         "source " + (tmp.path / "missing").string() + "\nserver.dll NOT FOUND\nfiles 0, 0 B; to copy 0 B\n", false},
        {"no server.dll", n, (tmp.path / "d3").string(), true, 2,
         "source " + n + "\nserver.dll NOT FOUND\nfiles 1, 1.0 KB; to copy 1.0 KB\n", false},
        {"estimate", g, (tmp.path / "d4").string(), false, 0,
         "source " + g + "\nserver.dll " + dll + "\nfiles 2, 3.5 KB; to copy 3.5 KB\n", false},
        {"copy", g, (tmp.path / "d5").string(), true, 0,
         "source " + g + "\nserver.dll " + dll + "\nfiles 2, 3.5 KB; to copy 3.5 KB\ncopied: 2 files, 3.5 KB\n",
         true},
    };
    // Any case not marked copied must leave its destination folder uncreated: an estimate-only
    // run, a missing root and a missing server.dll all copy nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        StderrCapture capture;
        const int code = run_storage_flow(c.root, c.destination, c.copy);
        EXPECT_EQ(capture.finish(), c.lines);
        EXPECT_EQ(code, c.code);
        if (c.copied) {
            EXPECT_EQ(read_tree(c.destination), planned_tree(game));
        } else {
            EXPECT_FALSE(fs::exists(c.destination)) << "nothing may be copied";
        }
    }

    // Copying again: nothing left to copy.
    {
        // d5 was filled by the "copy" case, so the second run finds 0 B to copy and still ends
        // with 0.
        StderrCapture capture;
        EXPECT_EQ(run_storage_flow(g, (tmp.path / "d5").string(), true), 0);
        EXPECT_EQ(capture.finish(), "source " + g + "\nserver.dll " + dll +
                                        "\nfiles 2, 3.5 KB; to copy 0 B\ncopied: 0 files, 0 B\n");
    }
    // A copy that fails ends with 4 and says why.
    {
        // A folder named server.dll in the way makes the copy fail at its final step. The run ends
        // with 4 and a FAILED line carrying the system's reason.
        const fs::path d6 = tmp.path / "d6";
        write_file(d6 / "server.dll" / "in-the-way", "x");
        StderrCapture capture;
        EXPECT_EQ(run_storage_flow(g, d6.string(), true), 4);
        EXPECT_EQ(capture.finish(), "source " + g + "\nserver.dll " + dll +
                                        "\nfiles 2, 3.5 KB; to copy 3.5 KB\nFAILED cannot finish "
                                        "server.dll: " + folder_in_the_way_reason() + ": 1 files, 3.5 KB\n");
    }
}

// ---------------------------------------------------------------------------
// Killed in the middle of a copy

namespace {

// A source of several files of three blocks each, so a kill lands inside a
// file, plus a file that is not part of a copy.
void make_kill_source(const fs::path& source, int files, size_t file_size) {
    // server.dll and the numbered .rez files are planned; readme.txt is not.
    write_file(source / "server.dll", pattern_bytes(5000, 100));
    write_file(source / "readme.txt", "not copied");
    for (int i = 0; i < files; ++i) {
        // Files are spread over rez0, rez1 and rez2 by i % 3. Each gets its own size and pattern
        // seed: i = 4 gives rez1/part4.rez of file_size + 4 bytes with seed 5, so a mixed-up file
        // cannot match.
        const std::string name = "rez" + std::to_string(i % 3) + "/part" + std::to_string(i) + ".rez";
        write_file(source / name, pattern_bytes(file_size + static_cast<size_t>(i), static_cast<uint64_t>(i + 1)));
    }
}

// Every file in the copy under its final name is whole and equal to its
// source; returns whether a ".part" file was found (a file was in progress).
bool check_no_partial_targets(const fs::path& source, const fs::path& destination) {
    // Every regular file under its final name must equal its source byte for byte. A ".part" file
    // is only noted, not compared.
    bool in_progress = false;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(destination, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const fs::path rel = fs::relative(it->path(), destination);
        if (it->path().extension() == ".part") {
            in_progress = true;
            continue;
        }
        EXPECT_TRUE(read_file(it->path()) == read_file(source / rel)) << rel << " is not a whole copy";
    }
    return in_progress;
}

} // namespace

// Three rounds each kill a forked copy at a growing byte count. Each round resumes what the
// earlier ones left. Afterwards one normal copy must finish the tree.
TEST(CopyKill, ProcessKilledMidCopyLeavesOnlyWholeFilesAndTheNextRunFinishes) {
#ifdef _WIN32
    GTEST_SKIP() << "the copy runs in a forked child, and Windows has no fork (the binary's own copy is "
                    "killed below)";
#else
    TempDir src, dst;
    make_kill_source(src.path, 8, 10 * MiB);
    // Shared anonymous memory outlives the fork in both processes, so the parent reads the child's
    // progress through the atomic.
    auto* progress = static_cast<std::atomic<uint64_t>*>(
        mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(progress, MAP_FAILED);

    // Counts the rounds in which a ".part" file was found, meaning the kill landed inside a file.
    int killed_in_a_file = 0;
    // Each round resumes what the previous left and is killed once it has
    // written this many bytes: 4 MiB is one block into a file.
    for (uint64_t kill_after : {4 * MiB, 14 * MiB, 24 * MiB}) {
        progress->store(0);
        // Buffered output is flushed so the child does not write the parent's pending output a
        // second time.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child estimates against the destination each round, so it copies only what the
        // earlier rounds left. Its bytes_done counts from zero again.
        if (child == 0) {
            CopyEstimate e;
            start_estimate(e, src.str(), dst.str());
            wait_estimate(e);
            CopyJob job;
            start_copy(job, src.str(), dst.str(), e.plan);
            while (job.running) {
                progress->store(job.bytes_done);
                usleep(50);
            }
            // The largest value ends the parent's wait at once. Reaching this line means the copy
            // finished before any kill.
            progress->store(UINT64_MAX); // finished before the kill: not expected
            _exit(0);
        }
        while (progress->load() < kill_after) usleep(20);
        // SIGKILL cannot be caught, so the copy gets no chance to tidy up, like a process killed
        // from outside.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the copy ended before it was killed";
        if (check_no_partial_targets(src.path, dst.path)) ++killed_in_a_file;
    }
    munmap(progress, sizeof(std::atomic<uint64_t>));
    EXPECT_GT(killed_in_a_file, 0) << "no kill landed inside a file";

    const EstimateResult e = estimate(src.path, dst.path);
    // At least some files kept from the killed rounds must make the remaining bytes fewer than the
    // total.
    EXPECT_LT(e.to_copy, e.total) << "the killed runs kept nothing";
    const CopyResult r = copy(src.path, dst.path, e.plan);
    EXPECT_TRUE(r.ok) << r.error;
    // The final copy moves exactly the bytes the estimate still listed.
    EXPECT_EQ(r.bytes_done, e.to_copy);
    EXPECT_EQ(read_tree(dst.path), planned_tree(src.path));
#endif
}

#ifdef KESTROME_EXE
namespace {

// Runs the binary's own copy with its data folder in the test's temporary folder. Its stderr goes
// to a file that can be read once it ends.
test_process::Started spawn_storage_run(const fs::path& source, const fs::path& destination, const fs::path& data,
                                        const fs::path& stderr_file) {
    test_process::ProgramOptions o;
    o.set_env = {"LOCALAPPDATA=" + data.string()};
    o.err = stderr_file;
    return test_process::start_program({KESTROME_EXE, "--root", source.string(), "--copy-to", destination.string()}, o);
}

} // namespace

TEST(CopyKill, BinaryKilledAtSeveralPointsThenRunAgainCompletes) {
    TempDir src, dst, data;
    const int files = 24;
    const size_t file_size = 8 * MiB;
    make_kill_source(src.path, files, file_size);
    std::map<std::string, uintmax_t> source_sizes;
    // Sizes by relative path for the 24 rez files and server.dll. A file seen under one of these
    // names must have exactly this size.
    for (const CopyItem& item : estimate(src.path, "").plan) source_sizes[item.path] = item.size;
    const fs::path log = data.path / "stderr.txt";

    // Watches the copy while it runs: a file under its final name must have
    // its full size at every moment. Returns the bytes seen in the copy.
    auto watch = [&](bool& violation) {
        uint64_t seen = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dst.path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code size_error;
            const uintmax_t size = it->is_regular_file() ? fs::file_size(it->path(), size_error) : 0;
            if (size_error) continue;
            seen += size;
            // Part files and anything not a regular file count toward the bytes seen but are not
            // checked for size.
            if (it->path().extension() == ".part" || !it->is_regular_file()) continue;
            const std::string rel = fs::relative(it->path(), dst.path).generic_string();
            const auto known = source_sizes.find(rel);
            // A final name that the plan does not know, or one with a size other than its source,
            // means a target appeared before it was whole.
            if (known == source_sizes.end() || known->second != size) violation = true;
        }
        return seen;
    };

    int killed = 0;
    // The thresholds are bytes seen in the destination, kept files included, so later rounds need
    // more bytes to pass: 20, 70 and then 140 MiB of roughly 192 MiB.
    for (uint64_t kill_at : {20 * MiB, 70 * MiB, 140 * MiB}) {
        test_process::Started run = spawn_storage_run(src.path, dst.path, data.path, log);
        ASSERT_TRUE(run.started());
        bool violation = false;
        int code = 0;
        bool exited = false;
        while (true) {
            if (test_process::finished(run, code)) {
                exited = true;
                break;
            }
            // The walk is repeated every millisecond until the destination holds enough bytes, or
            // until the run ends.
            if (watch(violation) >= kill_at) break;
            test_process::sleep_ms(1);
        }
        if (!exited) {
            test_process::kill_program(run);
            ++killed;
        }
        EXPECT_FALSE(violation) << "a target appeared under its final name before it was whole";
        check_no_partial_targets(src.path, dst.path);
        if (exited) {
            // A run that ended by itself was not killed, so later rounds would prove nothing and
            // the loop stops.
            ADD_FAILURE() << "the run ended before it was killed, code " << code << ": " << read_file(log);
            break;
        }
    }
    EXPECT_EQ(killed, 3);

    // The last run starts after three kills and must finish with code 0.
    test_process::Started last = spawn_storage_run(src.path, dst.path, data.path, log);
    ASSERT_TRUE(last.started());
    EXPECT_EQ(test_process::wait_program(last), 0) << read_file(log);
    const std::string lines = test_process::read_text(log);
    // The lines begin with the source, the top-level server.dll and "files 25, ", which is 24 rez
    // files plus server.dll, without readme.txt.
    EXPECT_EQ(lines.rfind("source " + src.str() + "\nserver.dll " + (src.path / "server.dll").string() + "\nfiles 25, ",
                          0),
              0u)
        << lines;
    EXPECT_NE(lines.find("\ncopied: "), std::string::npos) << lines;
    EXPECT_EQ(read_tree(dst.path), planned_tree(src.path));
}
#endif
