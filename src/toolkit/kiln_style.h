// The toolkit's shared look: the interface scale, the four accent colours
// and the three fonts. The theme (ui/theme.cpp) sets it; every widget of the
// toolkit reads it. GUI thread only.
#pragma once

#include <imgui.h>

struct KilnStyle {
    float s = 1;                         // interface scale, 0.5 ... 4.0
    ImU32 accent = IM_COL32(0xF0, 0x43, 0x6E, 0xFF);
    ImU32 accent_light = IM_COL32(0xFF, 0x7A, 0x98, 0xFF);
    ImU32 accent_dark = IM_COL32(0x7A, 0x12, 0x31, 0xFF);
    ImU32 accent_soft = IM_COL32(0xF0, 0x43, 0x6E, 0x26);  // accent at 15 % alpha
    ImFont* regular = nullptr;  // null until fonts are loaded
    ImFont* bold = nullptr;
    ImFont* mono = nullptr;
    // The theme's window inner margin in pixels; tooltips use it wherever
    // they are raised (kiln_tooltip), even from a region drawn without one.
    ImVec2 window_padding = ImVec2(8, 8);
};

KilnStyle& kiln_style();

// v × s.
inline float kpx(float v) { return v * kiln_style().s; }
// The pixel size of text drawn "at size n": max(round(n × s), 1).
float kfont_px(float n);
// One layout pixel: max(round(s), 1).
float kone_px();

// The fonts, each falling back to the regular font and then to the GUI
// library's default font when not loaded. Never null inside a GUI context.
ImFont* kiln_regular();
ImFont* kiln_bold();
ImFont* kiln_mono();

// Size of `text` (up to `end`, or its NUL) in `font` at `pixel_size` pixels.
ImVec2 kiln_text_size(ImFont* font, float pixel_size, const char* text, const char* end = nullptr);
