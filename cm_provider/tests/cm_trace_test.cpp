/*
 * Tests CM_Trace and the cm_trace_* functions with a fake clock, the UTC zone, a 022 umask and a
 * product home inside the fixture. The cases are log file naming from user, time and process id,
 * file and directory permissions, refusal of user names that are not plain names, filter matching
 * by subsystem and level, line format with Entering and Exiting from level three, long messages,
 * the case with no log path, and print_always. cm_trace_reset runs in both SetUp and TearDown, so
 * no log path or filter carries over between tests.
 */
#include "jiralinkprov/cm_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "hvtest/fresh_home.h"
#include "kssvclib/clock.h"

namespace {

namespace fs = std::filesystem;

class CmTraceTest : public FreshHome {
protected:
    void SetUp() override {
        FreshHome::SetUp();
        setenv("HELVANE_PRODUCT_HOME", path("product").c_str(), 1);
        // Any existing TZ is saved so TearDown can restore or unset it.
        if (const char *zone = std::getenv("TZ"); zone != nullptr) saved_zone_ = zone;
        setenv("TZ", "UTC", 1);
        tzset();
        // With umask 022 a default file mode would allow group and other reads, so 0600 and 0700
        // results show the trace code restricts them itself.
        old_umask_ = umask(022);
        // 2026-03-04 05:06:07 UTC
        ks_clock_use_fake(1772600767);
        cm_trace_reset();
    }
    void TearDown() override {
        cm_trace_reset();
        ks_clock_use_real();
        umask(old_umask_);
        if (saved_zone_.has_value()) setenv("TZ", saved_zone_->c_str(), 1); else unsetenv("TZ");
        tzset();
        unsetenv("HELVANE_PRODUCT_HOME");
        FreshHome::TearDown();
    }
    // Trace paths use backslashes; this turns them into host paths for the stream and stat calls.
    std::string host(std::string system_path) {
        std::replace(system_path.begin(), system_path.end(), '\\', '/');
        return system_path;
    }
    std::string log_text() {
        std::ifstream in(host(cm_trace_log_path()));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The constructor and destructor give the Entering and Exiting lines when the level allows;
    // the two prints are at levels 2 and 5.
    static void traced_function(const char *subsystem) {
        CM_Trace trace(subsystem, "CM_Class", "traced_function");
        trace.print(2, "returning = %d", 0);
        trace.print(5, "level five %s", "detail");
    }
    mode_t old_umask_ = 0;
    std::optional<std::string> saved_zone_;
};

TEST_F(CmTraceTest, LogPathCarriesUserTimeAndProcess) {
    cm_trace_open_log("alice", 4242);
    // The name carries the user, then the date and time from the fake clock, then the process id,
    // inside a per-user directory.
    EXPECT_EQ(path("product") + "\\log\\cm_trace\\alice\\cmtw_alice_d260304_t050607_p4242.log", cm_trace_log_path());
    cm_trace_reset();
    cm_trace_open_log(nullptr, 7);
    // A null or empty user drops both the user directory and the user part of the name.
    EXPECT_EQ(path("product") + "\\log\\cm_trace\\cmtw_d260304_t050607_p7.log", cm_trace_log_path());
    cm_trace_open_log("", 7);
    EXPECT_EQ(path("product") + "\\log\\cm_trace\\cmtw_d260304_t050607_p7.log", cm_trace_log_path());
}

TEST_F(CmTraceTest, UserDirectoryIs0700AndFile0600) {
    cm_trace_open_log("alice", 1);
    cm_trace_set_filter("CMOSLC", 1);
    // The first printed line creates the file, and the per-user directory is made 0700.
    CM_Trace("CMOSLC", "C", "f").print(1, "hello");
    struct stat status {};
    ASSERT_EQ(0, stat(path("product/log/cm_trace/alice").c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 07777);
    ASSERT_EQ(0, stat(host(cm_trace_log_path()).c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    // A directory that another run made too open is closed again.
    chmod(path("product/log/cm_trace/alice").c_str(), 0777);
    cm_trace_open_log("alice", 1);
    ASSERT_EQ(0, stat(path("product/log/cm_trace/alice").c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 07777);
}

TEST_F(CmTraceTest, UserNamesThatAreNotPlainNamesLeaveNoLog) {
    // Names with a separator, the dot entries and one of 1024 characters all leave the log path
    // empty and create nothing.
    const std::string users[] = {"../bob", "a/b", "a\\b", ".", "..", std::string(1024, 'u')};
    for (const std::string &user : users) {
        cm_trace_open_log(user.c_str(), 1);
        EXPECT_EQ("", cm_trace_log_path()) << user;
    }
    EXPECT_FALSE(fs::exists(path("product/log/cm_trace/a")));
    EXPECT_FALSE(fs::exists(path("product/log/bob")));
}

TEST_F(CmTraceTest, FilterSelectsSubsystemsAndLevels) {
    struct Case {
        const char *filter;
        int level;
        bool oslc;
        bool jira;
    } cases[] = {
        {":CMOSLC:", 3, true, false},
        {"CMOSLC", 3, true, false},
        {"cmoslc", 3, false, false},
        {"CMJIRA::CMOSLC", 3, true, true},
        {"CMOSLCX", 3, false, false},
        {"CMOSLC", 0, false, false},
        {nullptr, 5, false, false},
    };
    // Filters are colon-separated, exact and case-sensitive, with empty entries ignored and no
    // prefix matching; level 0 and a null filter enable nothing.
    for (const Case &c : cases) {
        cm_trace_set_filter(c.filter, c.level);
        EXPECT_EQ(c.oslc, CM_Trace("CMOSLC", "C", "f").is_enabled(1)) << (c.filter ? c.filter : "null");
        EXPECT_EQ(c.jira, CM_Trace("CMJIRA", "C", "f").is_enabled(1)) << (c.filter ? c.filter : "null");
    }
    cm_trace_set_filter("CMOSLC", 2);
    // is_enabled(n) holds only while n does not exceed the filter's level.
    EXPECT_TRUE(CM_Trace("CMOSLC", "C", "f").is_enabled(2));
    EXPECT_FALSE(CM_Trace("CMOSLC", "C", "f").is_enabled(3));
}

TEST_F(CmTraceTest, LinesByLevelWithEnteringAndExitingFromLevelThree) {
    cm_trace_open_log("alice", 1);
    cm_trace_set_filter(":CMOSLC:", 2);
    traced_function("CMOSLC");
    traced_function("CMJIRA");
    // At level 2 only the level-2 line of the selected subsystem appears, with no Entering or
    // Exiting, and CMJIRA writes nothing.
    EXPECT_EQ("Mar 04,2026 05:06:07.000::TRACE::CMOSLC::CM_Class::traced_function::returning = 0\n", log_text());

    cm_trace_reset();
    // The second argument of cm_trace_open_log is only the process id in the name; the filter
    // level decides what is written.
    cm_trace_open_log("alice", 3);
    cm_trace_set_filter("CMOSLC", 3);
    traced_function("CMOSLC");
    const std::string at_three = log_text();
    EXPECT_NE(std::string::npos, at_three.find("::Entering\n"));
    EXPECT_NE(std::string::npos, at_three.find("::Exiting\n"));
    EXPECT_EQ(std::string::npos, at_three.find("level five"));

    cm_trace_reset();
    cm_trace_open_log("alice", 2);
    cm_trace_set_filter("CMOSLC", 5);
    // Advancing 42000 microseconds shows up as .042 in the time stamp's milliseconds.
    ks_clock_advance(0, 42000);
    traced_function("CMOSLC");
    const std::string text = log_text();
    const std::string prefix = "Mar 04,2026 05:06:07.042::TRACE::CMOSLC::CM_Class::traced_function::";
    EXPECT_EQ(prefix + "Entering\n" + prefix + "returning = 0\n" + prefix + "level five detail\n" + prefix +
                  "Exiting\n",
              text);
}

TEST_F(CmTraceTest, LongMessageIsWrittenWhole) {
    cm_trace_open_log(nullptr, 1);
    cm_trace_set_filter("CMOSLC", 1);
    const std::string message(5000, 'm');
    // A 5000-character message is written in full, followed by the separator and newline.
    CM_Trace("CMOSLC", "C", "f").print(1, "%s|", message.c_str());
    const std::string text = log_text();
    EXPECT_NE(std::string::npos, text.find("::f::" + message + "|\n"));
    EXPECT_TRUE(fs::exists(path("product/log/cm_trace/cmtw_d260304_t050607_p1.log")));
}

TEST_F(CmTraceTest, NothingIsWrittenWithoutALogPath) {
    // No cm_trace_open_log call has set a path, so even print_always writes nothing and no log
    // directory appears.
    cm_trace_set_filter("CMOSLC", 5);
    CM_Trace trace("CMOSLC", "C", "f");
    trace.print(1, "dropped");
    trace.print_always("dropped too");
    EXPECT_FALSE(fs::exists(path("product/log")));
}

TEST_F(CmTraceTest, PrintAlwaysIgnoresTheFilterAndLinesKeepGoingToTheFirstFile) {
    cm_trace_open_log("alice", 1);
    cm_trace_set_filter("CMJIRA", 1);
    // print_always writes although the filter selects only CMJIRA.
    CM_Trace("CMOSLC", "C", "f").print_always("summary %d", 3);
    const std::string first = cm_trace_log_path();
    ks_clock_advance(5, 0);
    // Five seconds later the reopen yields a different name, but lines still go to the file opened
    // first.
    cm_trace_open_log("alice", 1);  // a new name, but the open file stays
    CM_Trace("CMOSLC", "C", "f").print_always("second");
    EXPECT_NE(first, cm_trace_log_path());
    std::ifstream in(host(first));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("::f::summary 3\n"));
    EXPECT_NE(std::string::npos, text.str().find("::f::second\n"));
}

}  // namespace
