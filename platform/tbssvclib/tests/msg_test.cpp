/*
 * Covers the status and message layer: the errno-to-status table, status texts and their presence
 * in the imsg layer, the argument shape of the common catalog's texts, internal-error logging with
 * and without tracing, and the version line. Tests that inspect output use CaptureOutput, which
 * swaps the imsg redirect procedures for ones that collect each emitted text with its kind. The
 * saved procedures are put back afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"

namespace {

TEST(Errno2Status, MapsEveryListedErrorNumber) {
    struct Case {
        int error_number;
        tbs_status_t status;
    };
    // Related errors share one status. 0, unlisted numbers such as EXDEV, and -1 all fall back to
    // the same status as EIO.
    const Case cases[] = {
        {ENOENT, 1052},       {ENOTDIR, 1052},     {EACCES, 1063},    {EPERM, 1063},   {EROFS, 1063},
        {EEXIST, 1067},       {ENOTEMPTY, 1067},   {EISDIR, 1071},    {EINVAL, 1072},  {ENAMETOOLONG, 1084},
        {ENOMEM, 1062},       {EBUSY, 1033},       {EAGAIN, 1033},    {ETIMEDOUT, 1031},
        {ECONNREFUSED, 1004}, {ECONNRESET, 1004},  {EPIPE, 1004},     {EHOSTUNREACH, 1004},
        {0, 1001},            {EIO, 1001},         {EXDEV, 1001},     {-1, 1001},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tbs_errno2status(c.error_number), c.status) << "errno " << c.error_number;
    }
}

TEST(StatusText, EveryCodeHasItsOwnTextAndUnknownCodesAreUnrecognized) {
    // Each listed code, 0 included, must have a non-null text that is not the fallback and is not
    // shared with any other code. The second loop then picks values between and beyond these
    // codes.
    const tbs_status_t codes[] = {0,    1001, 1002, 1003, 1004, 1005, 1007, 1011, 1019, 1020, 1023, 1025,
                                  1026, 1027, 1028, 1031, 1033, 1034, 1035, 1036, 1038, 1039, 1040, 1041,
                                  1043, 1047, 1048, 1050, 1051, 1052, 1062, 1063, 1067, 1068, 1071, 1072,
                                  1084, 1087, 1088, 1089, 1112, 1113};
    std::vector<std::string> seen;
    for (tbs_status_t code : codes) {
        const char *text = tbs_strerror(code);
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "Unrecognized error") << code;
        // Each new text is compared against every earlier one.
        for (const std::string &other : seen) EXPECT_NE(other, text) << "text of " << code << " repeated";
        seen.emplace_back(text);
    }
    for (tbs_status_t unknown : {-1, 1, 999, 1006, 1090, 1114, 99999}) {
        EXPECT_STREQ(tbs_strerror(unknown), "Unrecognized error") << unknown;
    }
}

TEST(StatusText, InstalledIntoTheMessageLayer) {
    // Nothing in this test installs the texts, yet imsg_strerror must return the same text as
    // tbs_strerror for these statuses.
    EXPECT_STREQ(imsg_strerror(TBS_ST_NO_SUCH_FILE), tbs_strerror(TBS_ST_NO_SUCH_FILE));
    EXPECT_STREQ(imsg_strerror(TBS_ST_NO_PERMISSION), tbs_strerror(TBS_ST_NO_PERMISSION));
}

// Callers print these indexes with these arguments; a text must use exactly them.
TEST(CommonCatalog, TextsTakeTheArgumentsCallersPass) {
    const imsg_msg_table_t *catalog = _tbs_cmsg_tbs_msg_table_adr();
    ASSERT_NE(catalog, nullptr);
    // More than 142 entries, so index 137 below is in range. Every entry up to count must be
    // non-null.
    ASSERT_GT(catalog->count, 142);
    for (int i = 0; i < catalog->count; ++i) ASSERT_NE(catalog->texts[i], nullptr) << i;

    char out[512];
    // Formats an index that takes no arguments. A formatting failure yields "?" so the comparison
    // fails with a readable value.
    auto format0 = [&](int index) { return imsg_snprintf(out, sizeof out, catalog, index) >= 0 ? out : "?"; };
    EXPECT_STREQ(format0(TBS_MSG_LINE_END), "\n");
    ASSERT_GE(imsg_snprintf(out, sizeof out, catalog, TBS_MSG_TEXT, "plain"), 0);
    EXPECT_STREQ(out, "plain");
    ASSERT_GE(imsg_snprintf(out, sizeof out, catalog, TBS_MSG_TEXT_LINE, "malloc failed"), 0);
    EXPECT_STREQ(out, "malloc failed\n");

    // (path, error text)
    for (int index : {18, 19, 20, 21, 23, 25, 26, 50, 73, 92, 93}) {
        // Each index is formatted with exactly the arguments its callers pass. Both markers must
        // appear in the output, which catches a text that expects fewer or different arguments.
        ASSERT_GE(imsg_snprintf(out, sizeof out, catalog, index, "/some/PATH", "ERRTEXT"), 0) << index;
        EXPECT_NE(std::strstr(out, "/some/PATH"), nullptr) << index << ": " << out;
        EXPECT_NE(std::strstr(out, "ERRTEXT"), nullptr) << index << ": " << out;
    }
    // (first, second, error text)
    for (int index : {24, 27, 47, 49, 116}) {
        ASSERT_GE(imsg_snprintf(out, sizeof out, catalog, index, "FIRST", "SECOND", "ERRTEXT"), 0) << index;
        EXPECT_NE(std::strstr(out, "FIRST"), nullptr) << index << ": " << out;
        EXPECT_NE(std::strstr(out, "SECOND"), nullptr) << index << ": " << out;
        EXPECT_NE(std::strstr(out, "ERRTEXT"), nullptr) << index << ": " << out;
    }
    // (name, status text)
    for (int index : {29, 46, 137}) {
        ASSERT_GE(imsg_snprintf(out, sizeof out, catalog, index, "NAME", "STATUS"), 0) << index;
        EXPECT_NE(std::strstr(out, "NAME"), nullptr) << index << ": " << out;
        EXPECT_NE(std::strstr(out, "STATUS"), nullptr) << index << ": " << out;
    }
    // This text takes a string and then an int. Finding both in the output confirms the
    // conversions match.
    ASSERT_GE(imsg_snprintf(out, sizeof out, catalog, TBS_MSG_FAILED_AT, "ob_w", 4242), 0);
    EXPECT_NE(std::strstr(out, "ob_w"), nullptr) << out;
    EXPECT_NE(std::strstr(out, "4242"), nullptr) << out;
}

struct Captured {
    std::vector<std::pair<int, std::string>> lines;
};

// One instantiation exists per output kind, so the kind is recorded without the procedure being
// told it. ctx is the Captured handed to imsg_set_redirect_procs.
template <int Kind>
void capture(void *ctx, const char *text) {
    static_cast<Captured *>(ctx)->lines.emplace_back(Kind, text);
}

// Sends every kind of output to a Captured for the fixture's lifetime.
class CaptureOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved first so TearDown can restore whatever was installed before, leaving other tests'
        // output as it was.
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_procs_, &saved_ctx_);
        // Value-initialised so that any slot not set below stays null.
        imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
        procs[IMSG_PLAIN] = capture<IMSG_PLAIN>;
        procs[IMSG_ERROR] = capture<IMSG_ERROR>;
        procs[IMSG_TRACE] = capture<IMSG_TRACE>;
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, &captured_);
    }
    void TearDown() override {
        imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_procs_, saved_ctx_);
        // Tracing is reset too, because a test may turn it on with imsg_set_trace.
        imsg_reset_trace();
    }

    Captured captured_;

private:
    imsg_out_proc_t saved_procs_[IMSG_KIND_COUNT] = {};
    void *saved_ctx_ = nullptr;
};

TEST_F(CaptureOutput, InternalErrorNamesTagSourceAndLine) {
    // The trailing map_get_stg_info is the argument of the invalid-argument text. The single error
    // line must carry the tag, the source, the line number and that argument.
    tbs_log_int_error("vob/map", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INVALID_ARG, "lib/vob/map", 417, 0,
                      "map_get_stg_info");
    ASSERT_EQ(captured_.lines.size(), 1u) << "no trace without tracing on";
    const auto &[kind, text] = captured_.lines[0];
    EXPECT_EQ(kind, IMSG_ERROR);
    EXPECT_NE(text.find("vob/map"), std::string::npos) << text;
    EXPECT_NE(text.find("lib/vob/map"), std::string::npos) << text;
    EXPECT_NE(text.find("417"), std::string::npos) << text;
    EXPECT_NE(text.find("map_get_stg_info"), std::string::npos) << text;
}

TEST_F(CaptureOutput, InternalErrorIsTracedAtLevelOne) {
    // Turning tracing on for vob at level 1 covers the tag vob/map. This adds a second line, of
    // trace kind, carrying the source and line number.
    imsg_set_trace("vob", 1);
    tbs_log_int_error("vob/map", _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, "lib/vob/map", 88, 0);
    ASSERT_EQ(captured_.lines.size(), 2u);
    EXPECT_EQ(captured_.lines[0].first, IMSG_ERROR);
    EXPECT_EQ(captured_.lines[1].first, IMSG_TRACE);
    EXPECT_NE(captured_.lines[1].second.find("lib/vob/map"), std::string::npos) << captured_.lines[1].second;
    EXPECT_NE(captured_.lines[1].second.find("88"), std::string::npos) << captured_.lines[1].second;
}

TEST_F(CaptureOutput, InternalErrorWithUnknownIndexStillReportsThePlace) {
    // 30000 is used as an index the catalog does not know. The last captured line must still name
    // the source and the line number.
    tbs_log_int_error("cm", _tbs_cmsg_tbs_msg_table_adr(), 30000, "cfs_eval", 12, 0);
    ASSERT_FALSE(captured_.lines.empty());
    const std::string &text = captured_.lines.back().second;
    EXPECT_NE(text.find("cfs_eval"), std::string::npos) << text;
    EXPECT_NE(text.find("12"), std::string::npos) << text;
}

TEST_F(CaptureOutput, VersionLine) {
    tbssvclib_print_verid();
    ASSERT_EQ(captured_.lines.size(), 1u);
    const std::string &line = captured_.lines[0].second;
    EXPECT_EQ(line.rfind("tbssvclib ", 0), 0u) << line;
    // After the nine-letter name, offsets 9 to 33 are all spaces, so the next field starts at
    // offset 34.
    EXPECT_EQ(line.find_first_not_of(' ', 9), 34u) << "name padded to 33 columns: " << line;
    EXPECT_EQ(line.back(), '\n');
}

}  // namespace
