// Entry point of the kestrome executable.
//
// Storage runs (--estimate, --copy-to) count or copy the game files and end
// without a window. Every other run starts the window and the frame loop.
// A --select-piece or --drop number that is not decimal ends the run at once
// with code 2.
#include <cstdio>

#include "app/command_line.h"
#include "app/run_app.h"
#include "app/storage_run.h"

int main(int argc, char** argv) {
    CommandLineOptions options = parse_command_line(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s\n", options.error.c_str());
        return result_bad_arguments;
    }
    if (is_storage_run(options)) {
        bool copy = !options.copy_to.empty();
        return run_storage_flow(options.root, copy ? options.copy_to : options.estimate, copy);
    }
    return run_app(options);
}
