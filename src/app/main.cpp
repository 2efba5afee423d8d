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
#include <vector>

#include "app/command_line.h"
#include "app/help_text.h"
#include "app/run_app.h"
#include "app/storage_run.h"
#include "platform/memory.h"
#include "platform/system.h"
#include "scene/analysis.h"

int main(int argc, char** argv) {
    process_start();
    tune_allocator();
    // UTF-8 arguments (on Windows from the wide-character command line).
    std::vector<std::string> args = process_arguments(argc, argv);
    std::vector<const char*> arg_pointers;
    for (const std::string& a : args) arg_pointers.push_back(a.c_str());
    CommandLineOptions options = parse_command_line(int(arg_pointers.size()), arg_pointers.data());
    if (options.help || options.version || is_storage_run(options) || is_batch_run(options) ||
        !options.error.empty())
        attach_parent_console();
    int result = 0;
    if (options.help || options.version) {
        std::string text = options.help ? help_text() : version_text();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        process_end();
        return result_ok;
    }
    if (options.error.empty() && !options.measure.empty()) {
        // Two points need no map: answered before anything starts.
        float a[3], b[3];
        parse_point_pair(options.measure, a, b);
        std::string line = measurement_text(measure({a[0], a[1], a[2]}, {b[0], b[1], b[2]}));
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        CommandLineOptions rest = options;
        rest.measure.clear();
        if (!is_batch_run(rest) && !is_storage_run(rest)) {
            process_end();
            return result_ok;
        }
    }
    const bool asks_map = !options.sightline.empty() || !options.viewshed.empty();
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s\n", options.error.c_str());
        result = result_bad_arguments;
    } else if (asks_map && options.open.empty() && options.load.empty()) {
        std::fprintf(stderr, "%s: no map to look at; give --open or --load\n",
                     options.sightline.empty() ? "--viewshed" : "--sightline");
        result = result_no_map;
    } else if (is_storage_run(options)) {
        bool copy = !options.copy_to.empty();
        result = run_storage_flow(options.root, copy ? options.copy_to : options.estimate, copy);
    } else {
        result = run_app(options);
    }
    process_end();
    return result;
}
