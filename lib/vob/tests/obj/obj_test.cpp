// Object reads by dbid on the test VOB: existence, meta types in batches, flag bits.
#include <gtest/gtest.h>

#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "kssvclib/stg.h"
#include "dbwirelib/dbrpc.h"
#include "hvtest/messages.h"
#include "map/vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"

namespace {

using standin::Fault;
using vobtest::VobSessionTest;

// These are the call numbers that db_calls counts and Fault::status targets: the meta type read,
// the info read, commit and abort.
constexpr u_int kGetMtype = 43;
constexpr u_int kGetInfo = 328;
constexpr u_int kCommit = 80;
constexpr u_int kAbort = 81;

class Obj : public VobSessionTest {
protected:
    // EXPECT and not ASSERT, since the function returns a value. On failure it returns 0.
    tbs_dbid_t root() {
        tbs_dbid_t dbid = 0;
        EXPECT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &dbid), TBS_ST_OK);
        return dbid;
    }
};

// Each obj_exists call costs one meta type read, so two calls give a count of 2. An unknown dbid
// answers 0 with no error text.
TEST_F(Obj, ExistsAnswersForKnownAndUnknownDbids) {
    const tbs_dbid_t dir = root();
    control().reset_calls();
    int exists = -1;
    ASSERT_EQ(obj_exists(vobh_, dir, &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 1);
    hvtest::Messages messages;
    ASSERT_EQ(obj_exists(vobh_, 987654, &exists), TBS_ST_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(messages.err, "");
    EXPECT_EQ(db_calls(kGetMtype), 2u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // When the meta type read times out, the answer is DB_TIMEOUT, exists is set back to 0, and no
    // transaction stays open.
    control().inject(Fault::status(DB_PROGRAM, kGetMtype, DB_TIMED_OUT, 1));
    EXPECT_EQ(obj_exists(vobh_, dir, &exists), TBS_ST_DB_TIMEOUT);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Every slot starts at 99, so any slot left unwritten would show. The null dbid at index 70 gets 0
// without a read, which leaves 129 info reads.
TEST_F(Obj, MetaTypesAreReadSixtyFourPerTransaction) {
    const tbs_dbid_t dir = root();
    std::vector<tbs_dbid_t> dbids(130, dir);
    dbids[70] = 0;
    std::vector<vob_mtype_t> mtypes(130, 99);
    control().reset_calls();
    ASSERT_EQ(obj_get_mtypes(vobh_, dbids.data(), 130, mtypes.data()), TBS_ST_OK);
    for (int i = 0; i < 130; ++i) EXPECT_EQ(mtypes[i], i == 70 ? vob_mtype_t{0} : vob_mtype_t{VOB_MTYPE_DIR_ELEM}) << i;
    EXPECT_EQ(db_calls(kGetInfo), 129u) << "caches are off; the null dbid costs nothing";
    // 130 entries in batches of 64 need three transactions, so there are three commits.
    EXPECT_EQ(db_calls(kCommit), 3u) << "64, 64 and 1 reads";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    control().reset_calls();
    // Exactly 64 entries fill one batch, so there is one commit and no trailing empty transaction.
    ASSERT_EQ(obj_get_mtypes(vobh_, dbids.data(), 64, mtypes.data()), TBS_ST_OK);
    EXPECT_EQ(db_calls(kCommit), 1u) << "no empty transaction after a full batch";
}

// When the function runs its own transaction, the second read fails, that slot gets 0 and the
// transaction is aborted. The walk then goes on in a fresh one and still returns OK.
TEST_F(Obj, AFailedMetaTypeReadOnItsOwnGoesOnInsideACallersTransactionIsReturned) {
    const tbs_dbid_t dir = root();
    const tbs_dbid_t dbids[] = {dir, dir, dir};
    vob_mtype_t mtypes[3] = {};
    {
        hvtest::Messages messages;
        control().reset_calls();
        // The last argument picks the call that fails. With 2, the second info read fails, while
        // mtypes[0] still comes back.
        control().inject(Fault::status(DB_PROGRAM, kGetInfo, DB_TIMED_OUT, 2));
        ASSERT_EQ(obj_get_mtypes(vobh_, dbids, 3, mtypes), TBS_ST_OK);
        EXPECT_EQ(mtypes[0], VOB_MTYPE_DIR_ELEM);
        EXPECT_EQ(mtypes[1], 0u);
        EXPECT_EQ(mtypes[2], VOB_MTYPE_DIR_ELEM) << "the walk goes on in a new transaction";
        EXPECT_GE(db_calls(kAbort), 1u);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
    {
        // Inside the caller's transaction the failure is returned at once after two info reads.
        // mtypes[2], which still held DIR_ELEM from the block above, is set to 0. The transaction
        // stays open, and the caller aborts it itself.
        hvtest::Messages messages;
        control().reset_calls();
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        control().inject(Fault::status(DB_PROGRAM, kGetInfo, DB_TIMED_OUT, 2));
        EXPECT_EQ(obj_get_mtypes(vobh_, dbids, 3, mtypes), TBS_ST_DB_TIMEOUT);
        EXPECT_EQ(mtypes[1], 0u);
        EXPECT_EQ(mtypes[2], 0u) << "nothing read after the caller's transaction was lost";
        EXPECT_EQ(db_calls(kGetInfo), 2u);
        map_db_abort_trans(vobh_, &token);
        EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
    }
}

// MERGETYPE1 and MERGETYPE2 combine into 1, 2 or 3. MERGETYPE3 is refused with a message and
// mergetype 0. The guard bit is read on its own, whatever the merge bits are.
TEST_F(Obj, FlagBitsMergeTypesAndKinds) {
    tbs_dbid_t eltype = 0;
    const struct {
        vob_object_flags_t flags;
        tbs_status_t status;
        int mergetype;
    } cases[] = {
        {0, TBS_ST_OK, 0},
        {OBJ_FLAG_MERGETYPE1, TBS_ST_OK, 1},
        {OBJ_FLAG_MERGETYPE2 | OBJ_FLAG_GUARDED, TBS_ST_OK, 2},
        {OBJ_FLAG_MERGETYPE1 | OBJ_FLAG_MERGETYPE2, TBS_ST_OK, 3},
        {OBJ_FLAG_MERGETYPE3, TBS_ST_FAILED, 0},
    };
    for (const auto &c : cases) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        // The element type is created once, in the first case's transaction; later cases only
        // rewrite its flags.
        if (eltype == 0) {
            ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ELEM_TYPE, "merge_me", 0, 0, nullptr, &eltype), DB_OK);
        }
        ASSERT_EQ(db_obj_set_info(token, eltype, c.flags), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        hvtest::Messages messages;
        int mergetype = -1;
        // c.flags is streamed so a failure names its case.
        EXPECT_EQ(obj_get_mergetype(vobh_, eltype, &mergetype), c.status) << c.flags;
        EXPECT_EQ(mergetype, c.mergetype) << c.flags;
        EXPECT_EQ(messages.err.find("Unknown mergetype - possibly set by newer client.") != std::string::npos,
                  c.status != TBS_ST_OK)
            << messages.err;
        int guarded = -1;
        ASSERT_EQ(obj_get_guard_flag(vobh_, eltype, &guarded), TBS_ST_OK);
        EXPECT_EQ(guarded, (c.flags & OBJ_FLAG_GUARDED) != 0 ? 1 : 0);
    }
    // An empty mask matches no bit, so the answer is 0.
    int flag = -1;
    ASSERT_EQ(obj_get_flag(vobh_, eltype, 0, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0) << "an empty mask";

    // element and branch start at 5 so a write shows. An element is its own element, a type has no
    // branch (0), and node 42 comes back as 42.
    int is = -1;
    ASSERT_EQ(obj_is_slink(vobh_, eltype, &is), TBS_ST_OK);
    EXPECT_EQ(is, 0);
    tbs_dbid_t element = 5, branch = 5;
    ASSERT_EQ(obj_get_elem(vobh_, root(), &element), TBS_ST_OK);
    EXPECT_EQ(element, root()) << "an element is its own element";
    ASSERT_EQ(obj_get_branch(vobh_, eltype, &branch), TBS_ST_OK);
    EXPECT_EQ(branch, 0u);
    tbs_dbid_t node = 0;
    ASSERT_EQ(obj_get_nodeid(vobh_, 42, &node), TBS_ST_OK);
    EXPECT_EQ(node, 42u);
}

// A dbid of 0 and a null output are both invalid.
TEST_F(Obj, WellKnownIndexOfPredefinedObjects) {
    hvtest::Messages messages;
    int index = -1;
    EXPECT_EQ(obj_find_wkobj(vobh_, 0, &index), TBS_ST_INVALID_ARG);
    EXPECT_EQ(obj_find_wkobj(vobh_, root(), nullptr), TBS_ST_INVALID_ARG);
    // The new element type is registered under a well-known index in the same write transaction
    // that creates it.
    tbs_dbid_t utf8 = 0;
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ELEM_TYPE, "utf8_file", 0, 0, nullptr, &utf8), DB_OK);
    ASSERT_EQ(db_set_wk_obj(token, 82, utf8), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    int expected = -1;
    ASSERT_EQ(map_find_wk_obj(vobh_, utf8, VOB_MTYPE_NONE, &expected), TBS_ST_OK);
    ASSERT_EQ(expected, 82);
    // Until the type is flagged predefined, the well-known index is 0 even though the map finds
    // it.
    ASSERT_EQ(obj_find_wkobj(vobh_, utf8, &index), TBS_ST_OK);
    EXPECT_EQ(index, 0) << "not flagged predefined";
    // Once the type is flagged predefined, the index equals the one map_find_wk_obj gives among
    // element types.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(db_obj_set_info(token, utf8, OBJ_FLAG_PREDEFINED), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_find_wk_obj(vobh_, utf8, VOB_MTYPE_ELEM_TYPE, &expected), TBS_ST_OK);
    ASSERT_EQ(obj_find_wkobj(vobh_, utf8, &index), TBS_ST_OK);
    EXPECT_EQ(index, expected) << "the index among the element types";
}

// An unlocked object reads NOT_FOUND and is not obsolete.
TEST_F(Obj, LockRecordsFromEitherStorageAreaAndTheObsoleteBit) {
    tbs_dbid_t brtype = 0;
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_BRANCH_TYPE, "dev", 0, 0, nullptr, &brtype), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);

    vob_lock_info_t lock{};
    EXPECT_EQ(obj_get_lock(vobh_, brtype, STG_AREA_HEAP, &lock), TBS_ST_NOT_FOUND) << "not locked";
    int obsolete = -1;
    ASSERT_EQ(obj_get_obsolete(vobh_, brtype, &obsolete), TBS_ST_OK);
    EXPECT_EQ(obsolete, 0);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // The lock is set with two user names and OBJ_FLAG_OBSOLETE as its last argument, which makes
    // obsolete read 1 afterwards.
    char alice[] = "alice", bob[] = "bob";
    char *names[] = {alice, bob};
    const vob_lock_info_t set{2, names, 0};
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(db_obj_set_lock(token, brtype, &set, OBJ_FLAG_OBSOLETE), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);

    // The record read into the heap area is released with ob_free_lock_info; the copy read into a
    // private area is released by deleting that area.
    ASSERT_EQ(obj_get_lock(vobh_, brtype, STG_AREA_HEAP, &lock), TBS_ST_OK);
    ASSERT_EQ(lock.nusers_count, 2u);
    EXPECT_STREQ(lock.nusers[1], "bob");
    EXPECT_EQ(lock.obsolete, 1);
    ASSERT_EQ(ob_free_lock_info(vobh_, &lock), TBS_ST_OK);

    stg_area_t area = stg_create_area(256);
    ASSERT_NE(area, STG_AREA_NULL);
    vob_lock_info_t copied{};
    ASSERT_EQ(obj_get_lock(vobh_, brtype, area, &copied), TBS_ST_OK);
    ASSERT_EQ(copied.nusers_count, 2u);
    EXPECT_STREQ(copied.nusers[0], "alice");
    stg_delete_area(area);  // the only release the record needs

    ASSERT_EQ(obj_get_obsolete(vobh_, brtype, &obsolete), TBS_ST_OK);
    EXPECT_EQ(obsolete, 1);

    // The type's name is "dev". For dbid 0, an unknown dbid and the root element, the buffer is
    // refilled with "junk" each time and must come back empty with OK and no error text.
    char name[64] = "junk";
    ASSERT_EQ(obj_get_name_sil(vobh_, brtype, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "dev");
    for (const tbs_dbid_t unnamed : {tbs_dbid_t{0}, tbs_dbid_t{987654}, root()}) {
        hvtest::Messages messages;
        std::snprintf(name, sizeof name, "junk");
        ASSERT_EQ(obj_get_name_sil(vobh_, unnamed, sizeof name, name), TBS_ST_OK) << unnamed;
        EXPECT_STREQ(name, "") << unnamed;
        EXPECT_EQ(messages.err, "");
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// A project type is created, flagged predefined and registered as well-known 56, and an activity
// is made of that type.
TEST_F(Obj, SelectorKindsFollowTheVobType) {
    tbs_dbid_t project_type = 0, activity = 0, label_type = 0;
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ACTIVITY_TYPE, "project", 0, 0, nullptr, &project_type), DB_OK);
    ASSERT_EQ(db_obj_set_info(token, project_type, OBJ_FLAG_PREDEFINED), DB_OK);
    ASSERT_EQ(db_set_wk_obj(token, 56, project_type), DB_OK);
    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_ACTIVITY, "p1", project_type, 0, nullptr, &activity), DB_OK);
    ASSERT_EQ(db_obj_create(token, nullptr, VOB_MTYPE_LABEL_TYPE, "REL1", 0, 0, nullptr, &label_type), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);

    int expected_wk = -1;  // the project type is well-known object 56
    ASSERT_EQ(map_find_wk_obj(vobh_, project_type, VOB_MTYPE_ACTIVITY_TYPE, &expected_wk), TBS_ST_OK);
    ASSERT_EQ(expected_wk, 56);
    // The label type's kind follows its meta type whatever the VOB type is. The activity's kind
    // changes from 18 to 35 once the VOB type is set to 2.
    int kind = -1;
    ASSERT_EQ(obj_get_selector_kind(vobh_, label_type, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, utl_mtype_to_objsel_kind(VOB_MTYPE_LABEL_TYPE));
    ASSERT_EQ(obj_get_selector_kind(vobh_, activity, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, 18) << "an activity outside a VOB of type 2";
    ASSERT_EQ(map_set_vob_type(vobh_, 2), TBS_ST_OK);
    ASSERT_EQ(obj_get_selector_kind(vobh_, activity, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, 35) << "a project in a VOB of type 2";
    ASSERT_EQ(obj_get_selector_kind(vobh_, label_type, &kind), TBS_ST_OK);
    EXPECT_EQ(kind, utl_mtype_to_objsel_kind(VOB_MTYPE_LABEL_TYPE));

    // The root element has no selector kind and fails with a message; a null output is invalid.
    hvtest::Messages messages;
    EXPECT_EQ(obj_get_selector_kind(vobh_, root(), &kind), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("not supported for object of type"), std::string::npos) << messages.err;
    EXPECT_EQ(obj_get_selector_kind(vobh_, root(), nullptr), TBS_ST_INVALID_ARG);
}

}  // namespace
