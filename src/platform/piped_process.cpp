// The parts of piped_process.h both systems share.
#include "platform/piped_process.h"

std::vector<std::string> search_path_folders(const std::string& list, char separator) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    // Using <= reads the segment after the last separator. "a::b:" gives {"a", "b"}, and the empty
    // pieces are skipped.
    while (start <= list.size()) {
        std::size_t end = list.find(separator, start);
        if (end == std::string::npos) end = list.size();
        if (end > start) folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}
