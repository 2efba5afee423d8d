// --help and --version: the help tables match the README's, the flags parse
// like the other flags, and the printed text holds every row.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/help_text.h"

namespace {

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, so the
// tables parsed from it come out empty.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Strips leading and trailing spaces only, not tabs. An empty or all-space string gives an empty
// string, and "  a b " gives "a b".
std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The rows of the Markdown table whose header line is `header`, each split
// into cells with the Markdown backticks removed.
std::vector<std::vector<std::string>> markdown_table(const std::string& text, const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    // The header must be a whole line preceded by a newline. A table on the file's very first line
    // is therefore not found, and no rows are returned.
    std::size_t at = text.find("\n" + header + "\n");
    if (at == std::string::npos) return rows;
    // Skips the leading newline, the header and its trailing newline, which is header.size() + 2
    // characters past the match.
    std::istringstream in(text.substr(at + header.size() + 2));
    std::string line;
    std::getline(in, line);  // the |---|---| line
    // Rows end at the end of the text, at an empty line, or at the first line that does not start
    // with "|".
    while (std::getline(in, line) && !line.empty() && line[0] == '|') {
        std::vector<std::string> cells;
        std::string cell;
        // Starting at 1 skips the leading "|". Each later "|" closes a cell, so any text after the
        // last "|" is dropped: "| `--root` | dir | x |" gives --root, dir and x.
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|') {
                cells.push_back(trim(cell));
                cell.clear();
            } else if (line[i] != '`') {
                cell += line[i];
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

std::string collapse_spaces(const std::string& s) {
    // Turns every run of whitespace, newlines included, into one space, so a phrase wrapped across
    // lines in the help text still matches as a single string.
    return std::regex_replace(s, std::regex("\\s+"), " ");
}

// Both table tests read the README found in the KESTROME_SOURCE_DIR folder.
const std::string readme_path = std::string(KESTROME_SOURCE_DIR) + "/README.md";

}  // namespace

TEST(Help, OptionTableIsTheReadmeTable) {
    auto rows = markdown_table(read_file(readme_path), "| Option | Value | Effect |");
    auto options = help_options();
    // The lengths are checked first so the loop can index both lists safely.
    ASSERT_EQ(rows.size(), options.size()) << "README option table and help_options() differ in length";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Failures are labelled with the row's first cell, or "?" for a row with no cells.
        SCOPED_TRACE(rows[i].empty() ? std::string("?") : rows[i][0]);
        ASSERT_EQ(rows[i].size(), 3u);
        EXPECT_EQ(rows[i][0], options[i].option);
        EXPECT_EQ(rows[i][1], options[i].value);
        EXPECT_EQ(rows[i][2], options[i].effect);
    }
}

TEST(Help, ResultCodeTableIsTheReadmeTable) {
    auto rows = markdown_table(read_file(readme_path), "| Code | Meaning |");
    auto codes = help_result_codes();
    ASSERT_EQ(rows.size(), codes.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 2u);
        // Result codes are compared as decimal text.
        EXPECT_EQ(rows[i][0], std::to_string(codes[i].code));
        EXPECT_EQ(rows[i][1], codes[i].meaning);
    }
}

TEST(Help, TextHoldsEveryRowWithinTheWidth) {
    std::string text = help_text();
    std::string flat = collapse_spaces(text);
    for (const HelpOption& o : help_options()) {
        EXPECT_NE(flat.find(o.option), std::string::npos) << o.option;
        EXPECT_NE(flat.find(o.effect), std::string::npos) << o.effect;
    }
    for (const HelpResultCode& r : help_result_codes())
        EXPECT_NE(flat.find(std::to_string(r.code) + " " + r.meaning), std::string::npos) << r.meaning;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) EXPECT_LE(line.size(), 100u) << line;
    EXPECT_EQ(text.back(), '\n');
}

TEST(Help, VersionIsTheProjectVersion) {
    std::string cmake = read_file(std::string(KESTROME_SOURCE_DIR) + "/CMakeLists.txt");
    std::smatch m;
    // Captures the digits and dots after "project(Kestrome VERSION " in the top-level
    // CMakeLists.txt.
    ASSERT_TRUE(std::regex_search(cmake, m, std::regex("project\\(Kestrome VERSION ([0-9.]+)")));
    EXPECT_EQ(std::string(program_version()), m[1].str());
    EXPECT_EQ(version_text(), "Kestrome " + m[1].str() + "\n");
}

TEST(Help, HelpAndVersionAreFlags) {
    struct Case {
        std::vector<const char*> args;
        bool help, version;
        std::string root;
    };
    const Case cases[] = {
        {{"--help"}, true, false, ""},
        {{"--version"}, false, true, ""},
        {{"x.kst", "--version", "--root", "r"}, false, true, "r"},
        // A value option takes the next argument whatever it looks like.
        {{"--root", "--help"}, false, false, "--help"},
        {{"--HELP", "-h", "help"}, false, false, ""},
    };
    for (const Case& c : cases) {
        // The parser receives a program name first, as it would in a real argv.
        std::vector<const char*> argv{"kestrome"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o = parse_command_line(int(argv.size()), argv.data());
        // Failures are labelled with each case's first argument.
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.version, c.version);
        EXPECT_EQ(o.root, c.root);
        // No case counts as a batch run, including the one that names a file alongside --version.
        EXPECT_FALSE(is_batch_run(o));
    }
}
