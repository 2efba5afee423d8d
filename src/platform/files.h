// The file system calls of the core, behind one small interface with one
// implementation per system: files_posix.cpp (Linux) and files_win32.cpp
// (Windows, wide-character calls only).
//
// Every path given or returned here is UTF-8. On Windows a std::string turned
// into std::filesystem::path directly is read in the process's ANSI code
// page, which mangles every non-ASCII name; utf8_path makes the path from
// UTF-8 on every system, so core code builds its paths through it.
//
// Thread-safe: the functions keep no state.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The path named by UTF-8 text, and the UTF-8 text of a path.
inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}
inline std::string utf8_text(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// fopen with a UTF-8 path (`mode` as for fopen: "rb", "wb", "w", ...). The
// caller closes the file with fclose.
std::FILE* open_file(const std::string& path, const char* mode);

// What a directory entry is. A link to a file counts as the file when the
// caller follows links; a link to a folder is never a folder, so a walk
// cannot loop.
enum class FileKind { other, folder, file };

struct FileStatus {
    FileKind kind = FileKind::other;
    uint64_t size = 0;         // bytes, files only
    int64_t write_ticks = 0;   // last write, 100-ns ticks since 1601-01-01 UTC
    uint64_t volume = 0;       // with `index`: the same pair means the same folder or file
    uint64_t index = 0;
};

// Which links file_status follows: none (a link is `other`), links to
// regular files only (a walk never enters a linked folder), or every link.
enum class FollowLinks { none, to_files, always };

// Status of `path`. False when the entry cannot be examined.
bool file_status(const std::string& path, FollowLinks follow, FileStatus& status);

// Entry names of `folder` (without "." and ".."), in no particular order.
// False when the folder cannot be opened.
bool list_folder_names(const std::string& folder, std::vector<std::string>& names);

// How copying one file's bytes ended.
enum class FileCopyResult { ok, cancelled, source_unopened, target_unopened, read_failed, write_failed };

// Copies the bytes of `source` into `target` (created or truncated), in
// blocks of at most 4 MiB: `cancel` is checked before each block and
// `bytes_done` grows after it. On success the target takes the source's last
// write time and is flushed to the disk before it is closed. On failure the target may hold part of the
// bytes; the caller removes it.
FileCopyResult copy_file_bytes(const std::string& source, const std::string& target,
                               const std::atomic<bool>& cancel, std::atomic<uint64_t>& bytes_done);

// Renames `from` over `to`, replacing an existing `to` in one step. On
// failure `error` holds the system's reason. Windows refuses a replace while
// another writer replaces the same file or a reader holds it open; such a
// refusal is tried again for up to about two seconds before it counts.
bool replace_file(const std::string& from, const std::string& to, std::string& error);

// This process's id, and whether the process with id `id` is still running
// (a leftover temporary file of a running program is not removed).
uint64_t current_process_id();
bool process_running(uint64_t id);

// Removes a file; failures are ignored.
void remove_file(const std::string& path);

// Creates a new, empty file for writing (binary) in the folder of `target`,
// under a name that no other writer uses: the target's name, this process's
// id and a counter, created exclusively, so an existing file is never
// reused and two running copies of the program (or two threads) never write
// into the same temporary file. Its path goes to `temp_path`; the caller
// closes it with fclose. nullptr when no file could be made (missing
// folder, no permission), with the system's reason in `error`.
// `suffix` ends the name (".tmp" unless another is given, such as ".part").
std::FILE* create_file_beside(const std::string& target, std::string& temp_path, std::string& error,
                              const char* suffix = ".tmp");

// A file being written under a temporary name beside its target, to be
// renamed over the target when every byte is in (begin_replacing_file ->
// writes to `file` -> finish_replacing_file). A target that exists and is
// not a regular file (a device such as /dev/full, a pipe) is written in
// place instead: renaming over it would replace the device with a file.
struct ReplacingWrite {
    std::FILE* file = nullptr;
    std::string target;
    std::string temp;       // empty when written in place
    bool in_place = false;
    int write_error = 0;    // errno of a failed write, kept by the writer for the message
};

// How begin_replacing_file opens the file: bytes as given, or the platform's
// text mode (CR LF line ends on Windows) for the plain-text lists.
enum class WriteMode { binary, text };

// Opens the file to write for `target` (see ReplacingWrite). False with the
// system's reason in `error` when no file could be made (missing folder, no
// permission); nothing is left behind then.
bool begin_replacing_file(const std::string& target, ReplacingWrite& write, std::string& error,
                          WriteMode mode = WriteMode::binary);

// Switches an open file to the platform's text mode (nothing on POSIX).
void use_text_mode(std::FILE* file);

// Ends a write begun by begin_replacing_file, durably: flushes the buffers,
// has the system put the temporary file's bytes on the disk (fdatasync;
// FlushFileBuffers on Windows), closes it, renames it over the target
// (MoveFileExW with MOVEFILE_WRITE_THROUGH on Windows) and then flushes the
// folder so that the rename itself survives a power cut (POSIX). A write
// error seen on the way (`failed`, or the stream's error flag) counts too.
// On failure the temporary file is removed, the target keeps what it held
// and `error` names the file and says why. `write` is closed either way.
bool finish_replacing_file(ReplacingWrite& write, bool failed, std::string& error);

// Drops a write begun by begin_replacing_file without touching the target.
void abandon_replacing_file(ReplacingWrite& write);

// Puts the bytes written to `file` on the disk (after fflush): fdatasync on
// POSIX, FlushFileBuffers on Windows. False when the system refused.
bool sync_file(std::FILE* file);
bool sync_descriptor(int descriptor);

// Flushes the folder holding `path` so that a rename into it is on the disk
// (POSIX; on Windows the rename is written through and this does nothing).
void sync_folder_of(const std::string& path);

// Test hook: when set, called at each durable step of a replacing write with
// the step's name ("sync" with the temporary file, "rename" with the target,
// "sync-folder" with the folder) in the order they happen. Any thread; the
// hook must be thread-safe. nullptr (the default) turns it off.
using FileStepHook = void (*)(const char* step, const std::string& path);
void set_file_step_hook(FileStepHook hook);
void report_file_step(const char* step, const std::string& path);

// How write_file_atomically ended: done, no temporary file could be made
// beside the target, or the bytes or the rename failed.
enum class FileWriteResult { ok, not_created, not_written };

// Writes `bytes` as the whole new content of `target` in one step, durably
// (begin_replacing_file / finish_replacing_file). Readers see the old
// content or the complete new one, never a mix, and of two writers at once
// the last rename wins whole. On failure the target keeps what it held, the
// temporary file is removed and `error` says why.
FileWriteResult write_file_atomically(const std::string& target, std::string_view bytes, std::string& error);
