// Log, Issues list, status line and report().
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace {

// One call seen by the notify hook, kept with the level, text and duration in milliseconds exactly
// as report passed them.
struct Notified {
    int level;
    std::string text;
    int ms;
};
// Filled only by record_notification and emptied in SetUp, so each test sees just the
// notifications its own report calls caused.
std::vector<Notified> g_notified;
void record_notification(int level, const std::string& text, int ms) {
    g_notified.push_back({level, text, ms});
}
// A clock that never moves, so a test can tell an entry that took the clock (12.5) from one logged
// before any clock was set (0).
double fixed_clock() { return 12.5; }

// The log, the issues, the status line, the notify hook and the clock are global and outlive a
// test, so SetUp resets every one of them first. TearDown drops the hook and clock again so no
// later code calls this file's functions.
struct LogTest : ::testing::Test {
    void SetUp() override {
        clear_log();
        clear_issues();
        set_status_line("");
        g_notified.clear();
        set_notify_hook(nullptr);
        set_log_clock(nullptr);
    }
    void TearDown() override {
        set_notify_hook(nullptr);
        set_log_clock(nullptr);
    }
};

}  // namespace

// 2001 messages: the first 2000 return the growing count 1 to 2000, and the 2001st returns 2000
// because the oldest, m0, was dropped to make room, leaving m1 at index 0 and m2000 at 1999.
TEST_F(LogTest, KeepsTheNewest2000) {
    for (int i = 0; i < 2000; ++i) EXPECT_EQ(log_message(log_info, "m%d", i), std::size_t(i + 1));
    EXPECT_EQ(log_message(log_warning, "m%d", 2000), 2000u);
    EXPECT_EQ(log_count(), 2000u);
    EXPECT_EQ(log_entry(0).text, "m1");
    EXPECT_EQ(log_entry(1999).text, "m2000");
    EXPECT_EQ(log_entry(1999).level, log_warning);
}

// 5000 x's plus "!" are cut to the first 1023 bytes, so the "!" is lost, while a message of
// exactly 1023 bytes is kept whole.
TEST_F(LogTest, LongMessagesAreCutAt1023Bytes) {
    std::string long_text(5000, 'x');
    log_message(log_error, "%s!", long_text.c_str());
    EXPECT_EQ(log_entry(0).text, std::string(1023, 'x'));
    log_message(log_info, "%s", std::string(1023, 'y').c_str());
    EXPECT_EQ(log_entry(1).text.size(), 1023u);
}

TEST_F(LogTest, EntriesTakeTheClockOnceItIsSet) {
    log_message(log_info, "before");
    set_log_clock(fixed_clock);
    log_message(log_info, "after");
    EXPECT_EQ(log_entry(0).time, 0.0);
    EXPECT_EQ(log_entry(1).time, 12.5);
}

// Only levels above info notify. Success, warning and error each get their own duration (2600,
// 4200, 5200 ms), and the status line ends on the last report's text.
TEST_F(LogTest, ReportUpdatesStatusLogAndNotifiesAboveInfo) {
    set_notify_hook(record_notification);
    report(log_info, "Loading 50%");
    report(log_success, "Saved");
    report(log_warning, "Skipped %s");  // the text is not a format
    report(log_error, "Export failed");
    EXPECT_EQ(status_line(), "Export failed");
    ASSERT_EQ(log_count(), 4u);
    EXPECT_EQ(log_entry(0).text, "Loading 50%");
    EXPECT_EQ(log_entry(2).text, "Skipped %s");
    EXPECT_EQ(log_entry(3).level, log_error);
    ASSERT_EQ(g_notified.size(), 3u);  // info shows no notification
    EXPECT_EQ(g_notified[0].ms, 2600);
    EXPECT_EQ(g_notified[1].ms, 4200);
    EXPECT_EQ(g_notified[2].ms, 5200);
    EXPECT_EQ(g_notified[2].text, "Export failed");
}

// With the hook null, report still sets the status line and logs.
TEST_F(LogTest, ReportWithoutAHookStillLogs) {
    report(log_error, "No toolkit yet");
    EXPECT_EQ(status_line(), "No toolkit yet");
    EXPECT_EQ(log_count(), 1u);
}

// Each clear empties only its own store, and add_issue keeps two identical texts as two issues.
TEST_F(LogTest, ClearingOneStoreLeavesTheOther) {
    log_message(log_info, "a");
    add_issue("Piece 3: no longer matches the installed map, left out");
    add_issue("Piece 3: no longer matches the installed map, left out");
    clear_log();
    EXPECT_EQ(log_count(), 0u);
    EXPECT_EQ(issues().size(), 2u);  // duplicates are kept
    log_message(log_info, "b");
    clear_issues();
    EXPECT_TRUE(issues().empty());
    EXPECT_EQ(log_count(), 1u);
}
