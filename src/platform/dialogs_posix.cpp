// The file dialogs on Linux: an external chooser (see dialogs.h).
#include <filesystem>

#include "app/settings.h"
#include "library/install.h"
#include "platform/dialogs.h"

namespace fs = std::filesystem;

std::string choose_file(bool save, const FileFilter& filter, const std::string& default_ext,
                        const std::string& title, const std::string& suggested_name) {
    if (batch_run()) return {};
    for (const auto& command : file_chooser_commands(save, filter, title, suggested_name)) {
        std::string output;
        int status = -1;
        if (!run_chooser(command, output, status)) continue;  // not installed
        if (status != 0) return {};                         // cancelled
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        if (output.empty()) return {};
        std::error_code ec;
        if (save) {
            fs::path p(output);
            if (!p.has_extension() && !default_ext.empty()) output += "." + default_ext;
            fs::path folder = fs::path(output).parent_path();
            if (!folder.empty() && !fs::is_directory(folder, ec)) return {};
        } else if (!fs::is_regular_file(output, ec)) {
            return {};
        }
        return output;
    }
    return {};
}

