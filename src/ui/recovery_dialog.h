// The "Recovered edits" dialog: at an interactive start, lists the recovery
// copies of unsaved edits an earlier run left behind (map, edit count, time
// written), each with "Restore", "Keep for later" and "Discard".
// GUI thread only, inside a GUI frame.
#pragma once

struct App;

void draw_recovery_dialog(App& app);
