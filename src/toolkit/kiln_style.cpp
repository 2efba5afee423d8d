// The toolkit's shared style record and font fallbacks.
#include "toolkit/kiln_style.h"

#include <cmath>

KilnStyle& kiln_style() {
    static KilnStyle style;
    return style;
}

// Rounds to whole pixels and never goes below 1: n = 13 at s = 1.5 gives 19.5, drawn at 20.
float kfont_px(float n) {
    float v = std::round(n * kiln_style().s);
    return v < 1 ? 1 : v;
}

float kone_px() {
    float v = std::round(kiln_style().s);
    return v < 1 ? 1 : v;
}

namespace {
// Tries the library's default font, then the current font, then the atlas's first font; the result
// is null only without a context or with an empty atlas.
ImFont* default_font() {
    if (!ImGui::GetCurrentContext()) return nullptr;
    ImGuiIO& io = ImGui::GetIO();
    if (io.FontDefault) return io.FontDefault;
    ImFont* f = ImGui::GetFont();
    if (f) return f;
    return io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0] : nullptr;
}
}  // namespace

ImFont* kiln_regular() {
    ImFont* f = kiln_style().regular;
    return f ? f : default_font();
}

ImFont* kiln_bold() {
    ImFont* f = kiln_style().bold;
    return f ? f : kiln_regular();
}

ImFont* kiln_mono() {
    ImFont* f = kiln_style().mono;
    return f ? f : kiln_regular();
}

ImVec2 kiln_text_size(ImFont* font, float pixel_size, const char* text, const char* end) {
    if (!font || !text) return ImVec2(0, 0);
    // A wrap width of 1e30 means no wrapping; the width is then rounded up to a whole pixel.
    ImVec2 size = font->CalcTextSizeA(pixel_size, 1e30f, 0.0f, text, end);
    size.x = std::ceil(size.x);
    return size;
}
