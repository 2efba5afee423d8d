// POSIX implementation of the process-wide services (see system.h), and the
// external chooser runner the Linux dialogs share (chooser_posix.h).
#include "platform/system.h"
#include "platform/dialogs.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/chooser_posix.h"

// Passed to posix_spawnp, so the chooser program inherits the program's whole environment.
extern char** environ;

namespace fs = std::filesystem;

void process_start() {}
void process_end() {}

std::vector<std::string> process_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    // Null entries become empty strings, so the result always holds argc entries.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

void attach_parent_console() {}

// With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending the
// process.
void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

bool environment_value(const char* name, std::string& value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    value = v;
    return true;
}

std::string user_data_base() {
    std::string v;
    // LOCALAPPDATA, when set at all, is returned as it is, before any XDG rule is checked.
    if (environment_value("LOCALAPPDATA", v)) return v;
    // XDG_DATA_HOME counts only when non-empty and absolute; a relative value falls through to
    // HOME.
    if (environment_value("XDG_DATA_HOME", v) && !v.empty() && fs::path(v).is_absolute()) return v;
    // For example, HOME=/home/a gives /home/a/.local/share; with nothing usable the current
    // directory "." is used.
    if (environment_value("HOME", v) && !v.empty()) return (fs::path(v) / ".local" / "share").string();
    return ".";
}

std::string executable_path() {
    std::error_code ec;
    // An empty string comes back when the link cannot be read, for example without /proc.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

// Spawns args[0] (searched on PATH) with its standard output on a pipe, collects that output and
// stores the exit code in status, or -1 when the child did not exit normally. Returns false when
// the pipe or spawn fails or the child exits with 127.
bool run_chooser(const std::vector<std::string>& args, std::string& output, int& status) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes stdout and both original descriptors are closed,
    // so stdout is the only writer left.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end right away; otherwise read would never see end of file once
    // the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            // Reading continues past the limit but extra data is dropped, so the child never
            // blocks on a full pipe; the check comes before the append, so 65000 bytes plus a
            // 4096-byte read still gives 69096.
            if (output.size() < 65536) output.append(buffer, std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int wstatus = 0;
    // Retried on EINTR so the child is always reaped.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // Exit 127 from a spawned child means the program itself was not found.
    return status != 127;
}

// Tries zenity, then kdialog; the first that actually runs decides the result, and *shown reports
// whether any chooser ran.
std::string choose_folder(const std::string& title, const std::string& start, bool* shown) {
    if (shown) *shown = false;
    std::vector<std::vector<std::string>> choosers = {
        {"zenity", "--file-selection", "--directory", "--title=" + title, "--filename=" + start},
        {"kdialog", "--title", title, "--getexistingdirectory", start},
    };
    // Attached to the main window, so a window manager keeps it above and modal.
    if (const uint64_t parent = dialog_parent_window()) {
        choosers[0].push_back("--attach=" + std::to_string(parent));
        choosers[1].push_back("--attach");
        choosers[1].push_back(std::to_string(parent));
    }
    for (const auto& chooser : choosers) {
        std::string output;
        int status = -1;
        if (!run_chooser(chooser, output, status)) continue;  // not installed
        if (shown) *shown = true;
        if (status != 0) return {};                         // cancelled or failed
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        std::error_code ec;
        // Anything other than an existing directory yields an empty result.
        if (output.empty() || !fs::is_directory(output, ec)) return {};
        return output;
    }
    return {};
}

bool local_time(int64_t seconds, std::tm& out) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

void lower_thread_priority() {
#ifdef __linux__
    // Linux keeps a nice value per thread: the thread's own id names it.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    const int now = getpriority(PRIO_PROCESS, tid);
    // Only raises the nice value to 10; a thread already at 10 or above is left alone.
    if (now < 10) setpriority(PRIO_PROCESS, tid, 10);
#endif
}

std::vector<std::string> label_font_files() {
    return {"/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
            "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf", "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf"};
}
