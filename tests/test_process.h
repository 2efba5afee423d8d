// Starting programs from the tests with an argument vector and no shell, on
// Linux and under Wine:
// - run_program starts a program of the system the tests run on: the
//   kestrome executable, make_demo_game (Windows programs under Wine);
// - run starts one of the machine's own Linux tools (ImageMagick, node,
//   assimp, xz). Under Wine the test executables are Windows programs, but
//   CreateProcessW still starts Linux programs; arguments that name files
//   (on drive C: or Z:) are passed as the Linux paths Wine maps them to, and
//   the program's output and exit code come back through files /bin/sh
//   writes.
// Plus the small process services the tests share (temporary folders,
// environment variables, sleeping).
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
extern char** environ;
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
    base = base.substr(base.find_last_of("/\\") + 1);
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

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A whole text file (what a program printed, a list file it wrote), read in
// the system's text mode as it was written; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A screenshot the program wrote (--shot: a 24-bit bottom-up BMP), as RGB
// pixels with the top row first. Width 0 when the file is missing or not
// such a picture.
struct Bmp {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // (r, g, b) of pixel (x, y), the top row 0.
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    // How many pixels of the box (x0, y0) - (x1, y1), cut to the picture,
    // satisfy `test(r, g, b)`.
    int count(float x0, float y0, float x1, float y1, const std::function<bool(int, int, int)>& test) const {
        int n = 0;
        for (int y = std::max(int(y0), 0); y < std::min(int(y1), height); ++y)
            for (int x = std::max(int(x0), 0); x < std::min(int(x1), width); ++x) {
                const uint8_t* p = at(x, y);
                if (test(p[0], p[1], p[2])) ++n;
            }
        return n;
    }
    // How many pixels of the box are within `tol` of (r, g, b) in each channel.
    int count_near(int x0, int y0, int x1, int y1, int r, int g, int b, int tol) const {
        return count(float(x0), float(y0), float(x1), float(y1), [&](int pr, int pg, int pb) {
            return std::abs(pr - r) <= tol && std::abs(pg - g) <= tol && std::abs(pb - b) <= tol;
        });
    }
};

inline Bmp read_bmp(const std::filesystem::path& file) {
    Bmp b;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return b;
    auto u32 = [&](size_t at) {
        return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
    };
    const uint32_t offset = u32(10);
    const int w = int(u32(18)), h = int(u32(22));
    if (w <= 0 || h <= 0 || d[28] != 24) return b;
    const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
    if (offset > d.size() || d.size() - offset < row * size_t(h)) return b;
    b.width = w;
    b.height = h;
    b.rgb.resize(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &d[offset + row * size_t(h - 1 - y) + size_t(x) * 3];
            uint8_t* q = &b.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
    return b;
}

// How run_program starts a program.
struct ProgramOptions {
    std::filesystem::path cwd;               // empty: this process's folder
    std::vector<std::string> set_env;        // "NAME=value" pairs added to this process's environment
    std::vector<std::string> drop_env;       // names removed from it
    std::filesystem::path out, err;          // where its standard output and error go; empty: discarded
};

#ifdef _WIN32
// One argument quoted for CreateProcessW's command line, as the C runtime
// splits it again (backslashes before a quote are doubled).
inline std::wstring quoted_argument(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
    std::wstring out = L"\"";
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < a.size() && a[i] == L'\\') ++i, ++slashes;
        if (i == a.size()) {
            out.append(slashes * 2, L'\\');
            break;
        }
        if (a[i] == L'"') {
            out.append(slashes * 2 + 1, L'\\');
        } else {
            out.append(slashes, L'\\');
        }
        out.push_back(a[i]);
    }
    out.push_back(L'"');
    return out;
}
inline std::wstring wide(const std::string& s);
#endif

// A program started by start_program.
struct Started {
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    pid_t pid = -1;
#endif
    bool started() const {
#ifdef _WIN32
        return process != nullptr;
#else
        return pid > 0;
#endif
    }
};

// Starts argv[0] (a path) with the rest of argv as its arguments and does
// not wait for it (see finished, wait_program, kill_program).
inline Started start_program(const std::vector<std::string>& argv, const ProgramOptions& o = {}) {
    Started started_program;
    if (argv.empty()) return started_program;
    auto dropped = [&](const std::string& entry) {
        auto same_name = [&](const std::string& name) {
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
        };
        for (const std::string& name : o.drop_env)
            if (same_name(name)) return true;
        for (const std::string& set : o.set_env)
            if (same_name(set.substr(0, set.find('=')))) return true;
        return false;
    };
#ifdef _WIN32
    std::wstring block;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* e = env; *e; e += wcslen(e) + 1) {
            std::wstring w = e;
            int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
            std::string u(size_t(n), '\0');
            WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), u.data(), n, nullptr, nullptr);
            if (!dropped(u)) block += w + L'\0';
        }
        FreeEnvironmentStringsW(env);
    }
    for (const std::string& set : o.set_env) block += wide(set) + L'\0';
    block += L'\0';
    std::wstring line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += L' ';
        line += quoted_argument(wide(a));
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto open_output = [&](const std::filesystem::path& p) {
        return CreateFileW(p.empty() ? L"NUL" : p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = open_output(o.out);
    HANDLE err = o.err == o.out && !o.out.empty() ? out : open_output(o.err);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::wstring program = wide(argv[0]);
    std::wstring cwd = o.cwd.empty() ? std::wstring() : o.cwd.wstring();
    BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                  block.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    CloseHandle(in);
    if (err != out) CloseHandle(err);
    CloseHandle(out);
    if (!started) return started_program;
    CloseHandle(pi.hThread);
    started_program.process = pi.hProcess;
    return started_program;
#else
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!dropped(*e)) env.push_back(*e);
    env.insert(env.end(), o.set_env.begin(), o.set_env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    const std::string out = o.out.empty() ? std::string("/dev/null") : o.out.string();
    const std::string err = o.err.empty() ? std::string("/dev/null") : o.err.string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!o.err.empty() && o.err == o.out)
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argp[0], &fa, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) started_program.pid = pid;
    return started_program;
#endif
}

// True once the program has ended; `code` is then its exit code (-1 when it
// was killed).
inline bool finished(Started& p, int& code) {
#ifdef _WIN32
    if (!p.process || WaitForSingleObject(p.process, 0) != WAIT_OBJECT_0) return false;
    DWORD exit_code = DWORD(-1);
    GetExitCodeProcess(p.process, &exit_code);
    CloseHandle(p.process);
    p.process = nullptr;
    code = int(exit_code);
    return true;
#else
    int status = 0;
    if (p.pid <= 0 || waitpid(p.pid, &status, WNOHANG) != p.pid) return false;
    p.pid = -1;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
#endif
}

// Waits for the program to end; its exit code, or -1 when it was killed or
// never started.
inline int wait_program(Started& p) {
#ifdef _WIN32
    if (!p.process) return -1;
    WaitForSingleObject(p.process, INFINITE);
#else
    if (p.pid <= 0) return -1;
    int status = 0;
    while (waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
    }
    p.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    int code = -1;
    finished(p, code);
    return code;
}

// Ends the program at once, as a kill from outside would (SIGKILL; on
// Windows TerminateProcess), and waits for it to be gone.
inline void kill_program(Started& p) {
#ifdef _WIN32
    if (!p.process) return;
    TerminateProcess(p.process, 137);
    WaitForSingleObject(p.process, INFINITE);
    CloseHandle(p.process);
    p.process = nullptr;
#else
    if (p.pid <= 0) return;
    kill(p.pid, SIGKILL);
    int status = 0;
    while (waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
    }
    p.pid = -1;
#endif
}

// Runs argv[0] (a path) with the rest of argv as its arguments and waits for
// it. Returns its exit code, or -1 when it could not be started.
inline int run_program(const std::vector<std::string>& argv, const ProgramOptions& o = {}) {
    Started p = start_program(argv, o);
    return wait_program(p);
}

// How the tests start the real kestrome binary for a batch run: in `dir`,
// with a data folder there and a home of its own (`dir` unless given). On
// Linux without a display (SDL's offscreen driver); under Wine on the X
// server Wine was started with, the only way a Windows program gets a window
// there.
//
// Under the sanitizer build memory errors are still caught, but leak reports
// are off for runs of the real binary: Mesa's software renderer keeps
// allocations inside a driver that is unloaded before the leak check, so its
// reports cannot be told apart from ours, and unwinding every allocation
// slowly to name them deadlocks inside the driver's shader compiler. Our own
// code is leak-checked by the in-process tests.
inline ProgramOptions batch_run_options(const std::filesystem::path& dir, const std::filesystem::path& home = {}) {
    ProgramOptions o;
    o.cwd = dir;
    o.set_env = {"LOCALAPPDATA=" + (dir / "local").string(), "HOME=" + (home.empty() ? dir : home).string(),
                 "SDL_VIDEODRIVER=offscreen", "LSAN_OPTIONS=detect_leaks=0"};
#ifndef _WIN32
    o.drop_env = {"DISPLAY", "WAYLAND_DISPLAY"};
#endif
    return o;
}

// A temporary folder for batch runs of the program, with an empty "home"
// folder inside, removed with its contents when the object goes (a test
// fixture's member: made before SetUp, removed after TearDown).
struct RunFolder {
    std::filesystem::path dir;
    explicit RunFolder(const char* pattern) : dir(make_temp_folder(pattern)) {
        if (!dir.empty()) std::filesystem::create_directories(dir / "home");
    }
    ~RunFolder() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
};

// How a batch run ended: its exit code (-1 when it did not exit normally)
// and what it wrote to standard error.
struct BatchResult {
    int code = -1;
    std::string err;
};

// Runs `argv` (the program first) as a batch run in `dir` with the home
// `dir`/home (batch_run_options), also without the variables `drop`.
inline BatchResult run_batch(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                             const std::vector<std::string>& drop = {}) {
    ProgramOptions o = batch_run_options(dir, dir / "home");
    o.drop_env.insert(o.drop_env.end(), drop.begin(), drop.end());
    o.err = dir / "stderr.txt";
    BatchResult r;
    r.code = run_program(argv, o);
    r.err = read_text(o.err);
    return r;
}

#ifdef _WIN32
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
