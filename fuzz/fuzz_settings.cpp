// Fuzz target: settings.ini. Whatever the text holds, the settings stay in
// their ranges, and what is written reads back to the same text and values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings s;
    apply_settings_text(s, std::string_view(reinterpret_cast<const char*>(data), size));
    const LayoutSettings& l = s.layout;
    if (!(l.browser_w >= 240 && l.browser_w <= 620) || !(l.inspect_w >= 260 && l.inspect_w <= 620) ||
        !(l.tray_h >= 120 && l.tray_h <= 700) || l.tray_tab < 0 || l.tray_tab > 3 || l.accent < 0 || l.accent > 5 ||
        !(l.ui_scale >= 0.75f && l.ui_scale <= 2.0f) || s.recent.size() > 10)
        __builtin_trap();
    const std::string written = settings_text(s);
    Settings again;
    apply_settings_text(again, written);
    // Sizes are written with six significant digits, so a value given with
    // more comes back rounded; the written text itself is a fixed point.
    if (settings_text(again) != written || again.recent != s.recent || again.category != s.category ||
        again.setup_done != s.setup_done || again.stored_root != s.stored_root)
        __builtin_trap();
    return 0;
}
