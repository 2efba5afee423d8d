// The browser panel.
#include "app/app.h"
#include "ui/panels.h"
#include "ui/placeholder.h"

void draw_browser(App&, const LayoutRect& region) { draw_placeholder_panel("##browser", "Browser", region); }
