// Install discovery: data folder, default storage folder, guessed install
// folders and the own-storage test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/install.h"
#include "test_process.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {


// Sets or clears an environment variable for one test and puts it back.
struct EnvVar {
    // Kept so the destructor can restore the same variable after the constructor has changed it.
    std::string name;
    // Records whether the variable existed before the test. This decides whether the destructor
    // sets it back or unsets it, so an absent variable stays absent instead of becoming empty.
    bool had;
    std::string old;
    // Saves the old state before changing anything. A null `value` clears the variable rather than
    // setting it to an empty string.
    EnvVar(const char* n, const char* value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (had) old = v;
        if (value)
            test_process::set_env(n, value);
        else
            test_process::unset_env(n);
    }
    ~EnvVar() {
        if (had)
            test_process::set_env(name.c_str(), old);
        else
            test_process::unset_env(name.c_str());
    }
};

// Creates the parent folders, then a one-byte regular file. The tests use it to plant a
// `server.dll` or to block a folder path with a file.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

}  // namespace

// The data folder is `<LOCALAPPDATA>/Kestrome` whenever that variable is set, even with
// XDG_DATA_HOME also set, and `data_folder()` creates it on disk.
TEST(Install, DataFolderFollowsTheEnvironmentChain) {
    TempDir dir;
    {
        // Each case sits in its own block so both EnvVar guards restore the environment before the
        // next case sets it up.
        EnvVar a("LOCALAPPDATA", (dir.path / "local").string().c_str());
        EnvVar x("XDG_DATA_HOME", (dir.path / "xdg").string().c_str());
        EXPECT_EQ(data_folder(), (dir.path / "local" / "Kestrome").string());
        EXPECT_TRUE(fs::is_directory(dir.path / "local" / "Kestrome"));
    }
#ifdef _WIN32
    {
        // Windows: LOCALAPPDATA or the working folder, nothing else.
        EnvVar a("LOCALAPPDATA", nullptr);
        EnvVar x("XDG_DATA_HOME", (dir.path / "xdg").string().c_str());
        EXPECT_EQ(data_folder(), (fs::path(".") / "Kestrome").string());
    }
    // Windows stops here, so the XDG and HOME fallbacks below are checked only on other platforms.
    return;
#endif
    {
        EnvVar a("LOCALAPPDATA", nullptr);
        EnvVar x("XDG_DATA_HOME", (dir.path / "xdg").string().c_str());
        EXPECT_EQ(data_folder(), (dir.path / "xdg" / "Kestrome").string());
    }
    {
        EnvVar a("LOCALAPPDATA", nullptr);
        // A relative XDG_DATA_HOME is skipped, so the chain falls through to
        // `$HOME/.local/share/Kestrome`.
        EnvVar x("XDG_DATA_HOME", "relative/ignored");
        EnvVar h("HOME", (dir.path / "home").string().c_str());
        EXPECT_EQ(data_folder(), (dir.path / "home" / ".local" / "share" / "Kestrome").string());
    }
}

// LOCALAPPDATA is pinned so the fallback below has a known value, `<dir>/local/Kestrome/game`.
TEST(Install, DefaultStorageFolderFallsBackWhenTheProgramFolderIsUnusable) {
    TempDir dir;
    EnvVar a("LOCALAPPDATA", (dir.path / "local").string().c_str());
    fs::path exe = dir.path / "bin";
    fs::create_directories(exe);
    // A writable program folder yields `<exe>/Kestrome Data/game`. The next check shows that the
    // `.write-test` probe used to test it is not left behind.
    EXPECT_EQ(default_storage_folder_for(exe.string()), (exe / "Kestrome Data" / "game").string());
    EXPECT_FALSE(fs::exists(exe / "Kestrome Data" / "game" / ".write-test"));

    // A regular file where the folder should go makes creation fail.
    touch(dir.path / "blocked" / "Kestrome Data");
    // The regular file named "Kestrome Data" stops the folder from being created, so the result
    // falls back to the data folder plus "game".
    EXPECT_EQ(default_storage_folder_for((dir.path / "blocked").string()),
              (dir.path / "local" / "Kestrome" / "game").string());
}

TEST(Install, OwnStorageIsRecognised) {
    TempDir dir;
    EnvVar a("LOCALAPPDATA", (dir.path / "local").string().c_str());
    struct Case {
        std::string path;
        bool own;
    };
    // Folder names match regardless of case. Both "KESTROME DATA" and "krom data" count, but
    // "kestrome data2" does not. An empty path is never own storage, and a trailing slash on the
    // default folder is ignored.
    const Case cases[] = {
        {"", false},
        {"/d/Tools/KESTROME DATA/game", true},
        {"/d/Tools/krom data", true},
        {"/d/Games/CrossFire", false},
        {"/d/kestrome data2/game", false},
        {default_storage_folder(), true},
        {default_storage_folder() + "/", true},
    };
    for (const Case& c : cases) {
        // Labels each failure with the path being checked.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_own_storage(c.path), c.own);
    }
}

#ifdef _WIN32
TEST(Install, WindowsTriesTheEightWellKnownFolders) {
    std::vector<std::string> c = install_candidates();
    // On Windows the list is exactly eight fixed paths, with no environment lookups.
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], "C:/Program Files (x86)/Z8Games/CrossFire");
    EXPECT_EQ(c[3], "C:/Program Files (x86)/Steam/steamapps/common/CrossFire");
    EXPECT_EQ(c[7], "D:/Games/CrossFire");
}
#else
TEST(Install, GuessesTheFirstFolderHoldingServerDll) {
    TempDir dir;
    EnvVar h("HOME", (dir.path / "home").string().c_str());
    EnvVar w("WINEPREFIX", (dir.path / "wine").string().c_str());
    // With nothing planted, `guess_install()` returns an empty string.
    EXPECT_EQ(guess_install(), "");

    std::vector<std::string> c = install_candidates();
    // The Wine prefix gives the first eight candidates: drive_c paths, then dosdevices paths. The
    // Steam folder under HOME comes ninth.
    ASSERT_GE(c.size(), 9u);
    EXPECT_EQ(c[0], (dir.path / "wine" / "drive_c" / "Program Files (x86)/Z8Games/CrossFire").string());
    EXPECT_EQ(c[7], (dir.path / "wine" / "dosdevices" / "d:" / "Games/CrossFire").string());
    EXPECT_EQ(c[8], (dir.path / "home" / ".steam/steam/steamapps/common/CrossFire").string());

    // The last Wine folder is taken only while none of the earlier ones qualify.
    touch(dir.path / "wine/dosdevices/d:/Games/CrossFire/Server.DLL");
    // `Server.DLL` in mixed case is found, so the file-name check ignores case.
    EXPECT_EQ(guess_install(), c[7]);
    touch(dir.path / "wine/drive_c/Z8Games/CrossFire/server.dll");
    // Once two candidates qualify, the one earlier in the list wins. Here that is the drive_c
    // Z8Games folder at index 2.
    EXPECT_EQ(guess_install(), c[2]);
    // An entry of another type counts as well.
    fs::create_directories(dir.path / "wine/drive_c/Program Files/Z8Games/CrossFire/server.dll");
    // A directory named `server.dll` qualifies as well.
    EXPECT_EQ(guess_install(), c[1]);
}

TEST(Install, SteamLibrariesListedInLibraryFoldersAreTried) {
    TempDir dir;
    EnvVar h("HOME", (dir.path / "home").string().c_str());
    EnvVar w("WINEPREFIX", (dir.path / "wine").string().c_str());
    fs::path vdf = dir.path / "home/.local/share/Steam/steamapps/libraryfolders.vdf";
    // `touch` creates the Steam folders. The stream then replaces its "x" with a minimal
    // libraryfolders.vdf whose one "path" entry names `<dir>/lib`.
    touch(vdf);
    std::ofstream(vdf) << "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\""
                       << (dir.path / "lib").string() << "\"\n\t}\n}\n";
    touch(dir.path / "lib/steamapps/common/CrossFire/server.dll");
    // The listed library is tried as `<path>/steamapps/common/CrossFire`.
    EXPECT_EQ(guess_install(), (dir.path / "lib/steamapps/common/CrossFire").string());
    // `has_server_dll` looks only in the folder it is given, not below it, and is false for an
    // empty path.
    EXPECT_FALSE(has_server_dll((dir.path / "lib").string()));
    EXPECT_FALSE(has_server_dll(""));
}
#endif
