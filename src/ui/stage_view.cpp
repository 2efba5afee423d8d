// The stage's interface: overlays of the map, the viewers, the welcome card.
#include "app/app.h"
#include "ui/panels.h"

void draw_stage_view(App&) {}

// The viewers are not built yet: no viewer is ever showing.
void viewer_toggle_wireframe(App&) {}
void viewer_toggle_textures(App&) {}
void viewer_frame(App&) {}
bool viewer_wireframe(const App&) { return false; }
bool viewer_textures(const App&) { return true; }
std::string viewer_file_path(const App&) { return {}; }
