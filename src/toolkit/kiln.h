// The toolkit (KilnGUI): style, animated values, notifications, the command
// palette, widgets and icons.
#pragma once

#include "toolkit/kiln_style.h"
#include "toolkit/anim.h"
#include "toolkit/notify.h"
#include "toolkit/palette.h"
#include "toolkit/widgets.h"
#include "toolkit/icons.h"
