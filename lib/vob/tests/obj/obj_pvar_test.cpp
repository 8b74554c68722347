// The process variables of an object: the text forms (an object reference as its selector),
// the walk one variable per call, and the test of an expected value.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dbwirelib/db_procdef_procs.h"
#include "hvtest/messages.h"
#include "obj/obj_rel_fixture.h"
#include "vobstorlib/obj_rel.h"

namespace {

using standin::Fault;
using vobtest::ObjRelTest;

// Procedure code that Fault::status and db_calls key on for the variable reads.
constexpr u_int kGetVar = 290;

class ObjPvar : public ObjRelTest {
protected:
    void SetUp() override {
        ObjRelTest::SetUp();
        activity_ = add_object(VOB_MTYPE_ACTIVITY, "fix_it");
        write([&](db_db_h_t token) {
            ASSERT_EQ(db_process_set_var(token, activity_, "owner", 1, 0, "ann"), DB_OK);
            // Stored as an object reference of activity kind, so it reads back as a selector
            // rather than as the bare stored text.
            ASSERT_EQ(db_process_set_var(token, activity_, "parent", OBJ_PVAR_OBJECT, VOB_MTYPE_ACTIVITY, "big_fix"),
                      DB_OK);
        });
        bare_ = add_object(VOB_MTYPE_ACTIVITY, "bare");
        control().reset_calls();
    }
    tbs_dbid_t activity_ = 0;
    tbs_dbid_t bare_ = 0;
};

TEST_F(ObjPvar, AVariableReadsAsItsTextForm) {
    char *text = nullptr;
    ASSERT_EQ(obj_get_process_var(vobh_, activity_, "owner", STG_AREA_HEAP, &text), TBS_ST_OK);
    EXPECT_STREQ(text, "ann");
    // A heap result is freed with obj_free_process_var; a result placed in an area goes away with
    // the area.
    EXPECT_EQ(obj_free_process_var(vobh_, text), TBS_ST_OK);

    stg_area_t area = stg_create_area(256);
    ASSERT_EQ(obj_get_process_var(vobh_, activity_, "parent", area, &text), TBS_ST_OK);
    EXPECT_STREQ(text, "activity:big_fix") << "a selector without a VOB part";
    stg_delete_area(area);

    // Prefilled with pointer 1 so that the null after a miss shows the call clears its output.
    text = reinterpret_cast<char *>(1);
    EXPECT_EQ(obj_get_process_var(vobh_, activity_, "missing", STG_AREA_HEAP, &text), TBS_ST_NOT_FOUND);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjPvar, TheTestComparesByteForByte) {
    // There is no case folding and no null wildcard. A null expected value against a set variable
    // gives TBS_ST_1087. Against a missing variable, null gives not found. A missing variable with
    // any expected text gives TBS_ST_1087.
    const struct {
        const char *name;
        const char *expected;
        tbs_status_t status;
    } cases[] = {
        {"owner", "ann", TBS_ST_OK},
        {"owner", "Ann", TBS_ST_1087},
        {"owner", nullptr, TBS_ST_1087},
        {"parent", "activity:big_fix", TBS_ST_OK},
        {"missing", nullptr, TBS_ST_NOT_FOUND},
        {"missing", "ann", TBS_ST_1087},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(obj_test_process_var(vobh_, activity_, c.name, c.expected), c.status)
            << c.name << " " << (c.expected != nullptr ? c.expected : "(null)");
    }
    // One timeout on the read is returned as TBS_ST_DB_TIMEOUT, and the call's own transaction is
    // still closed.
    control().inject(Fault::status(DB_PROGRAM, kGetVar, DB_TIMED_OUT, 1));
    hvtest::Messages messages;
    EXPECT_EQ(obj_test_process_var(vobh_, activity_, "owner", "ann"), TBS_ST_DB_TIMEOUT);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(ObjPvar, TheWalkGivesOneVariablePerCallAndEndsWithANullSlot) {
    // Saved so the test can check that the walk releases its cursor once it ends.
    const int open = vobh_->open_cursors;
    std::map<std::string, std::string> seen;
    ob_cursor_t *cursor = nullptr;
    // Two variables need three calls. The bound of five stops a walk that never ends instead of
    // looping forever.
    for (int calls = 0; calls < 5; ++calls) {
        char *name = nullptr;
        char *text = nullptr;
        ASSERT_EQ(obj_next_process_var(vobh_, activity_, &cursor, STG_AREA_HEAP, &name, &text), TBS_ST_OK);
        // The ending call still returns OK; only the null cursor and the null name mark the end.
        if (cursor == nullptr) {
            EXPECT_EQ(name, nullptr);
            break;
        }
        seen[name] = text;
        // Each name and text pair is freed together with obj_free_next_process_var.
        EXPECT_EQ(obj_free_next_process_var(vobh_, name, text), TBS_ST_OK);
    }
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"owner", "ann"}, {"parent", "activity:big_fix"}}));
    EXPECT_EQ(vobh_->open_cursors, open);

    char *name = reinterpret_cast<char *>(1);
    char *text = reinterpret_cast<char *>(1);
    // With no variables, the first call ends the walk without touching either output.
    ASSERT_EQ(obj_next_process_var(vobh_, bare_, &cursor, STG_AREA_HEAP, &name, &text), TBS_ST_OK);
    EXPECT_EQ(cursor, nullptr) << "no variables: over at once";
    EXPECT_EQ(name, reinterpret_cast<char *>(1)) << "neither output set";
    EXPECT_EQ(text, reinterpret_cast<char *>(1));
    EXPECT_EQ(vobh_->open_cursors, open);
}

TEST_F(ObjPvar, NullArgumentsAreRefused) {
    hvtest::Messages messages;
    char *text = nullptr;
    ob_cursor_t *cursor = nullptr;
    // STG_AREA_NULL is refused like a null pointer, and so is dbid 0, all before any database call
    // is made.
    EXPECT_EQ(obj_get_process_var(vobh_, activity_, "owner", STG_AREA_NULL, &text), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_get_process_var(vobh_, 0, "owner", STG_AREA_HEAP, &text), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_test_process_var(vobh_, activity_, nullptr, "ann"), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_next_process_var(vobh_, activity_, &cursor, STG_AREA_HEAP, nullptr, &text), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_free_process_var(vobh_, nullptr), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_free_next_process_var(nullptr, text, text), TBS_ST_INVALID_ARG);
    EXPECT_EQ(db_calls(kGetVar), 0u);
    // The refusal message names the function that was called.
    EXPECT_NE(messages.err.find("obj_test_process_var"), std::string::npos) << messages.err;
}

}  // namespace
