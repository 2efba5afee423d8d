/*
 * Runs a piped program on Windows. find_program_on_path tries name + ".exe" in each PATH folder in
 * turn. start_piped_process builds a quoted UTF-16 command line and starts argv[0] with an
 * inheritable pipe's read end as its standard input. write_piped_process writes to the pipe's
 * write end. finish_piped_process closes that end, waits for the process and reads its exit code.
 * The handles travel as integers in PipedProcess.
 */
#include "platform/piped_process.h"

#include <windows.h>

#include "platform/utf16_win32.h"

namespace {

// One argument quoted for CommandLineToArgvW and the C runtime: inside
// quotes, backslashes are literal except before a quote, where they double.
std::wstring quoted(const std::wstring& arg) {
    // Arguments without blanks, tabs, newlines or quotes pass unquoted; an empty argument still
    // becomes "".
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote double and one more escapes the quote, so a\"b becomes
        // "a\\\"b".
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

}  // namespace

std::string find_program_on_path(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos) return {};
    // The first call returns the size including the terminating null, and the second returns the
    // length without it, so the resize drops the null.
    DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (n == 0) return {};
    std::wstring list(n, L'\0');
    list.resize(GetEnvironmentVariableW(L"PATH", list.data(), n));
    const std::wstring file = utf16(name) + L".exe";
    for (std::string folder : search_path_folders(utf8(list), ';')) {
        // Folders are never empty here, because search_path_folders drops empty entries; one
        // without a trailing separator gets a backslash.
        if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
        const std::wstring candidate = utf16(folder) + file;
        DWORD attributes = GetFileAttributesW(candidate.c_str());
        // Any match that is not a directory is returned; whether it runs is left to
        // CreateProcessW.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return utf8(candidate);
    }
    return {};
}

bool start_piped_process(const std::vector<std::string>& argv, PipedProcess& out, std::string& error) {
    out = PipedProcess{};
    if (argv.empty()) {
        error = "no program to start";
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    // The handles are created inheritable so the child can receive the read end; 1 << 20 is the
    // suggested buffer size.
    if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 20)) {
        error = "could not make a pipe";
        return false;
    }
    // Were the write end inherited too, the child would keep its own input open and never reach
    // end of file.
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);  // only the child's end is inherited
    std::wstring line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += L' ';
        line += quoted(utf16(a));
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = read_end;
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    const std::wstring program = utf16(argv[0]);
    // Passing TRUE hands the read end to the child. CREATE_NO_WINDOW keeps a console program from
    // opening a window, and line.data() is writable as CreateProcessW requires.
    BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &si, &pi);
    // The parent's copy of the read end is closed whether or not the start succeeded.
    CloseHandle(read_end);
    if (!ok) {
        CloseHandle(write_end);
        error = "could not start " + argv[0];
        return false;
    }
    CloseHandle(pi.hThread);
    out.process = reinterpret_cast<intptr_t>(pi.hProcess);
    out.input = reinterpret_cast<intptr_t>(write_end);
    return true;
}

bool write_piped_process(PipedProcess& p, const void* data, std::size_t size) {
    if (p.input == -1) return false;
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        // Writes go in chunks of at most 1 << 30 bytes, so each count fits a DWORD.
        DWORD chunk = size > (1u << 30) ? (1u << 30) : DWORD(size), written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(p.input), at, chunk, &written, nullptr) || written == 0) return false;
        at += written;
        size -= written;
    }
    return true;
}

int finish_piped_process(PipedProcess& p) {
    if (p.input != -1) CloseHandle(reinterpret_cast<HANDLE>(p.input));
    p.input = -1;
    if (p.process == 0) return -1;
    HANDLE process = reinterpret_cast<HANDLE>(p.process);
    p.process = 0;
    DWORD code = 0;
    // The wait has no timeout, and a failed wait or exit-code query gives -1.
    bool ok = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ok ? int(code) : -1;
}
