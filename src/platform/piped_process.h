// Another program started with a pipe to its standard input (the video
// encoder of flythroughs, which reads raw frames there).
//
// The program is started from an argument vector, never through a shell, so
// nothing in a file name can change what runs. Its standard output and
// error are the caller's. Writing to a program that has ended fails instead
// of ending this process (SIGPIPE is ignored once the first program starts).
//
// One body per system: piped_process_posix.cpp (posix_spawn) and
// piped_process_win32.cpp (CreateProcessW with an inheritable pipe); the
// search list's reading is shared (piped_process.cpp). The
// caller owns the record: finish_piped_process (or abandon) ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PipedProcess {
    intptr_t process = 0;  // the system's handle or id; 0 when not running
    intptr_t input = -1;   // the write end of the pipe; -1 when closed
};

// The folders of a search list such as PATH, in its order: the text between
// `separator`s (':' on Linux, ';' on Windows), empty entries left out.
std::vector<std::string> search_path_folders(const std::string& list, char separator);

// The full path of an executable called `name` (on Windows `name` + ".exe")
// in one of PATH's folders, in PATH's order; empty when there is none.
std::string find_program_on_path(const std::string& name);

// Starts argv[0] (a full path) with the arguments argv[1..]. False with
// `error` when it cannot start.
bool start_piped_process(const std::vector<std::string>& argv, PipedProcess& out, std::string& error);

// Writes all `size` bytes to the program's standard input; false when the
// pipe is closed or broke (the program ended).
bool write_piped_process(PipedProcess& p, const void* data, std::size_t size);

// Closes the program's standard input, waits for it to end and returns its
// exit code (-1 when it did not end normally or was not running).
int finish_piped_process(PipedProcess& p);
