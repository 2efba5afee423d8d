// The name of a file without its folder and its last extension, for paths
// of either separator ('/' or '\\'): archive entries, files on disk.
#pragma once

#include <string>
#include <string_view>

// Whether a name that starts with its only dot (".kst") is all extension or
// all name. Game entries are read as all extension, as the game names them;
// a file the user chose on disk is all name (a leading dot marks a hidden
// file there), so a suggested export name is never just an extension.
enum class LeadingDot { extension, name };

inline std::string file_stem(std::string_view path, LeadingDot leading_dot = LeadingDot::extension) {
    const size_t cut = path.find_last_of("/\\");
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (dot == 0 && leading_dot == LeadingDot::name)) return std::string(name);
    return std::string(name.substr(0, dot));
}
