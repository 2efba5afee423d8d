// The log, the Issues list and the status line.
//
// Three process-wide stores every part of the program writes to and the
// interface reads from, on the GUI thread only (no locks). Background jobs
// keep their own status and the GUI thread copies it here when it polls them.
//
// - The log: timestamped messages with a level, oldest first, at most
//   log_capacity entries; each text at most 1023 bytes.
// - The Issues list: things an open map edit or asset needed and the game
//   files do not have, in the order they were found, duplicates allowed.
// - The status line shown at the bottom of the window.
//
// Nothing here is written to disk; a batch run echoes errors to standard
// error through set_log_echo.
//
// The GUI layer plugs in two things once its context exists:
// - a clock (seconds on the GUI clock) used to stamp entries; until it is
//   set, entries are stamped 0;
// - a notification hook that report() calls for success, warning and error
//   messages. Until the toolkit's notifications install one, report() shows
//   no notification and only updates the status line and the log.
#pragma once

#include "util/printf_format.h"
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

enum LogLevel : int {
    log_info = 0,     // progress and facts
    log_success = 1,  // a finished job or a successful user action
    log_warning = 2,  // something was skipped or differs
    log_error = 3,    // a failed action
};

struct LogEntry {
    double time = 0;  // seconds on the GUI clock; 0 before the clock exists
    int level = log_info;
    std::string text;  // at most log_text_max bytes
};

constexpr std::size_t log_capacity = 2000;
constexpr std::size_t log_text_max = 1023;

struct Log {
    std::deque<LogEntry> entries;  // oldest first
};

// Formats with printf rules (longer output is cut at 1023 bytes), stamps the
// clock, appends, drops the oldest entries beyond 2000. Returns the count.
std::size_t log_message(int level, const char* format, ...)
    KESTROME_PRINTF(2, 3)
    ;

void clear_log();
std::size_t log_count();
// Entry `index` (0 = oldest); index must be < log_count(). Do not keep the
// reference across frames: later messages may drop the entry.
const LogEntry& log_entry(std::size_t index);
const Log& the_log();

// Sets the status line, logs the text at `level` and, for levels above info,
// calls the notification hook (success 2600 ms, warning 4200 ms, error
// 5200 ms).
void report(int level, const std::string& text);

void add_issue(const std::string& text);
void clear_issues();
const std::vector<std::string>& issues();

const std::string& status_line();
void set_status_line(const std::string& text);

// Called for every message after it is logged, with its level and text.
// A batch run installs one that prints the errors on standard error, so a
// failed step says why where the caller sees it. nullptr removes it.
using LogEcho = void (*)(int level, const char* text);
void set_log_echo(LogEcho echo);

// Installed by the GUI layer; pass nullptr to remove.
using LogClock = double (*)();
using NotifyHook = void (*)(int level, const std::string& text, int duration_ms);
void set_log_clock(LogClock clock);
void set_notify_hook(NotifyHook hook);

// How long report() asks a notification to stay for `level`; 0 for info.
int notification_duration_ms(int level);
