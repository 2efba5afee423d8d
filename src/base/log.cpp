/*
 * Keeps the log, the Issues list and the status line in file-level globals, together with the
 * clock, notification hook and echo that callers install. report() sets the status line, then
 * appends to the log through log_message (which stamps, trims and echoes), and then notifies for
 * levels that have a duration.
 */
#include "base/log.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>

namespace {

Log g_log;
std::vector<std::string> g_issues;
std::string g_status;
LogClock g_clock = nullptr;
NotifyHook g_notify = nullptr;
LogEcho g_echo = nullptr;

}  // namespace

std::size_t log_message(int level, const char* format, ...) {
    // vsnprintf cuts longer output to log_text_max bytes plus the terminator. A returned n larger
    // than the buffer is not used further.
    char buffer[log_text_max + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) buffer[0] = '\0';  // an encoding error leaves an empty text
    LogEntry entry;
    entry.time = g_clock ? g_clock() : 0.0;
    entry.level = level;
    entry.text = buffer;
    g_log.entries.push_back(std::move(entry));
    while (g_log.entries.size() > log_capacity) g_log.entries.pop_front();
    // The echo receives the possibly shortened text, not the full formatted output.
    if (g_echo) g_echo(level, buffer);
    return g_log.entries.size();
}

void clear_log() { g_log.entries.clear(); }

std::size_t log_count() { return g_log.entries.size(); }

const LogEntry& log_entry(std::size_t index) {
    assert(index < g_log.entries.size());
    return g_log.entries[index];
}

const Log& the_log() { return g_log; }

int notification_duration_ms(int level) {
    switch (level) {
    case log_success: return 2600;
    case log_warning: return 4200;
    case log_error: return 5200;
    default: return 0;
    }
}

void report(int level, const std::string& text) {
    g_status = text;
    log_message(level, "%s", text.c_str());
    int ms = notification_duration_ms(level);
    // Info has a duration of 0, so it never reaches the hook.
    if (ms > 0 && g_notify) g_notify(level, text, ms);
}

void add_issue(const std::string& text) { g_issues.push_back(text); }
void clear_issues() { g_issues.clear(); }
const std::vector<std::string>& issues() { return g_issues; }

const std::string& status_line() { return g_status; }
void set_status_line(const std::string& text) { g_status = text; }

void set_log_clock(LogClock clock) { g_clock = clock; }
void set_notify_hook(NotifyHook hook) { g_notify = hook; }
void set_log_echo(LogEcho echo) { g_echo = echo; }
