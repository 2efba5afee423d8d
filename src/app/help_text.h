// What `kestrome --help` and `kestrome --version` print.
//
// The option and result-code tables here are the only copy in the code; the
// README's "Command line" tables hold the same rows (a test compares them),
// so the two cannot drift apart. Cells are plain text: the README adds
// Markdown backticks around names and nothing else.
#pragma once

#include <span>
#include <string>

struct HelpOption {
    const char* option;  // the option name, or two names joined by ", "
    const char* value;   // what the value is; empty for a flag
    const char* effect;  // one sentence
};

struct HelpResultCode {
    int code;
    const char* meaning;
};

// The rows of the option table, in the README's order.
std::span<const HelpOption> help_options();

// The result codes 0 to 9, in order.
std::span<const HelpResultCode> help_result_codes();

// The program's version ("1.0"), set by the build from the project version.
const char* program_version();

// The whole --help text: usage, the kinds of run, the options with their
// effects wrapped to 100 columns, and the result codes. Ends with a newline.
std::string help_text();

// The --version text: "Kestrome " + program_version() + newline.
std::string version_text();
