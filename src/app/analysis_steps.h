// The batch steps that ask the open map questions through its ray tree:
// --sightline and --viewshed (--measure needs no map and is answered in
// main before anything starts).
#pragma once

#include <cstddef>

#include "formats/image.h"
#include "scene/overview.h"

struct App;

// Runs --sightline and --viewshed on the open map (as edited), printing
// their one line each on standard output. The map must be open.
void run_analysis_steps(App& app);
// With a --viewshed grid worked out, copies `picture` (the screenshot of
// the stage) into `out` with the floor in sight tinted and the floor out of
// sight darkened; false (out untouched) when there is nothing to shade.
bool shade_shot_viewshed(App& app, const Image& picture, Image& out);
// With a --viewshed grid worked out, the overview layer that tints the floor
// in sight and darkens the floor out of sight on an overview picture (seen
// straight down through the picture's transform; a column whose floor lies
// outside the picture's height band is left alone). Empty without a grid.
OverviewLayer overview_viewshed_layer(App& app);
