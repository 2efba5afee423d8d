/*
 * Finds a game installation and the folder where the program keeps its copy of the game. The
 * storage choice creates a folder beside the executable and keeps it only if a probe file can be
 * written there and is then found; otherwise it falls back to data_folder()/game.
 * install_candidates builds an ordered list of paths from built-in Windows folders, a Wine prefix
 * and Steam library files, and guess_install returns the first path that has_server_dll accepts.
 * is_own_storage compares an absolute, normalised path with the storage names and with the default
 * storage folder, so that the program's own copy is not taken for an installation.
 */
#include "library/install.h"
#include "formats/ascii.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/system.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    std::string v;
    environment_value(name, v);
    return v;
}

std::string home_folder() { return env("HOME"); }

}  // namespace


std::string executable_folder() {
    std::string exe = executable_path();
    if (exe.empty()) return {};
    return utf8_text(utf8_path(exe).parent_path());
}

std::string default_storage_folder_for(const std::string& executable_folder) {
    if (!executable_folder.empty()) {
        fs::path candidate = utf8_path(executable_folder) / "Kestrome Data" / "game";
        std::error_code ec;
        // Creation errors land in ec; the is_directory check also rejects an existing non-folder
        // at that path.
        fs::create_directories(candidate, ec);
        if (!ec && fs::is_directory(candidate, ec)) {
            // A folder can exist and still refuse writes. The probe counts only when put and close
            // both succeed and the file is then found. It is removed whether or not it was
            // written.
            fs::path probe = candidate / ".write-test";
            bool written = false;
            {
                std::ofstream out(probe, std::ios::binary);
                if (out) {
                    out.put('k');
                    out.close();
                    written = !out.fail();
                }
            }
            bool exists = fs::exists(probe, ec);
            fs::remove(probe, ec);
            if (written && exists) return utf8_text(candidate);
        }
    }
    // This fallback is returned without being created.
    return utf8_text(utf8_path(data_folder()) / "game");
}

std::string default_storage_folder() { return default_storage_folder_for(executable_folder()); }

bool has_server_dll(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    // The direct test catches the usual spelling. The listing then finds any case, such as
    // "Server.DLL". A listing error ends the loop and gives false.
    if (fs::exists(utf8_path(folder) / "server.dll", ec)) return true;
    fs::directory_iterator it(utf8_path(folder), ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (ascii::lower(utf8_text(it->path().filename())) == "server.dll") return true;
    return false;
}

std::vector<std::string> install_candidates() {
    // Drive letter and the rest of each well-known Windows folder.
    static const char* const windows_folders[][2] = {
        {"C", "Program Files (x86)/Z8Games/CrossFire"},
        {"C", "Program Files/Z8Games/CrossFire"},
        {"C", "Z8Games/CrossFire"},
        {"C", "Program Files (x86)/Steam/steamapps/common/CrossFire"},
        {"D", "Z8Games/CrossFire"},
        {"D", "SteamLibrary/steamapps/common/CrossFire"},
        {"C", "Games/CrossFire"},
        {"D", "Games/CrossFire"},
    };
    std::vector<std::string> out;
#ifdef _WIN32
    // On Windows the well-known folders are the whole list.
    for (auto& f : windows_folders) out.push_back(std::string(f[0]) + ":/" + f[1]);
    return out;
#endif
    std::string home = home_folder();
    std::string prefix = env("WINEPREFIX");
    // WINEPREFIX wins; otherwise ~/.wine is used, and with neither set no Wine paths are added.
    if (prefix.empty() && !home.empty()) prefix = (fs::path(home) / ".wine").string();
    if (!prefix.empty()) {
        for (auto& f : windows_folders) {
            // C maps to drive_c and the other letter to dosdevices/d:, so {"D","Games/CrossFire"}
            // becomes <prefix>/dosdevices/d:/Games/CrossFire.
            fs::path drive = f[0][0] == 'C' ? fs::path(prefix) / "drive_c"
                                            : fs::path(prefix) / "dosdevices" / "d:";
            out.push_back((drive / f[1]).string());
        }
    }
    if (!home.empty()) {
        const fs::path steam_roots[] = {
            fs::path(home) / ".steam" / "steam",
            fs::path(home) / ".local" / "share" / "Steam",
            fs::path(home) / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
        };
        std::vector<std::string> libraries;
        for (const fs::path& root : steam_roots) {
            // Each root counts as a library even when it has no libraryfolders.vdf; a missing file
            // just yields no lines.
            libraries.push_back(root.string());
            // Further libraries are listed as lines of the form
            //   "path"		"/mnt/games/SteamLibrary"
            std::ifstream vdf(root / "steamapps" / "libraryfolders.vdf");
            std::string line;
            while (std::getline(vdf, line)) {
                std::size_t key = line.find("\"path\"");
                if (key == std::string::npos) continue;
                // a is the opening quote of the value after the key, and b is its closing quote.
                // From the line shown above, /mnt/games/SteamLibrary is taken; a line with no
                // value, or with an empty one, is skipped.
                std::size_t a = line.find('"', key + 6);
                std::size_t b = a == std::string::npos ? a : line.find('"', a + 1);
                if (b == std::string::npos || b == a + 1) continue;
                libraries.push_back(line.substr(a + 1, b - a - 1));
            }
        }
        // Duplicates are dropped by exact text against everything already in out, so a library
        // named by several roots is listed once.
        for (const std::string& lib : libraries) {
            std::string c = (fs::path(lib) / "steamapps" / "common" / "CrossFire").string();
            bool seen = false;
            for (const std::string& o : out) seen = seen || o == c;
            if (!seen) out.push_back(c);
        }
    }
    return out;
}

std::string guess_install() {
    for (const std::string& c : install_candidates())
        if (has_server_dll(c)) return c;
    return {};
}

bool is_own_storage(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // The path is made absolute without resolving links; lexically_normal then removes "." and
    // ".." parts before the components are checked.
    fs::path abs = fs::absolute(utf8_path(path), ec);
    if (ec) return false;
    abs = abs.lexically_normal();
    for (const fs::path& part : abs) {
        std::string c = ascii::lower(utf8_text(part));
        // For example, "/home/u/Kestrome Data/game" matches on its "Kestrome Data" component.
        if (c == "kestrome data" || c == "krom data") return true;
    }
    fs::path storage = fs::absolute(utf8_path(default_storage_folder()), ec);
    if (ec) return false;
    auto trimmed = [](fs::path p) {
        std::string s = utf8_text(p.lexically_normal());
        while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
        return ascii::lower(s);
    };
    return trimmed(abs) == trimmed(storage);
}

std::string pick_game_folder(std::function<void(const std::string&)> then) {
    const std::string title = "Choose your CrossFire folder (the one with crossfire.exe and server.dll)";
    // The chooser starts in the home folder with a trailing slash, or at "/" when HOME is empty.
    std::string start = home_folder().empty() ? std::string("/") : home_folder() + "/";
    return choose_folder_then(title, start, std::move(then));
}
