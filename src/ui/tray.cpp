// The console tray.
#include "app/app.h"
#include "ui/panels.h"
#include "ui/placeholder.h"

void draw_tray(App&, const LayoutRect& region) { draw_placeholder_panel("##tray", "Console", region); }
