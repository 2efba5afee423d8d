// Real Dear ImGui frames for the benchmarks of interface frames, without a
// window: the renderer's side of the font atlas is played by marking every
// texture request done, so the fonts bake glyphs as they would on screen.
#pragma once

#include <imgui.h>

// A new current context, 1600 x 940 at 60 frames a second, no .ini file.
inline ImGuiContext* create_bench_gui() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 940);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.DeltaTime = 1.0f / 60.0f;
    return context;
}

// Answers the atlas's texture requests (`destroy`: every texture goes).
inline void settle_bench_gui_textures(bool destroy = false) {
    static int next = 1;
    for (ImTextureData* t : ImGui::GetPlatformIO().Textures) {
        if (destroy || t->Status == ImTextureStatus_WantDestroy) {
            t->SetTexID(ImTextureID_Invalid);
            t->SetStatus(ImTextureStatus_Destroyed);
        } else if (t->Status == ImTextureStatus_WantCreate) {
            t->SetTexID(ImTextureID(next++));
            t->SetStatus(ImTextureStatus_OK);
        } else if (t->Status == ImTextureStatus_WantUpdates) {
            t->SetStatus(ImTextureStatus_OK);
        }
    }
}
