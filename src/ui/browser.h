// The browser panel (browser.cpp): draw_browser and the commands' entry
// points are declared in ui/panels.h; this header adds the parts other
// panels may reuse. GUI thread only, inside a GUI frame.
#pragma once

struct App;

// The Props category's body: filter bar, match count, prop rows and the drag
// card. `x` is the body's left edge and `width` the panel's width (pixels).
void draw_prop_view(App& app, float x, float width);

// The block shown where a list is empty: program icon, title and text
// centred, or only the title when less than 64 pixels (scaled) are left.
void empty_state(int icon, const char* title, const char* text);
