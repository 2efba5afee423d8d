// The dialogs and windows: copy, storage, keyboard shortcuts, about.
#include "app/app.h"
#include "ui/panels.h"

void draw_dialogs(App&) {}
void open_copy_dialog(App& app, const std::string& source, bool) {
    app.open_copy_dialog = true;
    app.copy_dialog_source = source;
}
void open_storage_dialog(App&) {}
void show_shortcuts_window(App&) {}
void show_about_window(App&) {}
bool shortcuts_window_shown(const App&) { return false; }
