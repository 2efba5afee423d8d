// The system's file chooser on Linux: an external program (see dialogs.h).
#include "platform/chooser_posix.h"
#include "platform/dialogs.h"

bool system_choose_file(const FileRequest& request, std::string& chosen) {
    chosen.clear();
    for (const auto& command :
         file_chooser_commands(request.save, request.filter, request.title, request.suggested_name)) {
        std::string output;
        int status = -1;
        if (!run_chooser(command, output, status)) continue;  // not installed
        if (status == 0) chosen = checked_chosen_path(request, output);
        return true;  // chosen, or cancelled
    }
    return false;  // neither zenity nor kdialog is installed
}
