// Windows implementation of the file system calls (see files.h): wide-char
// Win32 calls only, paths converted from UTF-8 at each call.
#include "platform/files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <vector>

#include "platform/utf16_win32.h"

namespace {

// One buffer of this size is allocated per copy, and each ReadFile asks for at most this many
// bytes, so cancel is checked at least once per 4 MiB.
constexpr DWORD kBlockSize = 4194304;  // 4 MiB

// FILETIME already counts 100-ns ticks since 1601-01-01, so joining its two 32-bit halves gives
// write_ticks directly, with no epoch shift as on POSIX.
int64_t ticks_of(const FILETIME& t) {
    return static_cast<int64_t>((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// Opens an entry for reading its attributes only (folders too).
HANDLE open_for_status(const std::wstring& path, bool follow_links) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder;
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself rather than what it points to.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, flags, nullptr);
}

bool status_of(HANDLE h, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Any reparse point counts as other, folder or not: a junction opened without following has
    // both bits set and is reported as other, so a walk never enters it.
    status.kind = folder ? (link ? FileKind::other : FileKind::folder) : (link ? FileKind::other : FileKind::file);
    status.size = status.kind == FileKind::file ? (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow : 0;
    status.write_ticks = ticks_of(info.ftLastWriteTime);
    // The 32-bit volume serial is widened; together with the 64-bit file index it tells whether
    // two paths name the same entry.
    status.volume = info.dwVolumeSerialNumber;
    status.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode) {
    // Mode strings are ASCII, so widening each byte as it stands gives the same mode for _wfopen.
    std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(utf16(path).c_str(), wide_mode.c_str());
}

bool file_status(const std::string& path, FollowLinks follow, FileStatus& status) {
    const std::wstring wide = utf16(path);
    if (follow == FollowLinks::always) {
        HANDLE h = open_for_status(wide, true);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = status_of(h, status);
        CloseHandle(h);
        return ok;
    }
    // A link is reported as `other` unless it is followed to a regular file.
    HANDLE h = open_for_status(wide, false);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = status_of(h, status);
    CloseHandle(h);
    if (!ok) return false;
    // A second lookup by name tells whether the entry itself is a link; status_of above has
    // already reported such an entry as other.
    DWORD attributes = GetFileAttributesW(wide.c_str());
    bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Under to_files only a link that is not a folder is reopened through to its target; under
    // none, or for a folder link, the entry stays other.
    if (link && follow == FollowLinks::to_files && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        h = open_for_status(wide, true);
        if (h == INVALID_HANDLE_VALUE) return false;
        ok = status_of(h, status);
        CloseHandle(h);
        return ok;
    }
    return true;
}

bool list_folder_names(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    std::wstring pattern = utf16(folder);
    // A separator is added only when missing: "C:\data" becomes "C:\data\*", while "C:\" becomes
    // "C:\*".
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    // ERROR_FILE_NOT_FOUND means the folder was searched but nothing matched, which gives true
    // with an empty list; any other failure gives false.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        names.push_back(utf8(data.cFileName, wcslen(data.cFileName)));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return true;
}

FileCopyResult copy_file_bytes(const std::string& source, const std::string& target,
                               const std::atomic<bool>& cancel, std::atomic<uint64_t>& bytes_done) {
    // The source is shared for reading and writing, so a file another program holds open for
    // writing can still be copied.
    HANDLE in = CreateFileW(utf16(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return FileCopyResult::source_unopened;
    // Share mode 0 keeps every other handle off the target during the copy; CREATE_ALWAYS
    // truncates an existing target.
    HANDLE out = CreateFileW(utf16(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return FileCopyResult::target_unopened;
    }
    std::vector<char> buffer(kBlockSize);
    // Starting at cancelled means a copy whose cancel flag is already set before the first block
    // reports cancelled.
    FileCopyResult result = FileCopyResult::cancelled;
    while (!cancel) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), kBlockSize, &got, nullptr)) {
            result = FileCopyResult::read_failed;
            break;
        }
        if (got == 0) {
            result = FileCopyResult::ok;
            break;
        }
        DWORD put = 0;
        if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
            result = FileCopyResult::write_failed;
            break;
        }
        // bytes_done grows only after a whole block has been written.
        bytes_done += got;
    }
    // A stop asked for while the last block was on its way still counts.
    if (result == FileCopyResult::ok && cancel) result = FileCopyResult::cancelled;
    if (result == FileCopyResult::ok) {
        FILETIME created, accessed, written;
        // Only the last write time is carried over; if it cannot be read, the target keeps its own
        // time and the copy still counts as done.
        if (GetFileTime(in, &created, &accessed, &written)) SetFileTime(out, nullptr, nullptr, &written);
        // On the disk before the caller renames it into place.
        if (!FlushFileBuffers(out)) result = FileCopyResult::write_failed;
    }
    CloseHandle(in);
    if (!CloseHandle(out) && result == FileCopyResult::ok) result = FileCopyResult::write_failed;
    return result;
}

// The system's text for an error code, without the trailing line break.
static std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // n counts the characters written, without the terminator; when FormatMessageW fails the text
    // is the bare code, such as "error 5".
    std::string message = n ? utf8(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // System messages end with a line break and sometimes a space, which would otherwise end up
    // inside the caller's error sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
    const std::wstring source = utf16(from), target = utf16(to);
    // While another writer replaces the same file (a second copy of the
    // program, another thread) or a reader has it open for a moment, Windows
    // refuses the replace with access denied or a sharing violation: wait a
    // little and try again, for up to about two seconds.
    DWORD code = 0;
    // Ten waits of 2 ms and then ninety of 20 ms add up to 1820 ms of sleeping, the "about two
    // seconds" of the header.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        code = GetLastError();
        // Only refusals that can clear up by themselves are retried; any other code stops at once
        // and its text is returned.
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) break;
        Sleep(attempt < 10 ? 2 : 20);
    }
    error = system_message(code);
    return false;
}

void remove_file(const std::string& path) { DeleteFileW(utf16(path).c_str()); }

uint64_t current_process_id() { return GetCurrentProcessId(); }

bool process_running(uint64_t id) {
    // Process ids are DWORDs, so 0 and anything above 32 bits name no process.
    if (id == 0 || id > 0xFFFFFFFFull) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    // Access denied means a process with that id exists but belongs to someone this process may
    // not query, so it counts as running.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has exited can still be opened while someone holds a handle to it; its exit
    // code tells it apart from a running one.
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

bool sync_descriptor(int descriptor) {
    const intptr_t handle = _get_osfhandle(descriptor);
    // _get_osfhandle gives -1 for a descriptor that is not open.
    if (handle == -1) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

// After this, each "\n" written through the stream goes to the file as CR LF.
void use_text_mode(std::FILE* file) { _setmode(_fileno(file), _O_TEXT); }

bool sync_file(std::FILE* file) { return sync_descriptor(_fileno(file)); }

// The rename is made with MOVEFILE_WRITE_THROUGH, which returns only when it
// is on the disk: the folder needs nothing more.
void sync_folder_of(const std::string&) {}

std::FILE* create_file_beside(const std::string& target, std::string& temp_path, std::string& error,
                              const char* suffix) {
    static std::atomic<uint64_t> counter{0};
    // Names look like target + ".<pid>-<n>" + suffix; the shared counter's fetch_add gives each
    // thread its own n.
    const std::string stem = target + "." + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = stem + std::to_string(counter.fetch_add(1)) + suffix;
        const std::wstring wide = utf16(name);
        // CREATE_NEW fails when the name already exists, which is what makes the name belong to
        // this writer alone.
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            // A name left by an earlier run of a process with the same id:
            // take the next one.
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            error = system_message(code);
            return nullptr;
        }
        // On success the descriptor owns the handle; on failure the handle is still ours to close.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            error = "cannot open " + name;
            CloseHandle(h);
            // The empty file is removed so that a failure leaves nothing behind, as
            // begin_replacing_file promises.
            DeleteFileW(wide.c_str());
            return nullptr;
        }
        std::FILE* f = _fdopen(fd, "wb");
        if (!f) {
            error = "cannot open " + name;
            _close(fd);  // closes the handle too
            DeleteFileW(wide.c_str());
            return nullptr;
        }
        temp_path = std::move(name);
        return f;
    }
    // Reached only after 64 names in a row were already taken.
    error = "no free temporary name beside " + target;
    return nullptr;
}
