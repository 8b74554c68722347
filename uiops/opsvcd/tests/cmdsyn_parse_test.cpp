// The option parsers of the operations, and pathname resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "opsvcd/cmdsyn_ops.h"
#include "opsvcd_internal.h"

namespace {

// Each test gets a fresh storage area of 4096 and has imsg output appended to out_ and err_, so a
// test can read what a parser printed.
class ParseTest : public ::testing::Test {
protected:
    void SetUp() override {
        area_ = stg_create_area(4096);
        imsg_redirect_output(collect, &out_, collect, &err_);
    }
    // Redirection is undone before the area is deleted, putting output back where it was for the
    // next test.
    void TearDown() override {
        imsg_redirect_output(nullptr, nullptr, nullptr, nullptr);
        stg_delete_area(area_);
    }
    // Both streams share this callback and differ only in the string passed as ctx; each call
    // appends, so messages accumulate over a test.
    static void collect(void *ctx, const char *text) { *static_cast<std::string *>(ctx) += text; }

    // Copies count C strings from a record's array so whole lists can be compared in one
    // EXPECT_EQ.
    static std::vector<std::string> list(char **items, int count) { return {items, items + count}; }

    stg_area_t area_ = STG_AREA_NULL;
    std::string out_;
    std::string err_;
};

// Options are accepted abbreviated (-qall/-qal, -stre/-str). Options left unset come back as null.
// The query mode is QUERY_ALL for -qall, QUERY for -q and NONE when neither is given. A quoted
// value keeps its space.
TEST_F(ParseTest, DeliverAndRebase) {
    cmdsyn_deliver_rec_t deliver;
    ASSERT_EQ(cmdsyn_deliver("-qall -stre s1", area_, &deliver), TBS_ST_OK);
    EXPECT_EQ(deliver.kind, CMDSYN_KIND_DELIVER);
    EXPECT_STREQ(deliver.stream, "s1");
    EXPECT_EQ(deliver.target, nullptr);
    EXPECT_EQ(deliver.to, nullptr);
    EXPECT_EQ(deliver.query_mode, CMDSYN_QUERY_ALL);
    ASSERT_EQ(cmdsyn_deliver("-tar t -to \"a b\" -q", area_, &deliver), TBS_ST_OK);
    EXPECT_STREQ(deliver.target, "t");
    EXPECT_STREQ(deliver.to, "a b");
    EXPECT_EQ(deliver.query_mode, CMDSYN_QUERY);

    cmdsyn_rebase_rec_t rebase;
    ASSERT_EQ(cmdsyn_rebase("-view v -str s", area_, &rebase), TBS_ST_OK);
    EXPECT_EQ(rebase.kind, CMDSYN_KIND_REBASE);
    EXPECT_STREQ(rebase.view, "v");
    EXPECT_STREQ(rebase.stream, "s");
    EXPECT_EQ(rebase.query_mode, CMDSYN_QUERY_NONE);

    // Refused here: -q with -qal together, -str or -to without a value, -st and -streams, and an
    // unterminated quote.
    for (const char *bad : {"-q -qal", "-str", "-st s", "-streams s", "-to", "\"unterminated"}) {
        EXPECT_EQ(cmdsyn_deliver(bad, area_, &deliver), TBS_ST_FAILED) << bad;
    }
    EXPECT_EQ(cmdsyn_rebase("-q -qall", area_, &rebase), TBS_ST_FAILED);
}

// 300 words give one record of 300 pathnames in order. update takes no options at all, and empty
// text gives a count of 0.
TEST_F(ParseTest, UpdateAndVtreeCollectPathnames) {
    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += "p" + std::to_string(i) + " ";
    }
    cmdsyn_update_rec_t update;
    ASSERT_EQ(cmdsyn_update(many.c_str(), area_, &update), TBS_ST_OK);
    ASSERT_EQ(update.count, 300);
    EXPECT_STREQ(update.pathnames[0], "p0");
    EXPECT_STREQ(update.pathnames[299], "p299");
    EXPECT_EQ(cmdsyn_update("-x", area_, &update), TBS_ST_FAILED) << "update takes no options";
    ASSERT_EQ(cmdsyn_update("", area_, &update), TBS_ST_OK);
    EXPECT_EQ(update.count, 0);

    cmdsyn_vtree_rec_t vtree;
    // -a and -nme set all and nmerge to 1, nco stays 0, and the remaining words become pathnames.
    ASSERT_EQ(cmdsyn_vtree("-a -nme f g", area_, &vtree), TBS_ST_OK);
    EXPECT_EQ(vtree.kind, CMDSYN_KIND_VTREE);
    EXPECT_EQ(vtree.all, 1);
    EXPECT_EQ(vtree.nmerge, 1);
    EXPECT_EQ(vtree.nco, 0);
    EXPECT_EQ(list(vtree.pathnames, vtree.count), (std::vector<std::string>{"f", "g"}));
}

// Selectors turn names into prefixed arguments such as "eltype:e1", and -vob v adds "@v" to each
// name that has no "@" of its own. The kind values are the ones the parser writes through its last
// parameter.
TEST_F(ParseTest, HistoryKindsAndSelectors) {
    struct Case {
        const char *text;
        tbs_status_t status;
        int kind;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a b", TBS_ST_OK, 0, {"a", "b"}},
        {"-min -use u -nco a", TBS_ST_OK, 0, {"a"}},
        {"-eltype e1 e2", TBS_ST_OK, 13, {"eltype:e1", "eltype:e2"}},
        {"-vob v -elt e1 e2@w", TBS_ST_OK, 13, {"eltype:e1@v", "eltype:e2@w"}},
        {"-lbt L", TBS_ST_OK, 20, {"lbtype:L"}},
        {"-vob v", TBS_ST_OK, 1, {"vob:v"}},
        {"-vob v p", TBS_ST_FAILED, 0, {}},
        {"-elt", TBS_ST_FAILED, 0, {}},
        {"-pna -brt b", TBS_ST_FAILED, 0, {}},
        {"-pna -vob v", TBS_ST_FAILED, 0, {}},
        {"-r -d a", TBS_ST_FAILED, 0, {}},
        {"-bra b -vob v", TBS_ST_FAILED, 0, {}},
        {"-avobs", TBS_ST_OK, 0, {}},
    };
    for (const Case &c : cases) {
        cmdsyn_history_rec_t record;
        // Starting at -1 makes a parser that never writes kind fail the check.
        int kind = -1;
        // ASSERT ends the test at the first wrong status, so the fields of a refused record are
        // never read.
        ASSERT_EQ(cmdsyn_history(c.text, area_, &record, &kind), c.status) << c.text;
        if (c.status == TBS_ST_OK) {
            EXPECT_EQ(record.kind, CMDSYN_KIND_HISTORY);
            EXPECT_EQ(kind, c.kind) << c.text;
            EXPECT_EQ(list(record.arguments, record.count), c.arguments) << c.text;
        }
    }
}

// Bare -avobs is accepted (see the table above), but with a word after it the parse fails and the
// error stream names that word.
TEST_F(ParseTest, HistoryAvobsWithAnArgumentPrintsTheUnexpectedArgument) {
    cmdsyn_history_rec_t record;
    int kind = 0;
    EXPECT_EQ(cmdsyn_history("-avobs x", area_, &record, &kind), TBS_ST_FAILED);
    EXPECT_NE(err_.find("x"), std::string::npos) << err_;
}

// With the heap area the parse still succeeds, but a notice goes to the real stdout rather than to
// out_, so it is captured with CaptureStdout.
TEST_F(ParseTest, HeapAreaIsReported) {
    testing::internal::CaptureStdout();
    cmdsyn_update_rec_t update;
    EXPECT_EQ(cmdsyn_update("", STG_AREA_HEAP, &update), TBS_ST_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "*** Only a non-heap AREA may be passed to CMD_INIT_ARGS_PREFIX.\n");
}

// A relative pathname joins the request directory with . and .. collapsed, and an absolute one is
// only normalised. An empty or relative directory is refused, and so is climbing above /.
TEST(MakeAbsPn, ResolvesAgainstTheRequestDirectoryOnly) {
    struct Case {
        const char *cwd;
        const char *pathname;
        const char *absolute; // null: refused
    } cases[] = {
        {"/w", "a/../b", "/w/b"},
        {"/w/x", "./c", "/w/x/c"},
        {"/w", "/abs/./y", "/abs/y"},
        {"", "a", nullptr},
        {"relative", "a", nullptr},
        {"/", "../..", nullptr},
    };
    for (const Case &c : cases) {
        char out[FILEUTL_MAX_PNAME];
        // The return value is true exactly when a result is expected.
        ASSERT_EQ(opsvcd::make_abs_pn(c.cwd, c.pathname, out, sizeof out), c.absolute != nullptr) << c.pathname;
        if (c.absolute != nullptr) {
            EXPECT_STREQ(out, c.absolute);
        }
    }
}

TEST(Verid, BannerNamesProgramAndVersion) {
    char line[256];
    ASSERT_GT(opsvcd_sprint_verid(line), 0);
    // The banner is 43 characters here: "opsvcd" padded to 34 columns, the 7-character version,
    // then " (".
    EXPECT_EQ(std::string(line).substr(0, 43), "opsvcd                            9.0.1.5 (");
}

}  // namespace
