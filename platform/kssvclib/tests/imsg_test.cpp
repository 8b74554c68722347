/*
 * Tests the message library: catalog lookup and formatting, routing of each kind to standard
 * output, standard error or redirect procedures, the prefixes of warnings and errors, the snprintf
 * forms, status texts, a log-file copy, trace settings and the version line. All of these are
 * process-wide state. The fixture therefore saves the redirect table and clears the app name and
 * trace settings before each test, then restores them afterwards. Most tests call capture_all, so
 * each printed line lands in lines_ tagged with its kind, and then compare the whole list.
 */
#include "kssvclib/imsg.h"
#include "kssvclib/imsg_type.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kssvclib/verid.h"
#include "kssvclib/verid_line.h"

namespace {

// Texts by index: 0 takes one string, 1 takes two, 2 carries control sequences around "bold" that
// the printed line does not show, and 3 takes two ints.
const char *const kTexts[] = {
    "Plain %s.\n",
    "Unable to open \"%s\": %s\n",
    "\x01\x01" "1Bbold\x01\x01" "0B and plain\n",
    "%d of %d\n",
};
// Four entries, like kTexts, matching the count 4 given in kCatalog.
const unsigned short kNumbers[] = {1, 2, 5, 9};
// The pair testlib/test is what the internal-error line names when an index falls outside this
// catalog.
const imsg_msg_table_t kCatalog = {"testlib", "test", 0, 4, kTexts, kNumbers};

// One captured output call, holding its kind and its whole text. The defaulted == lets whole
// vectors be compared, and << makes failure messages readable.
struct Line {
    int kind;
    std::string text;
    bool operator==(const Line &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Line &line) { return out << line.kind << ":" << line.text; }

// Redirect procedure with the kind fixed at compile time; its context must be a std::vector<Line>.
template <int Kind>
void capture(void *ctx, const char *text) {
    static_cast<std::vector<Line> *>(ctx)->push_back({Kind, text});
}

// Expands to one capture instantiation per index 0 to N-1, so entry k tags its lines with kind k.
template <size_t... Kinds>
std::vector<imsg_out_proc_t> capture_procs(std::index_sequence<Kinds...>) {
    return {capture<static_cast<int>(Kinds)>...};
}

// Reads the whole file into a string.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test starts with the default output and the app name "hvtest", and gets both back.
class ImsgTest : public ::testing::Test {
protected:
    // The current table is saved first so TearDown can put it back; setting zero procedures sends
    // every kind to the default streams. The trace variables are unset before the reset, so the
    // reset rereads an empty environment.
    void SetUp() override {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_ctx_);
        imsg_set_redirect_procs(0, nullptr, nullptr);
        imsg_set_app_name("hvtest");
        unsetenv("HVANE_TRACE");
        unsetenv("HVANE_TRACE_FILE");
        imsg_reset_trace();
    }
    // Undoes every global the tests touch: redirect table, app name, prefix suppression,
    // status-text procedure and trace settings.
    void TearDown() override {
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_ctx_);
        imsg_set_app_name(nullptr);
        imsg_suppress_prefix(0);
        imsg_set_status_text_proc(nullptr);
        unsetenv("HVANE_TRACE");
        unsetenv("HVANE_TRACE_FILE");
        imsg_reset_trace();
    }
    // Captures the kinds through one procedure per kind.
    void capture_all() {
        // All kinds share lines_ as their context; which instantiation is called is what tells the
        // kinds apart.
        const auto procs = capture_procs(std::make_index_sequence<IMSG_KIND_COUNT>());
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs.data(), &lines_);
    }
    // The process ID in the name keeps separate runs of this binary from sharing one file.
    std::string temp_path(const char *name) {
        return ::testing::TempDir() + name + std::to_string(::getpid());
    }

    std::vector<Line> lines_;

private:
    // Sized to the full kind count so the whole table round-trips through SetUp and TearDown.
    imsg_out_proc_t saved_[IMSG_KIND_COUNT]{};
    void *saved_ctx_ = nullptr;
};

struct RouteCase {
    int kind;
    std::string out;
    std::string err;
};

TEST_F(ImsgTest, DefaultOutputSendsEachKindToItsStream) {
    // Plain, continuation, note and follow-on go to stdout with no prefix. Warning and error go to
    // stderr with "hvtest: " and the kind's word. Both trace kinds go to stderr with no prefix,
    // since SetUp left the trace settings empty.
    const RouteCase cases[] = {
        {IMSG_PLAIN, "Plain text.\n", ""},
        {IMSG_CONTINUATION, "Plain text.\n", ""},
        {IMSG_NOTE, "Plain text.\n", ""},
        {IMSG_FOLLOW_ON, "Plain text.\n", ""},
        {IMSG_WARNING, "", "hvtest: Warning: Plain text.\n"},
        {IMSG_ERROR, "", "hvtest: Error: Plain text.\n"},
        {IMSG_TRACE, "", "Plain text.\n"},
        {IMSG_TRACE_CONTINUATION, "", "Plain text.\n"},
    };
    for (const RouteCase &route : cases) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        imsg_print(route.kind, &kCatalog, 0, "text");
        // stdout is buffered, so it is flushed before the capture is read; otherwise the text
        // could still be pending.
        std::fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, route.out) << "kind " << route.kind;
        EXPECT_EQ(err, route.err) << "kind " << route.kind;
    }
}

TEST_F(ImsgTest, RedirectTableGetsEveryKindWithTheWholeLine) {
    capture_all();
    for (int kind = 0; kind < IMSG_KIND_COUNT; ++kind) {
        // Text 3 is "%d of %d", so kind k prints "k of 10". Each kind yields exactly one line, in
        // kind order, which makes lines_[k] the line printed for kind k.
        imsg_print(kind, &kCatalog, 3, kind, 10);
    }
    ASSERT_EQ(lines_.size(), static_cast<size_t>(IMSG_KIND_COUNT));
    for (int kind = 0; kind < IMSG_KIND_COUNT; ++kind) {
        std::string expected = std::to_string(kind) + " of 10\n";
        if (kind == IMSG_WARNING) {
            expected = "hvtest: Warning: " + expected;
        } else if (kind == IMSG_ERROR) {
            expected = "hvtest: Error: " + expected;
        }
        EXPECT_EQ(lines_[static_cast<size_t>(kind)], (Line{kind, expected}));
    }
}

TEST_F(ImsgTest, ChainedTableIsReadBackAndRestored) {
    capture_all();
    imsg_out_proc_t previous[IMSG_KIND_COUNT];
    void *previous_ctx = nullptr;
    // After capture_all, reading the table back gives the capture instantiations and lines_ as
    // context. That is what a second layer needs in order to call through.
    imsg_get_redirect_procs(IMSG_KIND_COUNT, previous, &previous_ctx);
    EXPECT_EQ(previous_ctx, &lines_);
    EXPECT_EQ(previous[IMSG_ERROR], capture<IMSG_ERROR>);

    // A second layer replaces the errors only, and chains to the first for them.
    struct Tee {
        // The error procedure and context of the layer below; each line is passed on to them after
        // it is counted.
        imsg_out_proc_t next;
        void *next_ctx;
        int seen = 0;
    } tee{previous[IMSG_ERROR], previous_ctx};
    imsg_out_proc_t layered[IMSG_KIND_COUNT] = {};
    layered[IMSG_ERROR] = [](void *ctx, const char *text) {
        auto *self = static_cast<Tee *>(ctx);
        ++self->seen;
        self->next(self->next_ctx, text);
    };
    // The whole table has only one context pointer, so this layer passes its own Tee and carries
    // the lower context inside it.
    imsg_set_redirect_procs(IMSG_KIND_COUNT, layered, &tee);
    imsg_print(IMSG_ERROR, &kCatalog, 0, "chained");
    // Putting back the saved table sends "restored" straight to capture<IMSG_ERROR>. So tee.seen
    // stays 1, while lines_ holds both lines.
    imsg_set_redirect_procs(IMSG_KIND_COUNT, previous, previous_ctx);
    imsg_print(IMSG_ERROR, &kCatalog, 0, "restored");

    EXPECT_EQ(tee.seen, 1);
    EXPECT_EQ(lines_, (std::vector<Line>{{IMSG_ERROR, "hvtest: Error: Plain chained.\n"},
                                         {IMSG_ERROR, "hvtest: Error: Plain restored.\n"}}));
}

TEST_F(ImsgTest, RedirectOutputSplitsPlainFromErrors) {
    std::vector<Line> out;
    std::vector<Line> err;
    // Plain, continuation, note and follow-on reach the first receiver. Warning and error reach
    // the second, with prefixes. Each line shows its kind's number: plain 0, continuation 2,
    // warning 4, note 5, error 6, follow-on 7.
    imsg_redirect_output(capture<0>, &out, capture<1>, &err);
    for (const int kind : {IMSG_PLAIN, IMSG_CONTINUATION, IMSG_WARNING, IMSG_NOTE, IMSG_ERROR, IMSG_FOLLOW_ON}) {
        imsg_print(kind, &kCatalog, 3, kind, 0);
    }
    EXPECT_EQ(out, (std::vector<Line>{{0, "0 of 0\n"}, {0, "2 of 0\n"}, {0, "5 of 0\n"}, {0, "7 of 0\n"}}));
    EXPECT_EQ(err, (std::vector<Line>{{1, "hvtest: Warning: 4 of 0\n"}, {1, "hvtest: Error: 6 of 0\n"}}));

    // A null receiver leaves its stream at the default output.
    out.clear();
    // With a null second receiver, errors go back to stderr. out stays empty because errors never
    // went to the first receiver.
    imsg_redirect_output(capture<0>, &out, nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    imsg_print(IMSG_ERROR, &kCatalog, 0, "to stderr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "hvtest: Error: Plain to stderr.\n");
    EXPECT_TRUE(out.empty());
}

TEST_F(ImsgTest, LiteralIndexEmphasisAndPrefixes) {
    capture_all();
    // With IMSG_LITERAL the catalog may be null, and the first variadic argument is the format
    // itself; %% prints one percent sign.
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "literal %d%%\n", 42);
    imsg_print(IMSG_WARNING, &kCatalog, 2);
    // With no app name set, the expected error prefix becomes "kssvclib_tests: ".
    imsg_set_app_name(nullptr);
    imsg_print(IMSG_ERROR, &kCatalog, 1, "a", "b");
    // Suppression drops the whole "name: Error: " prefix, not only the name.
    imsg_suppress_prefix(1);
    imsg_print(IMSG_ERROR, &kCatalog, 1, "c", "d");
    EXPECT_EQ(lines_, (std::vector<Line>{
                          {IMSG_PLAIN, "literal 42%\n"},
                          {IMSG_WARNING, "hvtest: Warning: bold and plain\n"},
                          {IMSG_ERROR, "kssvclib_tests: Error: Unable to open \"a\": b\n"},
                          {IMSG_ERROR, "Unable to open \"c\": d\n"},
                      }));
}

TEST_F(ImsgTest, SnprintfTypeAddsThePrefixOfTheKindAndTruncates) {
    char buffer[64];
    // 37 is the 15 characters of "hvtest: Error: " plus the 22 of the formatted text with its
    // newline.
    EXPECT_EQ(imsg_snprintf_type(IMSG_ERROR, buffer, sizeof buffer, &kCatalog, 1, "a", "b"), 37);
    EXPECT_STREQ(buffer, "hvtest: Error: Unable to open \"a\": b\n");
    // 17 characters of "hvtest: Warning: " plus "x7" gives 19.
    EXPECT_EQ(imsg_snprintf_type(IMSG_WARNING, buffer, sizeof buffer, nullptr, IMSG_LITERAL, "x%d", 7), 19);
    EXPECT_STREQ(buffer, "hvtest: Warning: x7");
    // Trace kinds get no prefix, so "t" returns 1.
    EXPECT_EQ(imsg_snprintf_type(IMSG_TRACE, buffer, sizeof buffer, nullptr, IMSG_LITERAL, "t"), 1);
    EXPECT_STREQ(buffer, "t");
    char small[10];
    // The return counts the full untruncated length, as snprintf does: 15 + 9 = 24. The 10-byte
    // buffer keeps 9 characters plus the terminator.
    EXPECT_EQ(imsg_snprintf_type(IMSG_ERROR, small, sizeof small, nullptr, IMSG_LITERAL, "long text"), 24);
    EXPECT_STREQ(small, "hvtest: E");
    // Index 4 is past the four entries: the result is negative and the buffer is emptied.
    EXPECT_LT(imsg_snprintf_type(IMSG_ERROR, buffer, sizeof buffer, &kCatalog, 4), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ImsgTest, IndexOutsideTheCatalogPrintsAnInternalError) {
    capture_all();
    // Index 4 (equal to the count), index -2, and a null catalog with a non-literal index each
    // become one error line instead of text.
    imsg_print(IMSG_PLAIN, &kCatalog, 4);
    imsg_print(IMSG_PLAIN, &kCatalog, -2);
    imsg_print(IMSG_PLAIN, nullptr, 0);
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_EQ(lines_[0], (Line{IMSG_ERROR, "hvtest: Error: Internal error: message 4 is not in the catalog of testlib/test.\n"}));
    for (const Line &line : lines_) {
        EXPECT_EQ(line.kind, IMSG_ERROR) << line;
    }
}

// A slot without a text and a null literal format reach no formatter: print reports them as
// missing from the catalog, the sprintf forms refuse them.
TEST_F(ImsgTest, NullFormatIsRefused) {
    const char *const texts[] = {"Kept.\n", nullptr};
    const unsigned short numbers[] = {1, 0};
    const imsg_msg_table_t gaps = {"testlib", "gaps", 0, 2, texts, numbers};
    capture_all();
    imsg_print(IMSG_PLAIN, &gaps, 1, "unused");
    // Even a trace-kind call through print_shared reports the missing slot as an error-kind line.
    imsg_print_shared(IMSG_TRACE, "tag", &gaps, 1);
    // The internal-error line shows index -1 for this literal call.
    imsg_print(IMSG_PLAIN, &gaps, IMSG_LITERAL, static_cast<const char *>(nullptr));
    imsg_print(IMSG_PLAIN, &gaps, 0);
    EXPECT_EQ(lines_, (std::vector<Line>{
                          {IMSG_ERROR, "hvtest: Error: Internal error: message 1 is not in the catalog of testlib/gaps.\n"},
                          {IMSG_ERROR, "hvtest: Error: Internal error: message 1 is not in the catalog of testlib/gaps.\n"},
                          {IMSG_ERROR, "hvtest: Error: Internal error: message -1 is not in the catalog of testlib/gaps.\n"},
                          {IMSG_PLAIN, "Kept.\n"},
                      }));

    // The buffer starts as "old" so the test sees that failure clears it, rather than leaving it
    // untouched.
    char buffer[16] = "old";
    EXPECT_LT(imsg_snprintf(buffer, sizeof buffer, &gaps, 1), 0);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "old");
    EXPECT_LT(imsg_sprintf(buffer, &gaps, IMSG_LITERAL, static_cast<const char *>(nullptr)), 0);
    EXPECT_STREQ(buffer, "");
}

struct SnprintfCase {
    size_t size;
    const char *expected;
};

TEST_F(ImsgTest, SnprintfTruncatesTerminatesAndNeverOverruns) {
    // "Plain a text.\n" is 14 characters. Size 15 fits it with its terminator, size 5 keeps 4
    // characters, and sizes 0 and 1 leave no text.
    const SnprintfCase cases[] = {{0, ""}, {1, ""}, {5, "Plai"}, {15, "Plain a text.\n"}, {16, "Plain a text.\n"}, {64, "Plain a text.\n"}};
    for (const SnprintfCase &test_case : cases) {
        char buffer[80];
        // The '#' fill shows any byte written at or beyond the given size.
        std::memset(buffer, '#', sizeof buffer);
        const int length = imsg_snprintf(buffer, test_case.size, &kCatalog, 0, "a text");
        // Every size returns 14, the length the whole text needs.
        EXPECT_EQ(length, 14) << "size " << test_case.size;
        // At size 0 nothing is written, not even a terminator, so there is no string to compare.
        if (test_case.size > 0) {
            EXPECT_STREQ(buffer, test_case.expected) << "size " << test_case.size;
        }
        EXPECT_EQ(buffer[test_case.size], '#') << "size " << test_case.size;
    }

    char buffer[32] = "old";
    EXPECT_LT(imsg_snprintf(buffer, sizeof buffer, &kCatalog, 9), 0);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "old");
    EXPECT_LT(imsg_sprintf(buffer, &kCatalog, 9), 0);
    EXPECT_STREQ(buffer, "");
    // sprintf takes no size; it returns 7, the length of "1 of 2\n".
    EXPECT_EQ(imsg_sprintf(buffer, &kCatalog, 3, 1, 2), 7);
    EXPECT_STREQ(buffer, "1 of 2\n");
    EXPECT_EQ(imsg_snprintf(buffer, sizeof buffer, nullptr, IMSG_LITERAL, "[%s]", "lit"), 5);
    EXPECT_STREQ(buffer, "[lit]");
}

TEST_F(ImsgTest, StrerrorCoversErrnoAndStatuses) {
    EXPECT_STREQ(imsg_strerror(ENOENT), std::strerror(ENOENT));
    // With no status-text procedure, a non-errno status still yields text containing its number.
    EXPECT_NE(std::string(imsg_strerror(1062)).find("1062"), std::string::npos);
    // The procedure supplies texts for statuses. When it returns null, the numbered text is used.
    // errno values keep strerror's text even while a procedure is installed.
    imsg_set_status_text_proc([](int status) -> const char * { return status == 1062 ? "Out of memory" : nullptr; });
    EXPECT_STREQ(imsg_strerror(1062), "Out of memory");
    EXPECT_NE(std::string(imsg_strerror(1999)).find("1999"), std::string::npos) << "the procedure has no text";
    EXPECT_STREQ(imsg_strerror(EACCES), std::strerror(EACCES));
}

TEST_F(ImsgTest, LogFileGetsACopyOfEveryMessageUntilEnded) {
    const std::string path = temp_path("imsg_log");
    // Leftovers of an earlier run are removed, so the file holds only this test's lines.
    std::remove(path.c_str());
    capture_all();
    imsg_start_log_file(path.c_str());
    imsg_print(IMSG_PLAIN, &kCatalog, 0, "one");
    imsg_print(IMSG_ERROR, &kCatalog, 2);
    // The log gets each line as printed, prefixes included. "after" comes after the log ends, so
    // it is absent from the file but present in lines_.
    imsg_end_log_file();
    imsg_print(IMSG_PLAIN, &kCatalog, 0, "after");
    EXPECT_EQ(read_file(path), "Plain one.\nhvtest: Error: bold and plain\n");
    EXPECT_EQ(lines_.size(), 3u) << "the copy does not replace the output";

    lines_.clear();
    // Failing to open the log is reported as one warning through the normal output.
    imsg_start_log_file("/nonexistent-dir/log");
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].kind, IMSG_WARNING);
    std::remove(path.c_str());
}

struct TraceCase {
    const char *tag;
    int level;
    bool traced;
};

TEST_F(ImsgTest, TraceSettingsFromTheEnvironment) {
    // A tag covers its sub-tags only at a '/' boundary: vob=2 traces "vob/acc" at 2 but not
    // "vobx". A sub-tag set to 0 ("vob/acc/deep") turns tracing off below it. "view/ws" does not
    // enable "view". Level 0 is never traced. Malformed entries such as "bad", "=3" and "x=y" set
    // nothing.
    setenv("HVANE_TRACE", "vob=2, dbrpc=4,vob/acc/deep=0,view/ws=3,bad,=3,x=y", 1);
    imsg_reset_trace();
    const TraceCase cases[] = {
        {"vob", 2, true},          {"vob", 3, false},        {"vob/acc", 2, true},  {"vob/acc/deep", 1, false},
        {"vobx", 1, false},        {"dbrpc", 4, true},       {"view", 1, false},    {"view/ws", 3, true},
        {"view/ws/x", 3, true},    {"cm/cfs", 1, false},     {"vob", 0, false},     {"bad", 1, false},
    };
    for (const TraceCase &test_case : cases) {
        EXPECT_EQ(imsg_should_trace(test_case.tag, test_case.level) != 0, test_case.traced)
            << test_case.tag << " at " << test_case.level;
    }
    // The desired verbosity is the highest level set, here 4 from dbrpc.
    EXPECT_EQ(imsg_get_desired_verbosity(), 4);

    // Read once: a change of the variable counts only after a reset.
    setenv("HVANE_TRACE", "*=1", 1);
    // Still false, because the settings were read at the last reset.
    EXPECT_FALSE(imsg_should_trace("cm/cfs", 1));
    imsg_reset_trace();
    // "*" matches any tag, but only up to its level, 1.
    EXPECT_TRUE(imsg_should_trace("cm/cfs", 1));
    EXPECT_FALSE(imsg_should_trace("cm/cfs", 2));
}

TEST_F(ImsgTest, TraceHookSetsAndRemovesLevels) {
    EXPECT_FALSE(imsg_should_trace("vob/acc", 1));
    EXPECT_EQ(imsg_get_desired_verbosity(), 0);
    // The hook has the same effect as an entry in the environment variable.
    imsg_set_trace("vob", 3);
    EXPECT_TRUE(imsg_should_trace("vob/acc", 3));
    EXPECT_FALSE(imsg_should_trace("vob/acc", 4));
    imsg_set_trace("*", 1);
    EXPECT_TRUE(imsg_should_trace("trigger", 1));
    // 3 is the highest level now set: vob=3, above "*"=1.
    EXPECT_EQ(imsg_get_desired_verbosity(), 3);
    // Level 0 removes vob's entry, so vob/acc falls back to "*" at level 1.
    imsg_set_trace("vob", 0);
    EXPECT_TRUE(imsg_should_trace("vob/acc", 1)) << "\"*\" still applies";
    EXPECT_FALSE(imsg_should_trace("vob/acc", 2));
}

TEST_F(ImsgTest, TraceLinesGoToTheTraceFile) {
    const std::string path = temp_path("imsg_trace");
    std::remove(path.c_str());
    setenv("HVANE_TRACE", "vob=1", 1);
    setenv("HVANE_TRACE_FILE", path.c_str(), 1);
    imsg_reset_trace();
    ::testing::internal::CaptureStderr();
    // Only a tag that passes is printed. print_shared puts the tag and ": " before the text.
    if (imsg_should_trace("vob/acc", 1)) {
        imsg_print_shared(IMSG_TRACE, "vob/acc", &kCatalog, 3, 1, 2);
    }
    // The continuation goes to the same file with no prefix.
    imsg_print(IMSG_TRACE_CONTINUATION, nullptr, IMSG_LITERAL, "more\n");
    // While a trace file is set, nothing reaches stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The reset comes before the file is read; the expected content relies on it.
    imsg_reset_trace();
    EXPECT_EQ(read_file(path), "vob/acc: 1 of 2\nmore\n");
    std::remove(path.c_str());
}

TEST_F(ImsgTest, VersionLine) {
    capture_all();
    kssvclib_print_verid();
    // The name padded to 33 columns, then a space; the date is the library's build date, which
    // need not be this file's.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].kind, IMSG_PLAIN);
    // The pattern accepts a space before a single-digit day, matching the "Mmm dd yyyy" date form.
    EXPECT_TRUE(std::regex_match(lines_[0].text, std::regex("kssvclib {25} 0\\.1\\.0 \\([A-Z][a-z]{2} [ 123][0-9] [0-9]{4}\\)\n")))
        << lines_[0].text;
}

TEST_F(ImsgTest, VersionLineWithABuildLabelWhenOneIsSet) {
    capture_all();
    // 5 characters plus 28 spaces makes the same 33 columns as the library's own line.
    const std::string name = "addin" + std::string(28, ' ');
    const struct {
        const char *label;
        std::string expected;
    } cases[] = {
        {"rel_2.1", name + " 2.1 \"rel_2.1\" (Jan  1 2027)\n"},
        {"", name + " 2.1 (Jan  1 2027)\n"},
        {nullptr, name + " 2.1 (Jan  1 2027)\n"},
    };
    for (const auto &c : cases) {
        lines_.clear();
        ks_print_verid_label_line("addin", "2.1", c.label, "Jan  1 2027");
        EXPECT_EQ(lines_, (std::vector<Line>{{IMSG_PLAIN, c.expected}})) << (c.label != nullptr ? c.label : "null");
    }
}

}  // namespace
