#include "base/data_folder.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The base under which "Kestrome" lives.
std::string data_base() {
    if (const char* v = std::getenv("LOCALAPPDATA")) return v;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home) return (fs::path(home) / ".local" / "share").string();
    return ".";
}

}  // namespace

std::string data_folder() {
    fs::path p = fs::path(data_base()) / "Kestrome";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p.string();
}
