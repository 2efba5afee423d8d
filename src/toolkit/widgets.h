// The toolkit's widgets. Each draws at the current cursor position and
// advances the layout as a Dear ImGui item would; lengths follow the
// interface scale (kiln_style().s). GUI thread only, inside a GUI frame.
#pragma once

#include "util/printf_format.h"
#include <imgui.h>

#include <cstddef>

// A gap, an accent bar, the title in bold 14.5 and an optional note in
// regular 11 right-aligned, then a gap.
void section_header(const char* title, const char* note = nullptr);

// A 28s-high search box with a magnifier and a clear button. True when the
// text changed or was cleared. width ≤ 0: the available width.
bool search_field(const char* id, char* buffer, size_t capacity, const char* hint, float width = 0);

// A row of equal segments with a sliding selection pill. True when the user
// chose another segment (*index is already set). width ≤ 0: from the labels.
bool segmented_control(const char* id, int* index, const char* const* labels, int count, float width = 0);

// A switch with a label; a click flips *value and returns true.
bool toggle_switch(const char* id, const char* label, bool* value, const char* tooltip = nullptr);

// A label with its value at the right, then a full-width slider without text.
// True while the value changes.
bool slider_row(const char* label, float* value, float min, float max, const char* format = "%.2f",
                const char* tooltip = nullptr);
bool slider_row(const char* label, int* value, int min, int max, const char* format = "%d",
                const char* tooltip = nullptr);

struct Tab {
    const char* label = "";
    int icon = 0;          // program icon number, 0 for none
    int badge_count = 0;   // shown when above 0
    ImU32 badge_colour = IM_COL32(0xA9, 0xA9, 0xB4, 0xFF);
};

// A strip of tabs with a sliding selection bar. Returns the selected tab
// after this frame. height ≤ 0: 32s.
int tab_strip(const char* id, const Tab* tabs, int count, int selected, float height = 0);

// A pill with text (bold 11) at `position` on the window's draw list.
void badge(ImVec2 position, const char* text, ImU32 colour, bool solid);
// The size badge() draws for `text`.
ImVec2 badge_size(const char* text);

// A raised card: optional soft shadow, fill, hair outline and a top
// highlight. rounding < 0: 9s. draw_list null: the window's.
void card(ImVec2 min, ImVec2 max, float rounding = -1, ImU32 fill = IM_COL32(0x14, 0x17, 0x1D, 0xFF),
          bool shadow = true, ImDrawList* draw_list = nullptr);
// A sunken box: #0A0A0C fill and a hair outline. rounding < 0: 6s.
void inset_box(ImVec2 min, ImVec2 max, float rounding = -1, ImDrawList* draw_list = nullptr);

// A polyline of the values in a width × height box (reserved as an item);
// colour 0: the accent.
void sparkline(const float* values, int count, float width, float height, ImU32 colour = 0);

// Small text helpers.
// The text in the regular font at `size` (× s) in `colour`.
void text_sized(const char* text, ImU32 colour, float size);
// The text in the bold font at `size` (× s) in `colour`.
void text_bold(const char* text, ImU32 colour, float size);
// printf-formatted text at 13.5 in `colour` (formatted into one of 8
// rotating 128-byte buffers).
void text_coloured(ImU32 colour, const char* format, ...)
    KESTROME_PRINTF(2, 3)
    ;
// A tooltip of printf-formatted text with the theme's inner margin
// (KilnStyle::window_padding), whatever padding the calling window pushed.
void kiln_tooltip(const char* format, ...)
    KESTROME_PRINTF(1, 2)
    ;
// printf into one of 8 rotating 128-byte buffers (valid for 8 more calls).
const char* kiln_format(const char* format, ...)
    KESTROME_PRINTF(1, 2)
    ;
