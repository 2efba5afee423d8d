// Storage runs: `--estimate` and `--copy-to` on the command line.
//
// Counts (estimate) or copies the game files of `root` into `destination`,
// printing the fixed lines to standard error, and returns the process result
// code (0 done, 2 no root or no server.dll, 4 the copy failed). No window is
// created. `root` may be empty (then the "need --root" line and 2).
#pragma once

#include <string>

int run_storage_flow(const std::string& root, const std::string& destination, bool copy);
