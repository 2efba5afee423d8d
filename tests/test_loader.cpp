// Library loader: a whole fixture game folder, the cache, duplicates, threads,
// the library list file and the lookup by file name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/rez_writer.h"
#include "fixtures/table_writer.h"
#include "library/archive_report.h"
#include "library/index_cache.h"
#include "library/library_list.h"
#include "library/loader.h"
#include "test_process.h"

namespace fs = std::filesystem;
using fixtures::rez_dir;
using fixtures::rez_file;

namespace {

struct Game {
    fs::path root, data;
    std::vector<uint8_t> key = {0xA5, 0x5A, 0x33};

    Game() {
        fs::path base = fs::temp_directory_path() /
                        ("kst_loader_" + std::to_string(test_process::process_id()) + "_" +
                         testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        root = base / "CrossFire";
        data = base / "data";
        fs::create_directories(root / "rez");
        fs::create_directories(root / "worlds" / "extra");
        fs::create_directories(data);
        std::string big_map(70000, 'm');
        // Archives, sorted by path: rez/a.rez, rez/b.rez, rez/RB001.REZ is "rez/RB001.REZ" (upper sorts first).
        write("rez/a.rez", rez_dir("", {rez_dir("WORLDS", {rez_file("TD_CANYON", "DAT", big_map),
                                                           rez_file("small", "DAT", "tiny")}),
                                        rez_dir("TEX", {rez_file("WALL01", "DTX", "wall-a"),
                                                        rez_file("readme.txt", "TXT", "x")})}));
        write("rez/b.rez", rez_dir("", {rez_dir("tex", {rez_file("wall01.dtx", "DTX", "wall-b"),
                                                        rez_file("floor", "DTX", "floor")}),
                                        rez_dir("models", {rez_dir("weapons", {rez_file("ak47_gr", "LTB", "m")})})}));
        fixtures::RezNode enc = rez_dir("", {rez_dir("SECRET", {rez_file("HIDDEN", "DTX", "h")})});
        enc.enciphered = true;
        write("rez/c.rez", enc);
        write("rez/RB001.REZ",
              fixtures::rb001_tree(fixtures::table_text({{"Weapon", {{"WeaponName", "AK-47"}, {"ModelFileName", "ak47.ltb"}}}}),
                                   ""));
        fixtures::write_bytes((root / "rez" / "broken.rez").string(), std::vector<uint8_t>(100, 1));
        // Loose files: a map with the same name as an archived one, a new map, a picture, others.
        fixtures::write_bytes((root / "worlds" / "td_canyon.dat").string(), {1});
        fixtures::write_bytes((root / "worlds" / "extra" / "TM_NEW.DAT").string(), {2});
        fixtures::write_bytes((root / "logo.png").string(), {3});
        fixtures::write_bytes((root / "notes.txt").string(), {4});
    }
    ~Game() { fs::remove_all(root.parent_path()); }

    void write(const std::string& rel, const fixtures::RezNode& tree) {
        auto cipher = [this](uint8_t* b, size_t n, uint64_t p) { fixtures::test_cipher(key, b, n, p); };
        ASSERT_TRUE(fixtures::write_rez_file((root / rel).string(), tree, cipher));
    }

    LoaderConfig config(bool with_cipher = false) const {
        LoaderConfig c;
        c.cache_folder = data.string();
        if (with_cipher) {
            std::vector<uint8_t> k = key;
            c.cipher.key_provider = [k](const std::string& dll) -> std::optional<std::vector<uint8_t>> {
                return fs::exists(dll) ? std::optional<std::vector<uint8_t>>(k) : std::nullopt;
            };
            c.cipher.decoder_factory = [](const std::vector<uint8_t>& k) -> lodesdk::ArchiveDecoder {
                return [k](uint8_t* b, size_t n, uint64_t p) { fixtures::test_cipher(k, b, n, p); };
            };
        }
        return c;
    }
};

bool wait_install(LibraryLoader& loader, AssetLibrary& lib) {
    for (int i = 0; i < 3000; ++i) {
        if (poll(loader, lib)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<std::string> paths(const AssetLibrary& lib) {
    std::vector<std::string> out;
    for (const AssetRef& e : lib.entries) out.push_back(e.path);
    return out;
}

}  // namespace

TEST(Loader, IndexesAFolderThenRestoresFromTheCache) {
    Game g;
    LibraryLoader loader(g.config());
    AssetLibrary lib;
    start(loader, g.root.string());
    ASSERT_TRUE(wait_install(loader, lib));
    EXPECT_FALSE(loader.busy.load());
    EXPECT_TRUE(lib.loaded);
    EXPECT_EQ(lib.root, g.root.string());
    EXPECT_EQ(lib.server_dll, "");
    EXPECT_EQ(lib.archive_count, 4);  // broken.rez fails, the enciphered one counts but lists nothing
    EXPECT_EQ(loader.archives_done.load(), 5);
    EXPECT_EQ(loader.archives_total.load(), 5);

    std::vector<std::string> got = paths(lib);
    ASSERT_EQ(got.size(), 6u) << testing::PrintToString(got);
    // Archive entries in archive path order (RB001.REZ, a, b, broken, c), then loose files.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4),
              (std::vector<std::string>{"/WORLDS/TD_CANYON.DAT", "/TEX/WALL01.DTX", "/tex/floor.DTX",
                                        "/models/weapons/ak47_gr.LTB"}));
    std::sort(got.begin() + 4, got.end());  // loose files come in walk order
    EXPECT_EQ(std::vector<std::string>(got.begin() + 4, got.end()),
              (std::vector<std::string>{"logo.png", "worlds/extra/TM_NEW.DAT"}));
    EXPECT_EQ(lib.summary,
              "Indexed 6 assets from 4 archives and the loose files. server.dll was not found, so encrypted "
              "archives were skipped. 1 of 5 archives has an enciphered directory that this build cannot read: "
              "c.rez.");
    // The loose td_canyon.dat lost to the archived map of the same name; b.rez's wall01 lost to a.rez's.
    ASSERT_EQ(find_index(lib, "worlds/td_canyon.dat"), 0);
    EXPECT_FALSE(lib.entries[0].loose);
    EXPECT_EQ(lib.entries[static_cast<size_t>(find_texture_index(lib, "tex/wall01.dtx"))].source.str(),
              (g.root / "rez" / "a.rez").string());
    EXPECT_EQ(lib.entries[3].table_name, "AK-47");
    EXPECT_EQ(lib.entries[3].group, "World models/AK47");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read(*find(lib, "WORLDS/td_canyon.dat"), bytes));
    EXPECT_EQ(bytes.size(), 70000u);
    auto msgs = installed_messages(lib);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].level, 1);
    EXPECT_EQ(msgs[1].text, "No server.dll in this folder: encrypted archives were skipped.");
    EXPECT_EQ(msgs[2].level, 2);
    EXPECT_EQ(msgs[2].text, "1 of 5 archives has an enciphered directory that this build cannot read: c.rez.");

    // Wipe every archive's directory bytes, keeping size and last-write time:
    // the second start must come from the cache alone.
    for (const char* name : {"a.rez", "b.rez"}) {
        fs::path p = g.root / "rez" / name;
        auto when = fs::last_write_time(p);
        auto size = fs::file_size(p);
        fixtures::write_bytes(p.string(), std::vector<uint8_t>(size, 0));
        fs::last_write_time(p, when);
    }
    AssetLibrary again;
    start(loader, g.root.string());
    ASSERT_TRUE(wait_install(loader, again));
    EXPECT_EQ(paths(again), paths(lib));
    EXPECT_EQ(loader.archives_total.load(), 0);
    EXPECT_EQ(again.summary,
              "Loaded 6 assets from 4 archives (cached index). server.dll was not found, so encrypted archives "
              "were skipped. 1 of 5 archives has an enciphered directory that this build cannot read: c.rez.");
    EXPECT_EQ(again.unreadable_archives, lib.unreadable_archives);  // kept by the cache
    EXPECT_EQ(again.entries[3].table_name, "AK-47");  // tables and groups are rebuilt on install

    // Touching an archive makes the cache stale: the next start scans, finds the
    // wiped archives unreadable, and the loose td_canyon.dat is no longer shadowed.
    fs::last_write_time(g.root / "rez" / "a.rez", fs::last_write_time(g.root / "rez" / "a.rez") + std::chrono::seconds(5));
    AssetLibrary third;
    start(loader, g.root.string());
    ASSERT_TRUE(wait_install(loader, third));
    EXPECT_EQ(third.summary.rfind("Indexed 3 assets from 2 archives", 0), 0u) << third.summary;
}

TEST(Loader, ServerDllGivesTheDecoder) {
    Game g;
    fixtures::write_bytes((g.root / "Server.DLL").string(), {0x4D, 0x5A});
    LibraryLoader loader(g.config(true));
    AssetLibrary lib;
    start(loader, g.root.string());
    ASSERT_TRUE(wait_install(loader, lib));
    EXPECT_EQ(lib.server_dll, (g.root / "Server.DLL").string());
    EXPECT_NE(find(lib, "secret/hidden.dtx"), nullptr);
    EXPECT_EQ(lib.summary, "Indexed 7 assets from 4 archives and the loose files.");
    EXPECT_EQ(installed_messages(lib).size(), 1u);
    EXPECT_EQ(lib.deciphered_archives, 1);
    EXPECT_TRUE(lib.unreadable_archives.empty());
    EXPECT_EQ(archive_status(lib).text, "decrypting");  // the decoder did read a directory

    // The built-in key provider knows no key: the enciphered archive lists nothing.
    LibraryLoader plain(g.config(false));
    fs::remove(cache_path(g.data.string(), g.root.string()));
    AssetLibrary lib2;
    start(plain, g.root.string());
    ASSERT_TRUE(wait_install(plain, lib2));
    EXPECT_EQ(find(lib2, "secret/hidden.dtx"), nullptr);
    EXPECT_EQ(archive_status(lib2).text, "1 archive unreadable");  // server.dll alone decrypts nothing

    // A decoder that does not fit the archive: the reason says it was tried.
    LoaderConfig wrong = g.config(true);
    wrong.cipher.decoder_factory = [](const std::vector<uint8_t>&) -> lodesdk::ArchiveDecoder {
        return [](uint8_t* b, size_t n, uint64_t p) { fixtures::test_cipher({9, 9}, b, n, p); };
    };
    LibraryLoader wrong_key(wrong);
    fs::remove(cache_path(g.data.string(), g.root.string()));
    AssetLibrary lib3;
    start(wrong_key, g.root.string());
    ASSERT_TRUE(wait_install(wrong_key, lib3));
    EXPECT_EQ(lib3.summary,
              "Indexed 6 assets from 4 archives and the loose files. 1 of 5 archives has a directory that could "
              "not be read, even deciphered with the key from server.dll: c.rez.");
    EXPECT_EQ(archive_status(lib3).text, "1 archive unreadable");
}

// A folder with server.dll, one plain and one enciphered archive and no
// decoder: the plain archive's files are there, the other is named as
// unreadable everywhere a user or a script looks, also after a cached start.
TEST(Loader, UnreadableArchivesAreCountedNamedAndKeptInTheCache) {
    fs::path base = fs::temp_directory_path() / ("kst_unreadable_" + std::to_string(test_process::process_id()));
    fs::remove_all(base);
    const fs::path root = base / "CF", data = base / "data";
    fs::create_directories(root / "rez");
    fs::create_directories(data);
    ASSERT_TRUE(fixtures::write_bytes((root / "server.dll").string(), {0x4D, 0x5A}));
    ASSERT_TRUE(fixtures::write_rez_file((root / "rez" / "plain.rez").string(),
                                         rez_dir("", {rez_dir("TEX", {rez_file("WALL01", "DTX", "wall")})})));
    fixtures::RezNode enc = rez_dir("", {rez_dir("TEX", {rez_file("HIDDEN", "DTX", "h")})});
    enc.enciphered = true;
    const std::vector<uint8_t> key = {7, 7, 7};
    ASSERT_TRUE(fixtures::write_rez_file((root / "rez" / "RB009.REZ").string(), enc,
                                         [&](uint8_t* b, size_t n, uint64_t p) { fixtures::test_cipher(key, b, n, p); }));

    LoaderConfig config;
    config.cache_folder = data.string();
    LibraryLoader loader(config);
    const std::string sentence = "1 of 2 archives has an enciphered directory that this build cannot read: RB009.REZ.";
    for (int pass = 0; pass < 2; ++pass) {  // a scan, then the cache
        SCOPED_TRACE(pass == 0 ? "scan" : "cached");
        AssetLibrary lib;
        start(loader, root.string());
        ASSERT_TRUE(wait_install(loader, lib));
        EXPECT_EQ(loader.archives_total.load(), pass == 0 ? 2 : 0);
        EXPECT_EQ(paths(lib), std::vector<std::string>{"/TEX/WALL01.DTX"});
        EXPECT_EQ(lib.archive_count, 2);
        EXPECT_EQ(lib.unreadable_archives, std::vector<std::string>{(root / "rez" / "RB009.REZ").string()});
        EXPECT_EQ(lib.summary, std::string(pass == 0 ? "Indexed 1 assets from 2 archives and the loose files. "
                                                     : "Loaded 1 assets from 2 archives (cached index). ") +
                                   sentence);
        auto msgs = installed_messages(lib);
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[1].level, 2);
        EXPECT_EQ(msgs[1].text, sentence);
        EXPECT_EQ(library_issues(lib), std::vector<std::string>{sentence});
        ArchiveStatus st = archive_status(lib);
        EXPECT_EQ(st.kind, ArchiveStatus::unreadable);
        EXPECT_EQ(st.text, "1 archive unreadable");
        EXPECT_NE(st.tooltip.find("RB009.REZ"), std::string::npos);
        EXPECT_NE(st.tooltip.find("Issues tab"), std::string::npos);
        EXPECT_NE(unreadable_archives_hint(lib).find("1 of 2 archives"), std::string::npos);
    }

    // A cache written without the archives' report (by an older build) is
    // not trusted to know them: the folder is read again.
    AssetLibrary old_lib;
    old_lib.archive_count = 2;
    AssetRef e;
    e.path = "/TEX/WALL01.DTX";
    e.ext = "DTX";
    e.source = (root / "rez" / "plain.rez").string();
    e.category = kCategoryTextures;
    old_lib.entries.push_back(e);
    const std::string dll = (root / "server.dll").string();
    const std::string signature = library_signature(
        root.string(), dll, {(root / "rez" / "RB009.REZ").string(), (root / "rez" / "plain.rez").string()}, 0);
    // The same cache with a report is taken as it is (so the signature fits)...
    old_lib.archive_report = true;
    ASSERT_TRUE(save_cache(cache_path(data.string(), root.string()), signature, old_lib));
    AssetLibrary trusted;
    start(loader, root.string());
    ASSERT_TRUE(wait_install(loader, trusted));
    EXPECT_EQ(loader.archives_total.load(), 0);
    EXPECT_TRUE(trusted.unreadable_archives.empty());
    // ...and without one it is not.
    old_lib.archive_report = false;
    ASSERT_TRUE(save_cache(cache_path(data.string(), root.string()), signature, old_lib));
    AssetLibrary rescanned;
    start(loader, root.string());
    ASSERT_TRUE(wait_install(loader, rescanned));
    EXPECT_EQ(loader.archives_total.load(), 2);
    EXPECT_EQ(rescanned.unreadable_archives.size(), 1u);
    fs::remove_all(base);
}

TEST(Loader, StartTwicePollRescanAndEmptyFolders) {
    Game g;
    LibraryLoader loader(g.config());
    AssetLibrary lib;
    EXPECT_FALSE(poll(loader, lib));
    start(loader, g.root.string());
    start(loader, (g.root / "rez").string());  // ignored while busy
    EXPECT_TRUE(loader.busy.load());
    std::string text = progress_text(loader);
    EXPECT_FALSE(text.empty());
    ASSERT_TRUE(wait_install(loader, lib));
    EXPECT_EQ(lib.root, g.root.string());
    EXPECT_FALSE(poll(loader, lib));
    EXPECT_EQ(progress_text(loader), "Reading the weapon and character tables...");

    // rescan removes the cache and opens the root again through the hooks.
    std::vector<std::string> events;
    LibraryOpenHooks hooks;
    hooks.release_dependents = [&] { events.push_back("release"); };
    hooks.store_root = [&](const std::string& r) { events.push_back("store " + r); };
    hooks.set_status = [&](const std::string& t) { events.push_back("status " + t); };
    hooks.log_info = [&](const std::string& t) { events.push_back("log " + t); };
    std::string cache = cache_path(g.data.string(), g.root.string());
    ASSERT_TRUE(fs::exists(cache));
    EXPECT_FALSE(rescan(loader, "", hooks));
    ASSERT_TRUE(rescan(loader, g.root.string(), hooks));
    EXPECT_EQ(events, (std::vector<std::string>{"release", "store " + g.root.string(),
                                                "status Indexing " + g.root.string() + "...",
                                                "log Indexing " + g.root.string()}));
    AssetLibrary after;
    ASSERT_TRUE(wait_install(loader, after));
    EXPECT_EQ(after.summary.rfind("Indexed 6", 0), 0u);  // a scan, not the cache

    // A missing folder still finishes, with nothing loaded.
    AssetLibrary none;
    start(loader, (g.root / "missing").string());
    ASSERT_TRUE(wait_install(loader, none));
    EXPECT_FALSE(none.loaded);
    EXPECT_EQ(none.summary, "Indexed 0 assets from 0 archives and the loose files.");
    EXPECT_EQ(installed_messages(none)[0].level, 3);
}

TEST(Loader, ListFileAndOpenLookup) {
    Game g;
    LibraryLoader loader(g.config());
    AssetLibrary lib;
    start(loader, g.root.string());
    ASSERT_TRUE(wait_install(loader, lib));

    std::string out = (g.data / "list.txt").string();
    ASSERT_TRUE(write_library_list(out, lib));
    std::ifstream f(out);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "Maps\tTeam deathmatch\tDAT\t/WORLDS/TD_CANYON.DAT\ta.rez");
    int lines = 1;
    std::string last;
    while (std::getline(f, line)) ++lines, last = line;
    // One row per entry, then the enciphered archive this build could not read.
    EXPECT_EQ(lines, static_cast<int>(lib.entries.size()) + 1);
    EXPECT_EQ(last, "Unreadable\tEnciphered directory\tREZ\trez/c.rez\tc.rez");
    EXPECT_FALSE(write_library_list((g.data / "no" / "dir" / "x.txt").string(), lib));

    EXPECT_EQ(find_by_file_name(lib, "td_canyon.dat"), 0);
    EXPECT_EQ(find_by_file_name(lib, "tm_new.dat"), find_index(lib, "worlds/extra/tm_new.dat"));
    EXPECT_EQ(find_by_file_name(lib, "WALL01.DTX"), 1);  // first in library order
    EXPECT_EQ(find_by_file_name(lib, "td_canyon"), -1);
}

// The words for unreadable archives: number agreement, the reason with and
// without a decoder, the cap on names, and the status line's item in each
// state of server.dll and the decoder.
TEST(ArchiveReport, SentencesAndStatusItem) {
    AssetLibrary lib;
    lib.archives_found = 20;
    lib.server_dll = "/cf/server.dll";
    EXPECT_EQ(unreadable_archives_sentence(lib, 8), "");
    EXPECT_TRUE(library_issues(lib).empty());
    EXPECT_EQ(archive_status(lib).kind, ArchiveStatus::none);  // server.dll, nothing deciphered: nothing to say
    lib.deciphered_archives = 2;
    EXPECT_EQ(archive_status(lib).text, "decrypting");

    for (const char* n : {"/cf/rez/RB001.REZ", "/cf/rez/RB002.REZ", "/cf/rez/RB003.REZ"})
        lib.unreadable_archives.push_back(n);
    EXPECT_EQ(unreadable_archives_sentence(lib, 8),
              "3 of 20 archives have enciphered directories that this build cannot read: RB001.REZ, RB002.REZ, "
              "RB003.REZ.");
    EXPECT_EQ(unreadable_archives_sentence(lib, 2),
              "3 of 20 archives have enciphered directories that this build cannot read: RB001.REZ, RB002.REZ, "
              "and 1 more.");
    EXPECT_EQ(library_issues(lib)[0], unreadable_archives_sentence(lib, 3));
    ArchiveStatus st = archive_status(lib);  // unreadable ones win over the ones deciphered
    EXPECT_EQ(st.kind, ArchiveStatus::unreadable);
    EXPECT_EQ(st.text, "3 archives unreadable");
    EXPECT_NE(st.tooltip.find("\n  RB003.REZ"), std::string::npos);

    lib.has_decoder = true;
    EXPECT_EQ(unreadable_archives_hint(lib),
              "3 of 20 archives have directories that could not be read, even deciphered with the key from "
              "server.dll, so their files are missing here. The Issues tab names them.");

    lib.server_dll.clear();
    lib.has_decoder = false;
    st = archive_status(lib);
    EXPECT_EQ(st.kind, ArchiveStatus::no_server_dll);
    EXPECT_EQ(st.text, "no server.dll");
    EXPECT_NE(st.tooltip.find("RB001.REZ"), std::string::npos);
    lib.unreadable_archives.clear();
    EXPECT_EQ(archive_status(lib).tooltip, "");
}
