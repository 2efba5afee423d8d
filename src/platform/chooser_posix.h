// The external chooser runner the Linux dialogs share (choose_folder in
// system_posix.cpp, system_choose_file in dialogs_posix.cpp). Linux only: the
// Windows build shows the system's own dialogs and has no such runner.
#pragma once

#include <string>
#include <vector>

// Starts an external chooser program directly (argv[0] looked up on PATH, no
// shell), waits for it and captures up to 64 KiB of its standard output and
// its exit status. False when the program could not be started (not
// installed).
bool run_chooser(const std::vector<std::string>& args, std::string& output, int& status);
