// Starting outside programs from the tests (ImageMagick, node, assimp, xz)
// with an argument vector and no shell, on Linux and under Wine.
//
// Under Wine the test executables are Windows programs, but CreateProcessW
// still starts the machine's own Linux programs; arguments that name files
// (on drive C: or Z:) are passed as the Linux paths Wine maps them to, and
// the program's output and exit code come back through files /bin/sh writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test_process {

struct RunResult {
    bool started = false;
    int exit_code = -1;
    std::string output;  // standard output and error together (when captured)
};

inline int process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return int(getpid());
#endif
}

// A new empty folder under the temporary folder, named from the last part
// of `pattern` (as for mkdtemp, "/tmp/name-XXXXXX"); empty when none could be
// made.
inline std::filesystem::path make_temp_folder(const char* pattern) {
#ifdef _WIN32
    std::string base = pattern;
    base = base.substr(base.find_last_of('/') + 1);
    base = base.substr(0, base.find("XXXXXX"));
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  (base + std::to_string(process_id()) + "-" + std::to_string(counter++) + "-" +
                                   std::to_string(tick % 1000000));
        std::error_code ec;
        if (std::filesystem::create_directory(p, ec)) return p;
    }
    return {};
#else
    std::string t = pattern;
    char* made = mkdtemp(t.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
#endif
}

// Sets or removes an environment variable of this process (on Windows both
// the C runtime's copy and the system's, which the program reads).
inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}
inline void unset_env(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
    SetEnvironmentVariableA(name, nullptr);
#else
    unsetenv(name);
#endif
}

#ifdef _WIN32
inline std::wstring wide(const std::string& s);

// A Windows path inside an argument ("C:\\x\\y", "rgba:C:\\x\\y") turned into
// the Linux path Wine maps it to (wine_get_unix_file_name); other
// arguments are passed unchanged.
inline std::string linux_argument(const std::string& arg) {
    using ToUnix = char*(__cdecl*)(const wchar_t*);
    static ToUnix to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    for (size_t i = 0; i + 2 < arg.size(); ++i) {
        char d = arg[i];
        bool letter = (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
        if (letter && arg[i + 1] == ':' && (arg[i + 2] == '\\' || arg[i + 2] == '/') && (i == 0 || arg[i - 1] == ':')) {
            if (!to_unix) return arg;
            char* unix_path = to_unix(wide(arg.substr(i)).c_str());
            if (!unix_path) return arg;
            std::string out = arg.substr(0, i) + unix_path;
            HeapFree(GetProcessHeap(), 0, unix_path);
            return out;
        }
    }
    return arg;
}

inline std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

// Where `program` lives on the Linux side ("node" -> "/usr/bin/node").
inline std::string linux_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        std::string p = std::string(dir) + program;
        std::wstring w = wide("Z:" + p);
        for (wchar_t& c : w)
            if (c == L'/') c = L'\\';
        if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) return p;
    }
    return {};
}
#endif

// Runs `program` (looked up on PATH) with `args`; `capture` keeps what it
// prints.
inline RunResult run(const std::string& program, const std::vector<std::string>& args, bool capture = true) {
    RunResult r;
#ifdef _WIN32
    std::string path = linux_program(program);
    if (path.empty()) return r;
    // Wine starts a Linux program but cannot hand it our pipes, wait for it
    // or read its exit code: /bin/sh runs it with its output sent to a file
    // and then writes the exit code to a second file, which is awaited.
    static std::atomic<int> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("kestrome-run-" + std::to_string(process_id()) + "-" + std::to_string(counter++));
    const std::string out_file = base.string() + ".out", code_file = base.string() + ".code";
    std::error_code ec;
    std::filesystem::remove(code_file, ec);
    const std::string out_unix = linux_argument(out_file), code_unix = linux_argument(code_file);
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "out=\"$1\"; code=\"$2\"; shift 2; \"$@\" > \"$out\" 2>&1 < /dev/null; "
                                     "echo $? > \"$code.part\"; mv \"$code.part\" \"$code\"",
                                     "sh", out_unix, code_unix, path};
    for (const std::string& a : args) argv.push_back(linux_argument(a));
    std::string line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += ' ';
        line += '"';
        for (char c : arg) {
            if (c == '"') line += '\\';
            line += c;
        }
        line += '"';
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring command = wide(line);
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return r;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; !std::filesystem::exists(code_file, ec); waited += 20) {
        if (waited > 600000) return r;  // ten minutes
        Sleep(20);
    }
    std::string code, output;
    {
        FILE* f = _wfopen(std::filesystem::path(code_file).c_str(), L"rb");
        char buf[4096];
        size_t n;
        while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) code.append(buf, n);
        if (f) fclose(f);
        f = _wfopen(std::filesystem::path(out_file).c_str(), L"rb");
        while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) output.append(buf, n);
        if (f) fclose(f);
    }
    std::filesystem::remove(code_file, ec);
    std::filesystem::remove(out_file, ec);
    r.exit_code = std::atoi(code.c_str());
    r.started = r.exit_code != 127;
    if (capture) r.output = output;
    return r;
#else
    int fds[2];
    if (capture && pipe(fds) != 0) return r;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        if (capture) {
            close(fds[0]);
            close(fds[1]);
        }
        return r;
    }
    if (pid == 0) {
        if (capture) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
        }
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    if (capture) {
        close(fds[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
        close(fds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.started = WIFEXITED(status) && WEXITSTATUS(status) != 127;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
#endif
}

}  // namespace test_process
