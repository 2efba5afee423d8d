// The game files copy jobs.
//
// [SECTION] Names and file times
// [SECTION] Estimate
// [SECTION] Copy
// [SECTION] Folder size
// [SECTION] Waiting and teardown

#include "library/copy_jobs.h"
#include "formats/ascii.h"

#include "platform/files.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <system_error>

namespace {

// `rest` (a name, or a relative path with forward slashes) inside `folder`,
// spelled the system's way (backslashes on Windows), as it is shown.
std::string join_path(const std::string& folder, const std::string& rest) {
    if (folder.empty()) return rest;
    return utf8_text((utf8_path(folder) / utf8_path(rest)).make_preferred());
}

// Entry names of a folder, sorted so that every walk visits files in the
// same order. False when the folder cannot be opened.
bool list_folder(const std::string& folder, std::vector<std::string>& names) {
    // Sorting after listing makes the plan order, and the order the folder-size count visits
    // files, independent of the order the file system returns names in.
    if (!list_folder_names(folder, names)) return false;
    std::sort(names.begin(), names.end());
    return true;
}

} // namespace

// [SECTION] Names and file times

bool is_excluded_folder_name(const std::string& name) {
    // The name is lower-cased before the comparison, so the table holds only lower-case names, and
    // only a whole-name match excludes a folder.
    static const char* const excluded[] = {
        "emberline", "viewer", "log", "logs", "gpucache", "report", "krom", "krom data",
        "kestrome", "kestrome data", "mods", "screenshot", "screenshots", "crashdump", "crashdumps"};
    const std::string lower = ascii::lower(name);
    for (const char* e : excluded)
        if (lower == e) return true;
    return false;
}

bool is_planned_file_name(const std::string& name) {
    const std::string lower = ascii::lower(name);
    // server.dll is taken by its full name before the extension test, since "dll" is not among the
    // planned extensions.
    if (lower == "server.dll") return true;
    const size_t dot = lower.rfind('.');
    // A name with no dot, or only a leading one such as ".dat", has no extension here and is not
    // planned.
    if (dot == std::string::npos || dot == 0) return false;
    // The extension is what follows the last dot, so "a.b.DTX" gives "dtx".
    const std::string ext = lower.substr(dot + 1);
    static const char* const planned[] = {"rez", "dat", "ltb", "dtx", "png", "tga", "jpg", "jpeg", "bmp"};
    for (const char* p : planned)
        if (ext == p) return true;
    return false;
}

bool file_time_ticks(const std::string& path, int64_t& ticks) {
    FileStatus st;
    // Links are followed, so the time is that of the file a link points to.
    if (!file_status(path, FollowLinks::always, st)) return false;
    ticks = st.write_ticks;
    return true;
}

// [SECTION] Estimate

namespace {

// State of one estimate walk, local to the worker and moved into the CopyEstimate only at the end;
// the destination's volume and index identify its folder so that the walk can skip it when it lies
// inside the source.
struct EstimateWalk {
    CopyEstimate* estimate;
    std::string source;
    std::string destination;
    bool have_destination = false;
    uint64_t destination_volume = 0;
    uint64_t destination_index = 0;
    uint64_t total = 0;
    uint64_t to_copy = 0;
    std::vector<CopyItem> plan;
    std::string server_dll;
};

// A destination file counts as the same only when it exists at the same relative path, is a
// regular file, has the same size and was last written within kSameTimeTolerance ticks in either
// direction.
bool destination_holds_same_file(const EstimateWalk& walk, const std::string& relative, const FileStatus& src) {
    FileStatus dst;
    if (!file_status(join_path(walk.destination, relative), FollowLinks::always, dst)) return false;
    if (dst.kind != FileKind::file) return false;
    if (dst.size != src.size) return false;
    const int64_t a = src.write_ticks;
    const int64_t b = dst.write_ticks;
    // Taking the distance both ways makes the order irrelevant: 20000000 ticks apart (2 s) match,
    // 30000000 (3 s) do not.
    const int64_t apart = a > b ? a - b : b - a;
    return apart <= kSameTimeTolerance;
}

void walk_folder(EstimateWalk& walk, const std::string& folder, const std::string& relative) {
    std::vector<std::string> names;
    // An unreadable folder is skipped without error; its files just stay out of the plan.
    if (!list_folder(folder, names)) return;
    for (const std::string& name : names) {
        // stop is checked before each entry, so a destructor ends even a deep walk quickly; a
        // stopped walk leaves a partial plan and done false.
        if (walk.estimate->stop) return;
        const std::string path = join_path(folder, name);
        // Relative paths always use '/', whatever the system separator; join_path turns them into
        // the system's spelling when the copy needs them.
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        FileStatus st;
        // Entries whose status cannot be read are skipped like unreadable folders.
        if (!file_status(path, FollowLinks::to_files, st)) continue;
        if (st.kind == FileKind::folder) {
            if (is_excluded_folder_name(name)) continue;
            // The destination folder itself is never walked, so planning a copy into a folder
            // below the source never plans copying the copy into itself.
            if (walk.have_destination && st.volume == walk.destination_volume && st.index == walk.destination_index)
                continue;
            walk_folder(walk, path, rel);
        } else if (st.kind == FileKind::file) {
            if (!is_planned_file_name(name)) continue;
            // Only the first server.dll directly in the source (empty relative path) is recorded,
            // whatever its case.
            if (walk.server_dll.empty() && relative.empty() && ascii::lower(name) == "server.dll")
                walk.server_dll = path;
            CopyItem item;
            item.path = rel;
            item.size = st.size;
            // With no destination given, every planned file needs copying.
            item.needs_copy = !walk.destination.empty() ? !destination_holds_same_file(walk, rel, st) : true;
            walk.total += item.size;
            if (item.needs_copy) walk.to_copy += item.size;
            // Totals are published after each file so that readers can show progress while the
            // walk runs.
            walk.estimate->total_bytes = walk.total;
            walk.estimate->to_copy_bytes = walk.to_copy;
            walk.plan.push_back(std::move(item));
        }
    }
}

void estimate_worker(CopyEstimate* estimate, std::string source, std::string destination) {
    EstimateWalk walk;
    walk.estimate = estimate;
    walk.source = source;
    walk.destination = destination;
    FileStatus st;
    // The destination is identified only when it already exists as a folder; otherwise no folder
    // is skipped on its account.
    if (!destination.empty() && file_status(destination, FollowLinks::always, st) && st.kind == FileKind::folder) {
        walk.have_destination = true;
        walk.destination_volume = st.volume;
        walk.destination_index = st.index;
    }
    // A missing source, or one that is not a folder, gives an empty plan with zero totals and
    // still ends with done true.
    if (!source.empty() && file_status(source, FollowLinks::always, st) && st.kind == FileKind::folder) walk_folder(walk, source, "");
    // Plan and server_dll are stored before running is cleared and done set, so a reader that sees
    // done true finds them complete.
    estimate->plan = std::move(walk.plan);
    estimate->server_dll = std::move(walk.server_dll);
    estimate->total_bytes = walk.total;
    estimate->to_copy_bytes = walk.to_copy;
    const bool complete = !estimate->stop;
    estimate->running = false;
    estimate->done = complete;
}

} // namespace

void start_estimate(CopyEstimate& estimate, const std::string& source, const std::string& destination) {
    // The worker cannot join its own thread, which is what starting again from inside it would
    // attempt.
    assert(estimate.thread.get_id() != std::this_thread::get_id());
    // The previous worker is joined before any field is reset, so it cannot write into the new
    // run's fields.
    if (estimate.thread.joinable()) estimate.thread.join();
    estimate.total_bytes = 0;
    estimate.to_copy_bytes = 0;
    estimate.done = false;
    estimate.stop = false;
    estimate.running = true;
    estimate.plan.clear();
    estimate.server_dll.clear();
    // The worker holds a pointer to the record, so the record must outlive the thread; the
    // destructor's join keeps that true.
    estimate.thread = std::thread(estimate_worker, &estimate, source, destination);
}

// [SECTION] Copy

namespace {

std::string could_not_read(const std::string& path) {
    return "cannot copy " + path + " (the game file could not be read: is the game patching?)";
}

// Removes what a copy stopped mid-file left in `folder`: "<name>.part"
// (the fixed name of older runs) and "<name>.<process>-<n>.part" of a
// process that no longer runs. A part of a running copy (this one or
// another program's) is left alone; no part is ever taken for the file.
void remove_stale_parts(const std::string& folder) {
    std::vector<std::string> names;
    if (!list_folder_names(folder, names)) return;
    const std::string suffix = ".part";
    for (const std::string& name : names) {
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // Example: "a.rez.1234-2.part" has base "a.rez.1234-2", process id "1234" and number "2";
        // "a.rez.part" has no dash and is stale.
        const std::string base = name.substr(0, name.size() - suffix.size());
        const size_t dot = base.rfind('.');
        const size_t dash = base.rfind('-');
        bool stale = true;
        // Needs a non-empty id between the last dot and the last dash and a non-empty number after
        // the dash; any other ".part" name counts as stale.
        if (dot != std::string::npos && dash != std::string::npos && dash > dot + 1 && dash + 1 < base.size()) {
            const std::string id = base.substr(dot + 1, dash - dot - 1);
            const std::string n = base.substr(dash + 1);
            // At most ten digits keeps the id within what stoull can return, so the conversion
            // cannot throw.
            const bool digits = id.size() <= 10 && id.find_first_not_of("0123456789") == std::string::npos &&
                                n.find_first_not_of("0123456789") == std::string::npos;
            if (digits) {
                const uint64_t process = std::stoull(id);
                // A part is kept when its process is this one or still runs, so parts this run
                // creates are never removed by it.
                stale = process != current_process_id() && !process_running(process);
            }
        }
        if (stale) remove_file(join_path(folder, name));
    }
}

void fail(CopyJob& job, std::string message) {
    // error is written before failed is set; readers take error only after running is false.
    job.error = std::move(message);
    job.failed = true;
}

void copy_worker(CopyJob* job_pointer) {
    CopyJob& job = *job_pointer;
    // Items with no source or destination mark the job failed before the loop, whose first check
    // then ends it; an empty plan still ends ok.
    if (!job.items.empty() && (job.source.empty() || job.destination.empty()))
        fail(job, "cannot copy: no source or destination folder was given");

    // Stale parts of each folder are removed once per run, before the first file is written into
    // it.
    std::vector<std::string> cleaned;  // folders whose stale parts are gone
    for (const CopyItem& item : job.items) {
        if (job.cancel || job.failed) break;
        const std::string source = join_path(job.source, item.path);
        const std::string target = join_path(job.destination, item.path);
        {
            std::lock_guard<std::mutex> lock(job.mutex);
            job.current = item.path;
        }
        // Errors from creating folders are ignored here; a folder that cannot be made shows up
        // when the part cannot be created in it.
        std::error_code ignored;
        const std::string folder = utf8_text(utf8_path(target).parent_path());
        std::filesystem::create_directories(utf8_path(folder), ignored);
        if (std::find(cleaned.begin(), cleaned.end(), folder) == cleaned.end()) {
            remove_stale_parts(folder);
            cleaned.push_back(folder);
        }
        // A name of its own beside the target, so that two copies into one
        // folder never write into the same part.
        std::string temporary, why;
        // The part is created here only to reserve its unique name; it is closed at once and
        // copy_file_bytes writes it again by name.
        std::FILE* part = create_file_beside(target, temporary, why, ".part");
        if (!part) {
            fail(job, "cannot copy " + item.path + " (the copy's folder refused it)");
            break;
        }
        std::fclose(part);

        // copy_file_bytes gets the cancel flag and the shared byte counter, so it can stop inside
        // a file and bytes_done grows while the file is written.
        const FileCopyResult result = copy_file_bytes(source, temporary, job.cancel, job.bytes_done);
        if (result == FileCopyResult::source_unopened) {
            remove_file(temporary);
            fail(job, could_not_read(item.path));
            break;
        }
        if (result == FileCopyResult::target_unopened) {
            remove_file(temporary);
            fail(job, "cannot copy " + item.path + " (the copy's folder refused it)");
            break;
        }
        // Any other result that is not ok removes the part and ends the run; only read and write
        // failures leave a message.
        if (result != FileCopyResult::ok) {
            remove_file(temporary);
            if (result == FileCopyResult::read_failed) fail(job, could_not_read(item.path));
            if (result == FileCopyResult::write_failed)
                fail(job, "cannot copy " + item.path + ": no space left, or the disk refused a write");
            break;
        }
        // Only a complete part is renamed over the target; when that fails, the reason is kept and
        // the part removed.
        if (!replace_file(temporary, target, why)) {
            fail(job, "cannot finish " + item.path + ": " + why);
            remove_file(temporary);
            break;
        }
        sync_folder_of(target);
        // files_done counts only files renamed into place.
        job.files_done += 1;
    }
    // ok is stored before running is cleared, so a reader that sees running false finds the final
    // ok.
    const bool succeeded = !job.failed && !job.cancel;
    job.ok = succeeded;
    job.running = false;
}

} // namespace

void start_copy(CopyJob& job, const std::string& source, const std::string& destination,
                const std::vector<CopyItem>& plan) {
    assert(job.thread.get_id() != std::this_thread::get_id());
    if (job.thread.joinable()) job.thread.join();
    job.items.clear();
    uint64_t total = 0;
    // Only items that need copying are taken: a plan of 10, 20 and 30 bytes whose middle file is
    // already there gives files_total 2 and bytes_total 40.
    for (const CopyItem& item : plan) {
        if (!item.needs_copy) continue;
        job.items.push_back(item);
        total += item.size;
    }
    job.source = source;
    job.destination = destination;
    job.bytes_done = 0;
    job.bytes_total = total;
    job.files_done = 0;
    job.files_total = static_cast<int32_t>(job.items.size());
    job.ok = false;
    job.failed = false;
    job.cancel = false;
    job.error.clear();
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        // current is cleared under the mutex because copy_current may read it from another thread
        // at any time.
        job.current.clear();
    }
    job.running = true;
    job.thread = std::thread(copy_worker, &job);
}

std::string copy_current(CopyJob& job) {
    std::lock_guard<std::mutex> lock(job.mutex);
    return job.current;
}

// [SECTION] Folder size

namespace {

void add_folder(FolderSize& size, const std::string& folder, uint64_t& total) {
    std::vector<std::string> names;
    if (!list_folder(folder, names)) return;
    for (const std::string& name : names) {
        if (size.stop) return;
        const std::string path = join_path(folder, name);
        FileStatus st;
        // Statuses are taken without following links, unlike the estimate; no folder names are
        // excluded here.
        if (!file_status(path, FollowLinks::none, st)) continue;
        if (st.kind == FileKind::folder) {
            add_folder(size, path, total);
        } else if (st.kind == FileKind::file) {
            total += st.size;
            // The running total is published after each file for progress display.
            size.total = total;
        }
    }
}

void folder_size_worker(FolderSize* size, std::string folder) {
    uint64_t total = 0;
    FileStatus st;
    if (!folder.empty() && file_status(folder, FollowLinks::always, st) && st.kind == FileKind::folder) add_folder(*size, folder, total);
    // A missing folder gives total 0 and still ends with done true.
    size->total = total;
    const bool complete = !size->stop;
    size->running = false;
    size->done = complete;
}

} // namespace

void start_folder_size(FolderSize& size, const std::string& folder) {
    assert(size.thread.get_id() != std::this_thread::get_id());
    if (size.thread.joinable()) size.thread.join();
    size.total = 0;
    size.done = false;
    size.stop = false;
    size.running = true;
    size.thread = std::thread(folder_size_worker, &size, folder);
}

// [SECTION] Waiting and teardown

void wait_estimate(CopyEstimate& estimate) {
    // These only join; they do not set stop or cancel themselves.
    if (estimate.thread.joinable()) estimate.thread.join();
}

void wait_copy(CopyJob& job) {
    if (job.thread.joinable()) job.thread.join();
}

void wait_folder_size(FolderSize& size) {
    if (size.thread.joinable()) size.thread.join();
}

CopyEstimate::~CopyEstimate() {
    // stop is set before joining, so destruction waits only for the walk to notice it, not for the
    // whole walk.
    stop = true;
    if (thread.joinable()) thread.join();
}

CopyJob::~CopyJob() {
    // cancel is set before joining; copy_file_bytes receives it and can stop inside a file, after
    // which the part is removed.
    cancel = true;
    if (thread.joinable()) thread.join();
}

FolderSize::~FolderSize() {
    stop = true;
    if (thread.joinable()) thread.join();
}
