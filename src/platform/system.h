// Process-wide services of the operating system that the core needs, one
// implementation per system: system_posix.cpp (Linux) and system_win32.cpp
// (Windows). Text is UTF-8 here and UTF-16 at every Windows call.
//
// GUI thread, except environment_value and executable_path (any thread).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The process-wide batch flag (a batch run shows nothing and waits on no
// one): the settings are not written, file dialogs and message boxes answer
// at once without showing anything. Set once at start-up (process.cpp).
void set_batch_run(bool batch);
bool batch_run();

// Start of a run: on Windows, COM for the thread (apartment-threaded) and
// per-monitor DPI awareness; nothing elsewhere. process_end balances it.
void process_start();
void process_end();

// The program's arguments as UTF-8, the program name first. On Windows they
// come from the wide-character command line (CommandLineToArgvW), not from
// argv, which holds them in the ANSI code page.
std::vector<std::string> process_arguments(int argc, char** argv);

// A storage or batch run prints to the console it was started from: on
// Windows the program is a window program and attaches to the parent's
// console (when its standard handles are not already set); elsewhere nothing
// is needed.
void attach_parent_console();

// A write past the process's file-size limit must fail with an error, not
// end the process (SIGXFSZ ignored on POSIX; nothing to do on Windows).
void ignore_file_size_signal();

// The value of an environment variable as UTF-8; false when it is not set.
bool environment_value(const char* name, std::string& value);

// The base folder under which the program's data folder "Kestrome" lives:
// LOCALAPPDATA when set; on Windows "." otherwise; elsewhere XDG_DATA_HOME
// (when absolute), else ~/.local/share, else ".".
std::string user_data_base();

// The full path of the running executable, empty when unknown.
std::string executable_path();

// The system's folder chooser titled `title` (on Windows the file-open dialog
// in folder mode, owned by the main window when there is one; elsewhere
// zenity or kdialog, started at `start`). Blocks until it closes. Returns the
// chosen folder, or empty text when cancelled or when no chooser exists;
// `shown`, when given, tells whether a chooser was shown at all.
std::string choose_folder(const std::string& title, const std::string& start, bool* shown = nullptr);

// Lowers the calling thread's scheduling priority below the interface's, for
// background work that uses every core (nice +10 on POSIX, below normal on
// Windows), so the GUI thread keeps its frame. Any thread; best effort.
void lower_thread_priority();

// The calendar time in the user's time zone of `seconds` since 1970 (UTC);
// false when the system cannot express it. Any thread.
bool local_time(int64_t seconds, std::tm& out);

// Bold TrueType fonts the system is known to carry, the preferred first
// (pictures the program draws text into on its own, such as the overview's
// labels). The caller uses the first that reads.
std::vector<std::string> label_font_files();
