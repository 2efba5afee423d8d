// The inspector panel.
#include "app/app.h"
#include "ui/panels.h"
#include "ui/placeholder.h"

void draw_inspector(App&, const LayoutRect& region) { draw_placeholder_panel("##inspector", "Inspector", region); }

bool gizmo_in_use(const App&) { return false; }
