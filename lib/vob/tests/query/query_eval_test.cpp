// Query evaluation over the test element's version tree: what each kind of query selects,
// the order of the answer, the version a selection picks, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "ver/version_tree.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/vob_elem.h"
#include "vobstorlib/query.h"
#include "vobstorlib/val.h"

namespace {

using vobtest::VersionTree;

constexpr time_t kYear2021 = 1'622'548'800;  // 2021-06-01, noon UTC
constexpr time_t kYear2023 = 1'685'620'800;  // 2023-06-01, noon UTC

// The fixture's tree with an integer attribute type A (1 on \main\0, 2 on the branch dev, 5
// on \main\dev\fix\0), a hyperlink type H from \main\0 to \main\dev\0, a branch type that no
// branch has, and creation events of dev (2021), fix and \main\dev\fix\0 (2023).
class QueryEval : public VersionTree {
protected:
    void SetUp() override {
        VersionTree::SetUp();
        attr_type_ = create(VOB_MTYPE_ATTR_TYPE, "A");
        write([&](db_db_h_t dbh) { return db_attr_type_set_info(dbh, attr_type_, VOB_VTYPE_INTEGER, 0); });
        for (const auto &pair : {std::pair{v0_, 1}, {dev_, 2}, {fix0_, 5}}) {
            const tbs_dbid_t object = pair.first;
            db_attr_value_t record{};
            record.int_value = pair.second;
            write([&](db_db_h_t dbh) { return db_obj_set_attr(dbh, object, attr_type_, &record); });
        }
        hltype_ = create(VOB_MTYPE_HLINK_TYPE, "H");
        hyperlink(hltype_, v0_, dev0_);
        branch_type("unused");
        add_event(dev_, VOB_EVKIND_CREATE, kYear2021, 0);
        add_event(fix_, VOB_EVKIND_CREATE, kYear2023, 0);
        add_event(fix0_, VOB_EVKIND_CREATE, kYear2023, 0);
        control().reset_calls();
    }

    // The answer of a query (-1 for no limit) in slot order; the status in *status.
    std::vector<tbs_dbid_t> eval(const char *text, int kind, tbs_dbid_t object = 0, int max = -1,
                                 tbs_status_t *status = nullptr) {
        tbs_dbid_t *array = nullptr;
        int count = -1;
        const tbs_status_t result =
            elem_eval_query(vobh_, element_, object, text, kind, max, STG_AREA_HEAP, &array, &count);
        if (status != nullptr) {
            *status = result;
        } else {
            EXPECT_EQ(result, TBS_ST_OK) << text;
        }
        std::vector<tbs_dbid_t> found(array, array + (array != nullptr ? count : 0));
        if (array == nullptr) {
            EXPECT_EQ(count, 0);
        }
        stg_free(array);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
        return found;
    }

    tbs_dbid_t attr_type_ = 0;
    tbs_dbid_t hltype_ = 0;
};

// The public call answers as the inner one, and a refused text leaves no transaction open.
TEST_F(QueryEval, ThePublicCallAnswersThroughTheCallBarrier) {
    tbs_dbid_t *array = nullptr;
    int count = 0;
    ASSERT_EQ(vob_elem_eval_query(vobh_, element_, 0, "lbtype(REL1) || lbtype(REL2)", QUERY_KIND_VERSION, -1,
                                  STG_AREA_HEAP, &array, &count),
              TBS_ST_OK);
    EXPECT_EQ(std::vector<tbs_dbid_t>(array, array + count), (std::vector<tbs_dbid_t>{v1_, dev0_}));
    stg_free(array);
    tbs_status_t inner = TBS_ST_OK;
    {
        hvtest::Messages messages;
        eval("lbtype(", QUERY_KIND_VERSION, 0, -1, &inner);
    }
    ASSERT_NE(inner, TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(vob_elem_eval_query(vobh_, element_, 0, "lbtype(", QUERY_KIND_VERSION, -1, STG_AREA_HEAP, &array, &count),
              inner);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(QueryEval, WhatEachKindOfQuerySelects) {
    const struct {
        const char *query;
        int kind;
        tbs_dbid_t object;
        std::vector<tbs_dbid_t> expected;
    } cases[] = {
        // Element queries: the element or nothing.
        {"lbtype(NOPE)", QUERY_KIND_ELEM, 0, {}},
        {"lbtype(REL1)", QUERY_KIND_ELEM, 0, {}},  // a label is on a version, never the element
        {"lbtype_sub(REL1)", QUERY_KIND_ELEM, 0, {element_}},
        {"{brtype(fix)}", QUERY_KIND_ELEM, 0, {element_}},
        {"brtype(unused)", QUERY_KIND_ELEM, 0, {}},
        {"attype(A)", QUERY_KIND_ELEM, 0, {}},
        {"attype_sub(A)", QUERY_KIND_ELEM, 0, {element_}},
        {"attr_sub(A, >, 4)", QUERY_KIND_ELEM, 0, {element_}},
        {"attr_sub(A, >, 5)", QUERY_KIND_ELEM, 0, {}},
        {"version(\\main\\1) && !created_since(2022-01-01)", QUERY_KIND_ELEM, 0, {element_}},
        {"eltype(nosuch) || pool(nosuch) || trtype(nosuch) || hltype(nosuch)", QUERY_KIND_ELEM, 0, {}},
        // Branch queries, in the order of the branch walk where the operand adds them.
        {"!brtype(dev)", QUERY_KIND_BRANCH, 0, {main_, fix_}},
        {"brtype(dev) || brtype(main)", QUERY_KIND_BRANCH, 0, {dev_, main_}},
        {"lbtype(REL2)", QUERY_KIND_BRANCH, 0, {}},
        {"lbtype_sub(REL2)", QUERY_KIND_BRANCH, 0, {dev_}},
        {"attype(A)", QUERY_KIND_BRANCH, 0, {dev_}},
        {"A == 2", QUERY_KIND_BRANCH, 0, {dev_}},
        {"attype_sub(A)", QUERY_KIND_BRANCH, 0, {dev_, main_, fix_}},  // the branch itself, then its versions
        {"created_since(2022-01-01)", QUERY_KIND_BRANCH, 0, {fix_}},
        {"version(\\main\\dev\\0)", QUERY_KIND_BRANCH, 0, {dev_}},
        {"hltype(H)", QUERY_KIND_BRANCH, 0, {}},
        {"!brtype(fix)", QUERY_KIND_BRANCH, dev_, {dev_}},
        {"brtype(fix)", QUERY_KIND_BRANCH, dev_, {}},
        // Version queries, checked-out versions included.
        {"lbtype(REL1) || lbtype(REL2)", QUERY_KIND_VERSION, 0, {v1_, dev0_}},
        {"brtype(dev)", QUERY_KIND_VERSION, 0, {dev0_, checkedout_}},
        {"brtype(dev)", QUERY_KIND_VERSION, dev0_, {dev0_}},
        {"brtype(dev)", QUERY_KIND_VERSION, fix0_, {}},
        {"version(\\main\\1)", QUERY_KIND_VERSION, dev_, {}},
        {"version(\\main\\1)", QUERY_KIND_VERSION, main_, {v1_}},
        {"!lbtype(REL1)", QUERY_KIND_VERSION, 0, {v0_, dev0_, fix0_, fix_checkedout_, checkedout_}},
        {"hltype(H, ->)", QUERY_KIND_VERSION, 0, {v0_}},
        {"hltype(H, <-)", QUERY_KIND_VERSION, 0, {dev0_}},
        {"hltype(H)", QUERY_KIND_VERSION, 0, {v0_, dev0_}},
        {"A > 1", QUERY_KIND_VERSION, 0, {fix0_}},
        {"A >= 1 && !(A == 5)", QUERY_KIND_VERSION, 0, {v0_}},
        {"A != 1", QUERY_KIND_VERSION, 0, {fix0_}},  // a branch's attribute selects no version
        {"attype(A)", QUERY_KIND_VERSION, fix_, {fix0_}},
        {"created_since(2022-01-01)", QUERY_KIND_VERSION, 0, {fix0_}},
        {"created_by(alice) && lbtype(REL1)", QUERY_KIND_VERSION, 0, {v1_}},
        {"merge(\\main\\0, \\main\\dev)", QUERY_KIND_VERSION, 0, {}},  // no merge hyperlink
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.query) + " kind " + std::to_string(c.kind));
        hvtest::Messages messages;
        EXPECT_EQ(eval(c.query, c.kind, c.object), c.expected);
        EXPECT_EQ(messages.err, "");
    }
}

// With a maximum, the first objects in slot order: the operand evaluated first fills the
// first slots.
TEST_F(QueryEval, AMaximumKeepsTheFirstSlots) {
    EXPECT_EQ(eval("lbtype(REL2) || lbtype(REL1)", QUERY_KIND_VERSION, 0, 1), std::vector<tbs_dbid_t>{dev0_});
    EXPECT_EQ(eval("lbtype(REL1) || lbtype(REL2)", QUERY_KIND_VERSION, 0, 1), std::vector<tbs_dbid_t>{v1_});
    EXPECT_EQ(eval("!lbtype(REL1)", QUERY_KIND_VERSION, 0, 0), std::vector<tbs_dbid_t>{});
}

// A conjunction evaluates the lower-coded operand first and skips the other when it selected
// nothing: no label listing is asked for.
TEST_F(QueryEval, AConjunctionSkipsItsSecondOperandWhenTheFirstSelectsNothing) {
    for (const char *query : {"brtype(none) && lbtype_sub(REL1)", "lbtype_sub(REL1) && brtype(unused)"}) {
        SCOPED_TRACE(query);
        control().reset_calls();
        EXPECT_EQ(eval(query, QUERY_KIND_ELEM), std::vector<tbs_dbid_t>{});
        EXPECT_EQ(db_calls(96), 0u);
    }
    control().reset_calls();
    EXPECT_EQ(eval("lbtype_sub(REL1) && brtype(dev)", QUERY_KIND_ELEM), std::vector<tbs_dbid_t>{element_});
    EXPECT_EQ(db_calls(96), 1u) << "one batch of one label: the first hit decides";
}

TEST_F(QueryEval, ASelectionPicksOneVersionNotCheckedOut) {
    const struct {
        const char *query;
        tbs_dbid_t branch;
        std::vector<tbs_dbid_t> expected;
    } cases[] = {
        {"brtype(main)", main_, {v1_}},  // the highest number on the branch
        {"brtype(dev)", dev_, {dev0_}},  // the checked-out version does not count
        {"brtype(fix) && !attype(A)", fix_, {}},
        {"lbtype(REL2)", 0, {dev0_}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(eval(c.query, QUERY_KIND_SELECT, c.branch), c.expected);
    }

    hvtest::Messages messages;
    tbs_status_t status = TBS_ST_OK;
    EXPECT_EQ(eval("brtype(main)", QUERY_KIND_SELECT, 0, -1, &status), std::vector<tbs_dbid_t>{});
    EXPECT_EQ(status, TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Query selects more than one version of element: \"brtype(main)\".\n"),
              std::string::npos)
        << messages.err;
}

TEST_F(QueryEval, AVersionIdEndingInAQuery) {
    const struct {
        const char *idstr;
        tbs_status_t status;
        tbs_dbid_t version;
    } cases[] = {
        {"\\main\\{lbtype(REL1)}", TBS_ST_OK, v1_},
        {"/main/{lbtype(REL1) || lbtype(NOPE)}", TBS_ST_OK, v1_},
        {"{lbtype(REL2)}", TBS_ST_OK, dev0_},
        {"\\main\\dev\\{!lbtype(NOPE)}", TBS_ST_OK, dev0_},
        {"\\main\\dev\\{lbtype(REL1)}", TBS_ST_NOT_FOUND, 0},
        {"\\main\\nosuch\\{lbtype(REL1)}", TBS_ST_NOT_FOUND, 0},
        {"\\main\\{lbtype(}", TBS_ST_FAILED, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.idstr);
        hvtest::Messages messages;
        tbs_dbid_t version = 1;
        EXPECT_EQ(elem_idstr_to_version(vobh_, element_, c.idstr, &version), c.status);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

TEST_F(QueryEval, RefusedQueriesSayWhy) {
    const struct {
        const char *query;
        const char *err;
        const char *out;
    } cases[] = {
        {"created_since(bad)", "Invalid query: \"bad\"\n", "yyyy-mm-dd"},
        {"attr_sub(A, ->, 1)", "Unrecognized operator: \"->\".\n", ""},
        {"attr_sub(A, eltype, 1)", "Unrecognized operator: \"eltype\".\n", ""},  // no comparison
        {"hltype(H, sideways)", "Unrecognized operator: \"sideways\".\n", ""},
        {"A == notanumber", "notanumber", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        hvtest::Messages messages;
        tbs_status_t status = TBS_ST_OK;
        EXPECT_EQ(eval(c.query, QUERY_KIND_VERSION, 0, -1, &status), std::vector<tbs_dbid_t>{});
        EXPECT_EQ(status, TBS_ST_FAILED);
        EXPECT_NE(messages.err.find(c.err), std::string::npos) << messages.err;
        EXPECT_NE(messages.out.find(c.out), std::string::npos) << messages.out;
    }
}

// The element and the restricting object are checked whether traced or not.
TEST_F(QueryEval, BadArgumentsAreInternalErrors) {
    tbs_dbid_t other_element = create(VOB_MTYPE_FILE_ELEM, "other.c");
    const tbs_dbid_t other_main = create(VOB_MTYPE_BRANCH, "", 0);
    write([&](db_db_h_t dbh) { return db_elem_sprout_main_branch(dbh, other_element, other_main); });
    vob_query_t *query = nullptr;
    ASSERT_EQ(query_parse("lbtype_sub(REL1)", &query), TBS_ST_OK);
    const struct {
        tbs_dbid_t element;
        tbs_dbid_t object;
        int kind;
    } cases[] = {
        {0, 0, QUERY_KIND_ELEM},
        {main_, 0, QUERY_KIND_BRANCH},               // no element
        {element_, v1_, QUERY_KIND_BRANCH},          // a version restricts only version queries
        {element_, main_, QUERY_KIND_ELEM},          // a branch restricts no element query
        {element_, other_main, QUERY_KIND_VERSION},  // another element's branch
        {element_, 0, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.element << " " << c.object << " " << c.kind);
        tbs_dbid_t *array = nullptr;
        int count = -1;
        EXPECT_EQ(query_eval(query, vobh_, c.element, c.object, c.kind, -1, STG_AREA_HEAP, &array, &count),
                  TBS_ST_FAILED);
        EXPECT_EQ(array, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    EXPECT_EQ(query_free(&query), TBS_ST_OK);
}

TEST_F(QueryEval, NeedsMergeWarnsOncePerProcess) {
    hvtest::Messages messages;
    for (int i = 0; i < 3; ++i) {
        eval("needs_merge(\\main, \\main\\dev)", QUERY_KIND_ELEM);
    }
    const std::string warning = "The 'needs_merge' predicate is obsolete; use 'findmerge' command instead.\n";
    const std::size_t first = messages.err.find(warning);
    ASSERT_NE(first, std::string::npos) << messages.err;
    EXPECT_EQ(messages.err.find(warning, first + 1), std::string::npos) << messages.err;
    EXPECT_EQ(eval("needs_merge(\\main, \\main)", QUERY_KIND_ELEM), std::vector<tbs_dbid_t>{});
    EXPECT_EQ(eval("needs_merge(\\main, \\main\\nosuch)", QUERY_KIND_BRANCH), std::vector<tbs_dbid_t>{});
}

// The trace dump at level 2 shows the query and the context after each node.
TEST_F(QueryEval, TheTraceDumpShowsTheQueryAndTheSet) {
    testing::internal::CaptureStderr();
    imsg_set_trace("vob/query", 2);
    eval("lbtype(REL1)", QUERY_KIND_VERSION);
    imsg_reset_trace();
    const std::string trace = testing::internal::GetCapturedStderr();
    for (const std::string &text :
         {std::string("parse/query info:"), std::string("expr=\"lbtype(REL1)\""), std::string("lbtype REL1"),
          std::string("qkind=3"), "num_objs=1, " + std::to_string(v1_)}) {
        EXPECT_NE(trace.find(text), std::string::npos) << text << "\n" << trace;
    }
}

// Trees up to 500 levels deep are evaluated; deeper ones, which the parser takes (deep nesting,
// long chains of operators), are refused before the evaluation.
TEST_F(QueryEval, DeepTreesAreEvaluatedOrRefusedWithoutExhaustingTheStack) {
    const std::string nested = std::string(498, '!') + "lbtype(NOPE)";
    EXPECT_EQ(eval(nested.c_str(), QUERY_KIND_ELEM), std::vector<tbs_dbid_t>{});
    EXPECT_EQ(eval(("!" + nested).c_str(), QUERY_KIND_ELEM), std::vector<tbs_dbid_t>{element_});
    {
        hvtest::Messages messages;
        const std::string deeper = std::string(9000, '!') + "lbtype(NOPE)";
        vob_query_t *query = nullptr;
        ASSERT_EQ(query_parse(deeper.c_str(), &query), TBS_ST_OK);
        tbs_dbid_t *array = nullptr;
        int count = -1;
        EXPECT_EQ(query_eval(query, vobh_, element_, 0, QUERY_KIND_ELEM, -1, STG_AREA_HEAP, &array, &count),
                  TBS_ST_FAILED);
        EXPECT_EQ(query_free(&query), TBS_ST_OK);
    }

    std::string chain = "lbtype_sub(REL1)";
    for (int i = 0; i < 10000; ++i) chain += " && lbtype_sub(REL1)";
    vob_query_t *query = nullptr;
    ASSERT_EQ(query_parse(chain.c_str(), &query), TBS_ST_OK);
    hvtest::Messages messages;
    tbs_dbid_t *array = nullptr;
    int count = -1;
    EXPECT_EQ(query_eval(query, vobh_, element_, 0, QUERY_KIND_ELEM, -1, STG_AREA_HEAP, &array, &count), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("Invalid query: \"lbtype_sub(REL1) && "), std::string::npos)
        << messages.err.substr(0, 200);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(query_free(&query), TBS_ST_OK);
}

// A long walk ends and restarts its read transaction between batches once the quantum has
// passed: here every clock check of the restart record finds the fake clock a second later.
TEST_F(QueryEval, ALongWalkRestartsItsReadTransaction) {
    const std::vector<tbs_dbid_t> all = eval("!lbtype(NOPE)", QUERY_KIND_VERSION);
    control().reset_calls();
    EXPECT_EQ(eval("!lbtype(NOPE)", QUERY_KIND_VERSION), all);
    EXPECT_EQ(db_calls(80), 1u) << "one read transaction while the clock stands";

    imsg_out_proc_t procs[IMSG_KIND_COUNT] = {};
    imsg_get_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
    imsg_out_proc_t ticking[IMSG_KIND_COUNT] = {};
    ticking[IMSG_TRACE] = [](void *, const char *text) {
        if (std::string(text).find("checking time") != std::string::npos) ks_clock_advance(1, 0);
    };
    imsg_set_redirect_procs(IMSG_KIND_COUNT, ticking, nullptr);
    imsg_set_trace("vob_restart_trans", 3);
    control().reset_calls();
    const std::vector<tbs_dbid_t> restarted = eval("!lbtype(NOPE)", QUERY_KIND_VERSION);
    const std::uint32_t commits = db_calls(80);
    imsg_reset_trace();
    imsg_set_redirect_procs(IMSG_KIND_COUNT, procs, nullptr);
    EXPECT_EQ(restarted, all);
    EXPECT_GT(commits, 2u);
}

}  // namespace
