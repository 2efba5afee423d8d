// The stage's interface: overlays of the map, the viewers, the welcome card.
#include "app/app.h"
#include "ui/panels.h"

void draw_stage_view(App&) {}
