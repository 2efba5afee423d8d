// The tray (tray.cpp): draw_tray is declared in ui/panels.h; this header adds
// what the shell and the tests read of it. GUI thread only.
#pragma once

// The Console tab's badge: the log entries of level warning or error.
int tray_console_badge();
