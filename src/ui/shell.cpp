// The shell.
#include "ui/shell.h"

#include <imgui.h>

#include "app/app.h"
#include "app/stage_layout.h"
#include "ui/panels.h"
#include "ui/theme.h"
#include "toolkit/notify.h"
#include "toolkit/palette.h"

void draw_shell(App& app, float dpi_scale) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    float s = dpi_scale * app.settings.layout.ui_scale;
    s = s < 0.6f ? 0.6f : (s > 3.0f ? 3.0f : s);
    app.ui.shell.scale = s;
    update_theme(s, app.settings.layout.accent);
    deck_hit_test().controls.clear();
    ShellLayout l = stage_layout(app.settings.layout, vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y, s);
    deck_hit_test().deck = l.deck;
    if (l.has_browser) draw_browser(app, l.browser);
    if (l.has_inspector) draw_inspector(app, l.inspector);
    if (l.has_tray) draw_tray(app, l.tray);
    draw_stage_view(app);
    draw_dialogs(app);
    palette_frame();
    draw_toasts();
}
