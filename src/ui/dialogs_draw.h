// Drawing pieces shared by the dialogs' files (dialogs.cpp, copy_dialog.cpp,
// storage_dialog.cpp, welcome.cpp), defined in dialogs_draw.cpp. Lengths are unscaled (× px inside);
// GUI thread only, inside a GUI frame.
#pragma once

#include <imgui.h>

struct App;

// A themed button (ui/theme.h) whose width and height are scaled pixels
// (width) and unscaled (height); its rectangle is noted under `id` for
// dialog_item_rect.
bool dialog_button(const char* id, const char* label, float width_scaled, float height, bool enabled, int style);
// A segmented control (toolkit/widgets.h) across `width` (scaled pixels),
// its whole row noted under `id`. True when the choice changed.
bool dialog_segments(const char* id, int* index, const char* const* labels, int count, float width);
// The closing pair of a settings dialog across `width` (scaled pixels): the
// primary button `go_label` and "Cancel" side by side. Enter presses the
// first, Escape the second.
struct DialogChoice {
    bool go = false, cancel = false;
};
DialogChoice dialog_go_cancel(const char* go_id, const char* go_label, const char* cancel_id, float width);
// v of vertical space between the items around it (on top of the dialogs'
// item spacing of 4).
void dialog_space(float v);
// The text shortened to `width` (scaled pixels) as measured in monospace at
// `size`.
const char* shorten_mono(const char* text, float width, float size);
// A modal popup `width` wide (unscaled) centred on the main viewport: on
// every frame (and not movable) or when it appears. Not resizable, no saved
// settings, its height from its contents; with the title in a title bar or
// without one (the dialog draws its own). Pair a true result with
// end_dialog_popup.
bool begin_dialog_popup(const char* title, float width, bool centre_every_frame, bool title_bar = true);
void end_dialog_popup();
// The program's logo `height` high (unscaled) as an item; nothing when there
// is no logo.
void draw_logo(const App& app, float height);
