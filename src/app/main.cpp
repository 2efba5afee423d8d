// Entry point of the kestrome executable.
//
// --help and --version print to standard output and end with 0 before
// anything else (no window, no settings, no game folder).
//
// Storage runs (--estimate, --copy-to) count or copy the game files and end
// without a window. Every other run starts the window and the frame loop.
// A --select-piece or --drop number that is not decimal ends the run at once
// with code 2.
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/help_text.h"
#include "app/run_app.h"
#include "app/storage_run.h"

int main(int argc, char** argv) {
    CommandLineOptions options = parse_command_line(argc, argv);
    if (options.help || options.version) {
        std::string text = options.help ? help_text() : version_text();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return result_ok;
    }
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
