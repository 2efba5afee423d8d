/*
 * Builds the data folder path under user_data_base(), creating it and ignoring any creation error.
 */
#include "base/data_folder.h"
#include "platform/files.h"
#include "platform/system.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string data_folder() {
    fs::path p = utf8_path(user_data_base()) / "Kestrome";
    std::error_code ec;
    fs::create_directories(p, ec);
    return utf8_text(p);
}
