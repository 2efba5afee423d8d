// A panel region filled with the panel background and the panel's name,
// drawn where a panel has no contents of its own yet.
#pragma once

#include "app/stage_layout.h"

void draw_placeholder_panel(const char* id, const char* name, const LayoutRect& region);
