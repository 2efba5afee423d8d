// The browser panel.
#include "app/app.h"
#include "ui/panels.h"
#include "ui/placeholder.h"

void draw_browser(App&, const LayoutRect& region) { draw_placeholder_panel("##browser", "Browser", region); }

void browser_show_category(App& app, int category) {
    app.browser_category = category;
    app.settings.layout.browser_open = true;
}
void browser_clear_selection(App&) {}
