#include "ui/recovery_dialog.h"

#include <imgui.h>

#include <ctime>
#include <string>

#include "app/app.h"
#include "app/recovery.h"
#include "platform/system.h"

namespace {

std::string time_text(int64_t written) {
    if (written <= 0) return "unknown time";
    std::tm local{};
    if (!local_time(written, local)) return "unknown time";
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
    return buf;
}

}  // namespace

void draw_recovery_dialog(App& app) {
    RecoveryWriter& r = app.recovery;
    if (!r.dialog_open) return;
    const char* title = "Recovered edits";
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(vp->Size.x * 0.3f, 0), ImVec2(vp->Size.x * 0.8f, vp->Size.y * 0.8f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    ImGui::TextWrapped("Kestrome stopped while these maps had unsaved edits.");
    ImGui::Spacing();
    int restore = -1, discard = -1;
    for (size_t i = 0; i < r.found.size(); ++i) {
        const RecoveryCopy& c = r.found[i];
        ImGui::PushID(c.path.c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(c.map_name.c_str());
        ImGui::TextDisabled("%zu edit%s, written %s", c.edit_count, c.edit_count == 1 ? "" : "s",
                            time_text(c.written).c_str());
        if (!c.reason.empty()) ImGui::TextColored(ImVec4(0.91f, 0.71f, 0.31f, 1.0f), "Cannot restore: %s", c.reason.c_str());
        ImGui::BeginDisabled(!c.readable || !c.map_found);
        if (ImGui::Button("Restore")) restore = int(i);
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Keep for later")) {
            r.found.erase(r.found.begin() + std::ptrdiff_t(i));
            ImGui::PopID();
            break;
        }
        ImGui::SameLine();
        if (ImGui::Button("Discard")) discard = int(i);
        ImGui::PopID();
    }
    ImGui::Separator();
    bool close = false;
    if (ImGui::Button("Keep all for later")) close = true;
    if (discard >= 0) {
        recovery_discard(r.found[size_t(discard)]);
        r.found.erase(r.found.begin() + discard);
    }
    if (restore >= 0) {
        RecoveryCopy chosen = r.found[size_t(restore)];
        r.found.erase(r.found.begin() + restore);
        close = true;  // one map is open at a time; the others stay for the next start
        recovery_restore(app, chosen);
    }
    if (r.found.empty()) close = true;
    if (close) {
        r.dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
