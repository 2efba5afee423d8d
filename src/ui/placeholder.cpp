/*
 * Draws an undecorated, fixed window over a layout rectangle, with a dark background and the given
 * name in disabled text.
 */
#include "ui/placeholder.h"

#include <imgui.h>

void draw_placeholder_panel(const char* id, const char* name, const LayoutRect& region) {
    // An empty or inverted region draws no window at all.
    if (region.right <= region.left || region.bottom <= region.top) return;
    ImGui::SetNextWindowPos(ImVec2(region.left, region.top));
    ImGui::SetNextWindowSize(ImVec2(region.right - region.left, region.bottom - region.top));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(15, 15, 18, 255));
    if (ImGui::Begin(id, nullptr, flags)) ImGui::TextDisabled("%s", name);
    // End is called whatever Begin returned, as ImGui requires, and the colour pushed before Begin
    // is popped after it.
    ImGui::End();
    ImGui::PopStyleColor();
}
