/*
 * Records the user's layout changes in the stored settings without writing settings.ini itself.
 * The panels and menus call the setters. save_layout_on_change runs once per frame, compares the
 * layout with its last saved copy, and writes the file only when they differ.
 */
#include "app/settings_flows.h"

#include "app/app_state.h"
#include "base/settings.h"

// The accent and the interface size are read before reset_layout and put back after it, so they
// keep their values whatever reset_layout does.
void reset_window_layout(App& app) {
    LayoutSettings& l = app.settings.layout;
    const int accent = l.accent;
    const float ui_scale = l.ui_scale;
    reset_layout(app.settings);
    l.accent = accent;
    l.ui_scale = ui_scale;
}

void set_accent(App& app, int accent) { app.settings.layout.accent = accent; }

void set_interface_size(App& app, float ui_scale) { app.settings.layout.ui_scale = ui_scale; }

void close_panel(App& app, LayoutPanel panel) {
    LayoutSettings& l = app.settings.layout;
    switch (panel) {
    case LayoutPanel::browser: l.browser_open = false; break;
    case LayoutPanel::inspector: l.inspect_open = false; break;
    case LayoutPanel::tray: l.tray_open = false; break;
    }
}

void set_panel_size(App& app, LayoutPanel panel, float size) {
    LayoutSettings& l = app.settings.layout;
    switch (panel) {
    case LayoutPanel::browser: l.browser_w = size; break;
    case LayoutPanel::inspector: l.inspect_w = size; break;
    case LayoutPanel::tray: l.tray_h = size; break;
    }
}

void set_panel_tab(App& app, LayoutPanel panel, int tab) {
    LayoutSettings& l = app.settings.layout;
    // The browser has no tab strip, so a tab for the browser is ignored.
    if (panel == LayoutPanel::inspector) l.inspect_tab = tab;
    else if (panel == LayoutPanel::tray) l.tray_tab = tab;
}

void save_layout_on_change(App& app, bool pointer_held) {
    ShellState& sh = app.ui.shell;
    const LayoutSettings& now = app.settings.layout;
    if (!sh.layout_copied) {
        sh.last_layout = now;
        sh.layout_copied = true;
        return;
    }
    // While the pointer is held, last_layout keeps the old values. On release the difference is
    // still seen, so a whole drag writes the file once.
    if (sh.last_layout == now || pointer_held) return;
    sh.last_layout = now;
    save_settings(app.settings);
    ++sh.settings_writes;
}
