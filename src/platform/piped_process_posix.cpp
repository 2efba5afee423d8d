/*
 * Runs a piped program on POSIX. find_program_on_path picks the first regular, executable file of
 * that name in PATH. start_piped_process spawns argv[0] with a pipe's read end as its standard
 * input. write_piped_process feeds the write end, and finish_piped_process closes that end and
 * reaps the child. The PipedProcess record carries the pid and the write descriptor between these
 * calls.
 */
#include "platform/piped_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

std::string find_program_on_path(const std::string& name) {
    // A name containing a slash is a path and is not searched; it returns empty, as an empty name
    // does.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    const char* path = std::getenv("PATH");
    if (!path) return {};
    for (const std::string& folder : search_path_folders(path, ':')) {
        std::string candidate = folder + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool start_piped_process(const std::vector<std::string>& argv, PipedProcess& out, std::string& error) {
    out = PipedProcess{};
    if (argv.empty()) {
        error = "no program to start";
        return false;
    }
    // A program that ends early must not end this one through SIGPIPE on
    // the next write; the write reports EPIPE instead.
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child except the dup2 copy on its stdin. Without it the
    // child would hold the write end and never see end of input.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("could not make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must already be a full path.
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        error = "could not start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    out.process = pid;
    out.input = fds[1];
    return true;
}

bool write_piped_process(PipedProcess& p, const void* data, std::size_t size) {
    if (p.input < 0) return false;
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(int(p.input), at, size);
        // A write cut short by a signal is retried, and partial writes advance until every byte is
        // sent.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= std::size_t(n);
    }
    return true;
}

int finish_piped_process(PipedProcess& p) {
    if (p.input >= 0) ::close(int(p.input));
    p.input = -1;
    if (p.process == 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_t(p.process), &status, 0);
    } while (r < 0 && errno == EINTR);
    p.process = 0;
    // A child ended by a signal, or a failed wait, gives -1.
    if (r < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
