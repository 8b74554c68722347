// Manager names of types and the element meta type of element types, on the test VOB's
// predefined element types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "kssvclib/imsg.h"
#include "vob_records_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/type.h"

namespace {

using vobtest::VobSessionTest;

constexpr u_int kCursorClose = 6;

// Fixture that switches both trace channels off after each test, so a test that turns tracing on
// does not leave it on for the tests after it.
class TypeRecords : public vobtest::VobRecordsTest {
protected:
    void TearDown() override {
        imsg_set_trace("vob/type", 0);
        imsg_set_trace("vob/eltype", 0);
        VobRecordsTest::TearDown();
    }
};

// For each predefined element type, checks its element meta type, the manager named on the type
// itself, and the manager found by walking up its supertypes together with the type that carries
// it. For example, well-known 53 has no manager of its own, so type_get_mgr_name gives NOT_FOUND,
// while the search reaches 51 and reports binary_delta with carrier wk(51).
TEST_F(TypeRecords, OwnAndInheritedManagersOfThePredefinedElementTypes) {
    struct Case {
        int wkobj;
        vob_mtype_t elem_mtype;
        const char *own;    // null: none of its own
        const char *found;  // null: none up the chain
        int carrier;        // well-known index of the type that names it
    };
    const Case cases[] = {
        {4, 0, nullptr, nullptr, 0},                  // file_system_object
        {5, 2, "directory", "directory", 5},          // directory
        {7, 5, "whole_copy", "whole_copy", 7},        // file
        {19, 5, "z_text_file_delta", "z_text_file_delta", 19},
        {53, 5, nullptr, "binary_delta", 51},         // process_def_object under binary_delta_file
    };
    for (const Case &c : cases) {
        const tbs_dbid_t type = wk(c.wkobj);
        // The sentinels 99 and 77 show that each call overwrites its output; for wk(4) the
        // expected carrier is 0, so the find call must write zero even when it reports NOT_FOUND.
        vob_mtype_t elem_mtype = 99;
        EXPECT_EQ(eltype_get_elem_mtype(vobh_, type, &elem_mtype), TBS_ST_OK) << c.wkobj;
        EXPECT_EQ(elem_mtype, c.elem_mtype) << c.wkobj;
        char name[256] = "";
        EXPECT_EQ(type_get_mgr_name(vobh_, type, sizeof name, name), c.own ? TBS_ST_OK : TBS_ST_NOT_FOUND) << c.wkobj;
        if (c.own) {
            EXPECT_STREQ(name, c.own);
        }
        tbs_dbid_t carrier = 77;
        EXPECT_EQ(type_find_mgr_name(vobh_, type, &carrier, sizeof name, name), c.found ? TBS_ST_OK : TBS_ST_NOT_FOUND)
            << c.wkobj;
        if (c.found) {
            EXPECT_STREQ(name, c.found);
        }
        EXPECT_EQ(carrier, c.carrier ? wk(c.carrier) : 0u) << c.wkobj;
    }
    // Every lookup above must end its own read transaction, including those that answer NOT_FOUND.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The supertypes of both are listed as bare, wk(8), wk(5), and bare inherits only from wk(4),
// which has no manager. The depth-first search therefore goes through bare and wk(4) without a
// result, finds text_file_delta on wk(8), and stops before it reads wk(5).
TEST_F(TypeRecords, SearchGoesDepthFirstThroughEverySupertypeAndClosesAnUnfinishedCursor) {
    const tbs_dbid_t bare = make_eltype("bare", VOB_MTYPE_FILE_ELEM, "", {wk(4)});
    const tbs_dbid_t both = make_eltype("both", VOB_MTYPE_FILE_ELEM, "", {bare, wk(8), wk(5)});
    // A batch size of 1 makes the supertype cursor fetch one row at a time, so stopping at wk(8)
    // leaves rows unread and the cursor has to be closed explicitly.
    control().set_personality("db.batch_size", "1");
    control().reset_calls();
    char name[256];
    tbs_dbid_t carrier = 0;
    ASSERT_EQ(type_find_mgr_name(vobh_, both, &carrier, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "text_file_delta");
    EXPECT_EQ(carrier, wk(8));
    EXPECT_EQ(db_calls(kCursorClose), 1u) << "the third supertype is never read";
    control().reset_calls();
    // When every supertype is exhausted the cursors run to their end, and no explicit close is
    // counted.
    EXPECT_EQ(type_find_mgr_name(vobh_, bare, &carrier, sizeof name, name), TBS_ST_NOT_FOUND);
    EXPECT_EQ(db_calls(kCursorClose), 0u);
}

// Opens a read transaction first: the lookups that answer NOT_FOUND must not end it, a successful
// lookup inside it still works, and only the caller's end_trans closes it.
TEST_F(TypeRecords, NoManagerIsAnAnswerThatLeavesAnEnclosingTransactionOn) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    char name[256];
    EXPECT_EQ(type_find_mgr_name(vobh_, wk(4), nullptr, sizeof name, name), TBS_ST_NOT_FOUND);
    EXPECT_EQ(type_get_mgr_name(vobh_, wk(4), sizeof name, name), TBS_ST_NOT_FOUND);
    EXPECT_EQ(type_find_mgr_name(vobh_, wk(8), nullptr, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "text_file_delta");
    EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// text_file_delta has 15 characters plus its terminator, which does not fit in 8 bytes; both calls
// refuse rather than truncate, and they print an error.
TEST_F(TypeRecords, NameThatDoesNotFitIsRefused) {
    hvtest::Messages messages;
    char name[8] = "";
    EXPECT_EQ(type_get_mgr_name(vobh_, wk(8), sizeof name, name), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(type_find_mgr_name(vobh_, wk(8), nullptr, sizeof name, name), TBS_ST_NAME_TOO_LONG);
    EXPECT_FALSE(messages.err.empty());
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// With tracing on, the root directory, which is not a type, fails with a "not supported" message
// naming the operation, and id 0 is an invalid argument. A branch type, wk(3), has no manager, so
// the search answers NOT_FOUND, while asking for its element meta type fails and zeroes the
// output.
TEST_F(TypeRecords, ObjectsOfOtherKindsAreRefusedWhileTracing) {
    hvtest::Messages messages;
    imsg_set_trace("vob/type", 1);
    imsg_set_trace("vob/eltype", 1);
    const tbs_dbid_t root_dir = wk(MAP_WKOBJ_ROOT_DIR);
    char name[256];
    EXPECT_EQ(type_find_mgr_name(vobh_, root_dir, nullptr, sizeof name, name), TBS_ST_FAILED);
    EXPECT_EQ(type_find_mgr_name(vobh_, 0, nullptr, sizeof name, name), TBS_ST_INVALID_ARG);
    EXPECT_EQ(type_find_mgr_name(vobh_, wk(3), nullptr, sizeof name, name), TBS_ST_NOT_FOUND) << "a branch type";
    vob_mtype_t elem_mtype = 99;
    EXPECT_EQ(eltype_get_elem_mtype(vobh_, wk(3), &elem_mtype), TBS_ST_FAILED);
    EXPECT_EQ(elem_mtype, 0u);
    EXPECT_NE(messages.err.find("Operation \"type_find_mgr_name\" not supported"), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("Operation \"eltype_get_elem_mtype\" not supported"), std::string::npos);
}

using TypesWithoutRecords = VobSessionTest;

// With no records fixture, the well-known file type id resolves but has no type record; the meta
// type lookup must fail, set its output to 0 and leave no transaction open.
TEST_F(TypesWithoutRecords, TypeWithoutARecordHasNoElementMetaType) {
    hvtest::Messages messages;
    tbs_dbid_t file = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 7, &file), TBS_ST_OK);
    vob_mtype_t elem_mtype = 99;
    EXPECT_NE(eltype_get_elem_mtype(vobh_, file, &elem_mtype), TBS_ST_OK);
    EXPECT_EQ(elem_mtype, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
