// Derived-object writes: the views' reference counts changed and removed, derived objects
// recorded from a view, and deleted with their containers and references.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "do/do_fixture.h"
#include "hvtest/messages.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/ob_vob.h"

namespace {

namespace fs = std::filesystem;
using standin::Fault;
using DoWrites = vobtest::DoTest;

// Checks the write calls on derived objects: per-view reference counts changed one step at a time
// or in batches and then listed, references removed all or none, objects created from a view, and
// objects deleted with or without their containers. Faults injected on numbered database
// procedures fail a chosen call, and the following counts show whether the earlier steps were
// undone. Several calls refuse to run inside a transaction the caller has open, and each test ends
// with no transaction open.
constexpr u_int kDbLcDelete = 99;
constexpr u_int kDbLcUpdate = 100;
constexpr u_int kDbEndTrans = 80;
constexpr u_int kDbSetIntent = 5;

// The count over every view, -1 when no view references it.
int ref_count(vob_vob_h_t vobh, const tbs_oid_t &oid) {
    // A status of NOT_FOUND must come together with a negative count, and OK with a count of zero
    // or more.
    int count = 0;
    const tbs_status_t status = do_oid_get_ref(vobh, &oid, &count);
    EXPECT_EQ(status, count < 0 ? TBS_ST_NOT_FOUND : TBS_ST_OK);
    return count;
}

TEST_F(DoWrites, AChangeOfACountIsMadeUnitByUnitInOneTransaction) {
    const tbs_oid_t oid = new_oid();
    const tbs_uuid_t view = new_uuid();
    control().reset_calls();
    ASSERT_EQ(do_oid_update_ref(vobh_, &oid, &view, 5), TBS_ST_OK);
    // A change of 5 is made as five single-step update calls.
    EXPECT_EQ(db_calls(kDbLcUpdate), 5u);
    EXPECT_EQ(ref_count(vobh_, oid), 5);

    control().reset_calls();
    EXPECT_EQ(do_oid_update_ref(vobh_, &oid, &view, 0), TBS_ST_OK);
    // A change of 0 touches the database not at all, not even to start a transaction.
    EXPECT_EQ(db_calls(kDbLcUpdate) + db_calls(kDbEndTrans) + db_calls(kDbSetIntent), 0u) << "no transaction";

    // The fault fails the fifth update call. The count stays at the 5 from before, so the four
    // steps that succeeded are rolled back with it.
    control().inject(Fault::status(DB_PROGRAM, kDbLcUpdate, DB_ERROR, 5));
    {
        hvtest::Messages messages;
        EXPECT_NE(do_oid_update_ref(vobh_, &oid, &view, 5), TBS_ST_OK);
    }
    control().clear_faults();
    EXPECT_EQ(ref_count(vobh_, oid), 5) << "the four steps before the failure are undone";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);

    // More taken than the row holds: the second step finds no row and ends the change.
    const tbs_oid_t once = new_oid();
    ASSERT_EQ(do_oid_update_ref(vobh_, &once, &view, 1), TBS_ST_OK);
    control().reset_calls();
    // From a count of 1, the first step of -3 takes the row away and the second finds no row, so
    // the change stops after 2 calls, still returns OK, and the count reads -1.
    EXPECT_EQ(do_oid_update_ref(vobh_, &once, &view, -3), TBS_ST_OK);
    EXPECT_EQ(db_calls(kDbLcUpdate), 2u);
    EXPECT_EQ(ref_count(vobh_, once), -1);

    const tbs_dbid_t object = vobtest::cataloged_do(vobh_, {});
    int count = 0;
    // Before any reference, do_get_ref gives NOT_FOUND together with -1, just as the by-oid read
    // does.
    EXPECT_EQ(do_get_ref(vobh_, object, &count), TBS_ST_NOT_FOUND);
    EXPECT_EQ(count, -1);
    const tbs_oid_t object_oid = oid_of(object);
    ASSERT_EQ(do_oid_update_ref(vobh_, &object_oid, &view, 2), TBS_ST_OK);
    EXPECT_EQ(do_get_ref(vobh_, object, &count), TBS_ST_OK);
    EXPECT_EQ(count, 2);
}

TEST_F(DoWrites, OneViewsCountsInBatchesAndRemovalsAllOrNone) {
    const tbs_oid_t first = new_oid();
    const tbs_oid_t second = new_oid();
    const tbs_uuid_t view = new_uuid();
    const tbs_oid_t both[] = {first, second};
    const int changes[] = {2, 3};
    control().reset_calls();
    ASSERT_EQ(do_oid_update_ref_batch(vobh_, both, &view, changes, 2), TBS_ST_OK);
    // A batch goes in as a single call, not as unit-step updates.
    EXPECT_EQ(db_calls(kDbLcUpdate), 0u) << "one batch call";

    const tbs_oid_t asked[] = {second, new_oid(), first};
    int counts[3] = {-5, -5, -5};
    ASSERT_EQ(do_get_view_link_counts(vobh_, &view, asked, 3, counts), TBS_ST_OK);
    // Counts come back in the order asked. An oid the view never referenced gives 0 here, not -1.
    EXPECT_EQ(std::vector<int>(counts, counts + 3), (std::vector<int>{3, 0, 2}));

    std::map<std::string, int> listed;
    ob_cursor_t *cursor = nullptr;
    int calls = 0;
    // One object per call. The loop stops at 5 calls, so a cursor that never ends cannot hang the
    // test.
    do {
        tbs_oid_t objects[1] = {};
        int found[1] = {};
        int count = -1;
        ASSERT_EQ(do_lc_next_view_link_counts(vobh_, &view, &cursor, 1, objects, found, &count), TBS_ST_OK);
        for (int i = 0; i < count; ++i) {
            char text[TBS_ID_STR_SIZE] = "";
            listed[tbs_oid_to_str(&objects[i], text)] = found[i];
        }
    } while (cursor != nullptr && ++calls < 5);
    char first_text[TBS_ID_STR_SIZE] = "";
    char second_text[TBS_ID_STR_SIZE] = "";
    EXPECT_EQ(listed, (std::map<std::string, int>{{tbs_oid_to_str(&first, first_text), 2},
                                                  {tbs_oid_to_str(&second, second_text), 3}}));

    // The second removal fails, so the removal of the first oid must be rolled back with it.
    control().inject(Fault::status(DB_PROGRAM, kDbLcDelete, DB_ERROR, 2));
    {
        hvtest::Messages messages;
        EXPECT_NE(do_oid_delete_refs(vobh_, 2, both), TBS_ST_OK);
    }
    control().clear_faults();
    EXPECT_EQ(ref_count(vobh_, first), 2) << "the first removal is undone with the second";
    ASSERT_EQ(do_oid_delete_refs(vobh_, 2, both), TBS_ST_OK);
    EXPECT_EQ(ref_count(vobh_, first), -1);
    EXPECT_EQ(ref_count(vobh_, second), -1);
    // Removing the references of an oid that has none succeeds.
    EXPECT_EQ(do_oid_delete_ref(vobh_, &first), TBS_ST_OK) << "no rows is no failure";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(DoWrites, CreationRecordsAnUnsharedObjectInTheViewWithoutReferences) {
    tbs_dbid_t dir = 0;
    directory(&dir);
    const tbs_uuid_t view = new_uuid();
    const tbs_oid_t oid = new_oid();
    const tbs_fstat_db_t fstat = own_fstat();
    const tbs_dbid_t dirs[] = {dir};
    const char *names[] = {"obj\\hello.o"};
    const auto create = [&](const tbs_uuid_t *uuid, const tbs_dbid_t *in, tbs_dbid_t *object) {
        return do_create(vobh_, &oid, in, names, 1, "viewhost", "/views/build.vws", uuid, 0, &fstat, object);
    };
    tbs_dbid_t object = 5;
    {
        hvtest::Messages messages;
        // With no view uuid the create fails and writes 0 over the 5 that object started with.
        EXPECT_EQ(create(nullptr, dirs, &object), TBS_ST_FAILED);
        EXPECT_EQ(object, 0u);
        const tbs_dbid_t file_element[] = {element_};
        // Tracing is on only for the create that names the object in a file element, so that path
        // runs with tracing as well.
        imsg_set_trace("vob/do", 1);
        EXPECT_EQ(create(&view, file_element, &object), TBS_ST_FAILED) << "a name in a file element";
        imsg_set_trace("vob/do", 0);
        tbs_dbid_t none = 0;
        EXPECT_EQ(map_obj_oid_to_dbid(vobh_, &oid, &none), TBS_ST_NOT_FOUND) << "nothing made";
    }

    ASSERT_EQ(create(&view, dirs, &object), TBS_ST_OK);
    ASSERT_NE(object, 0u);
    tbs_boolean_t shared = 7;
    tbs_dbid_t pool = 7;
    tbs_dbid_t location = 0;
    ASSERT_EQ(do_get_locn_info(vobh_, object, &shared, &pool, &location), TBS_ST_OK);
    tbs_dbid_t view_dbid = 0;
    // A successful create has registered the view, whose dbid becomes the unshared object's
    // location.
    ASSERT_EQ(ob_view_uuid_to_view(vobh_, &view, &view_dbid), TBS_ST_OK) << "the view is registered";
    EXPECT_EQ(shared, 0);
    EXPECT_EQ(pool, 0u);
    EXPECT_EQ(location, view_dbid);
    char idstr[1024] = "";
    ASSERT_EQ(do_get_idstr(vobh_, object, sizeof idstr, idstr), TBS_ST_OK);
    tbs_dbid_t looked_up = 0;
    int length = 0;
    // The name was stored with a backslash and is found again with a forward slash followed by @@
    // and the object's id string.
    EXPECT_EQ(do_lookup_idstr(vobh_, dir, (std::string("obj/hello.o@@") + idstr).c_str(), &looked_up, &length),
              TBS_ST_OK);
    EXPECT_EQ(looked_up, object);
    // Create writes no reference rows, so the has-data flag is 0 until a view references the
    // object.
    EXPECT_EQ(ref_count(vobh_, oid), -1) << "no reference rows";
    tbs_boolean_t has_data = 7;
    ASSERT_EQ(do_get_info(vobh_, object, STG_AREA_NULL, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          &has_data, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(has_data, 0);
    ASSERT_EQ(do_oid_update_ref(vobh_, &oid, &view, 1), TBS_ST_OK);
    ASSERT_EQ(do_get_info(vobh_, object, STG_AREA_NULL, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          &has_data, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(has_data, 1);

    tbs_dbid_t again = 5;
    // A second create with the same oid gives EXISTS and writes 0 as the object.
    EXPECT_EQ(create(&view, dirs, &again), TBS_ST_EXISTS);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(DoWrites, DeletionRemovesTheContainerAfterTheCommitAndTheReferencesLast) {
    const tbs_uuid_t view = new_uuid();
    std::string file;
    const tbs_dbid_t shared = shared_do({}, &file);
    const tbs_oid_t shared_oid = oid_of(shared);
    ASSERT_EQ(do_oid_update_ref(vobh_, &shared_oid, &view, 2), TBS_ST_OK);

    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        // A delete called inside the caller's own write transaction is refused, and the object
        // survives.
        EXPECT_EQ(do_delete(vobh_, shared, 0, 0), TBS_ST_FAILED);
        EXPECT_NE(messages.err.find("while transaction in progress"), std::string::npos) << messages.err;
    }
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_TRUE(exists(shared));

    // The container's removal is refused inside a transaction: its file gone means after the
    // commit.
    ASSERT_EQ(do_delete(vobh_, shared, 0, 0), TBS_ST_OK);
    EXPECT_FALSE(exists(shared));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ref_count(vobh_, shared_oid), -1);

    std::string kept_file;
    const tbs_dbid_t kept = shared_do({}, &kept_file);
    const tbs_oid_t kept_oid = oid_of(kept);
    ASSERT_EQ(do_oid_update_ref(vobh_, &kept_oid, &view, 1), TBS_ST_OK);
    // do_delete_no_cntr removes the object and its references but leaves the container file on
    // disk.
    ASSERT_EQ(do_delete_no_cntr(vobh_, kept, 1, 0), TBS_ST_OK);
    EXPECT_FALSE(exists(kept));
    EXPECT_TRUE(fs::exists(kept_file)) << "the container stays";
    EXPECT_EQ(ref_count(vobh_, kept_oid), -1);

    // Nested: inside the caller's transaction, the references left to the caller.
    const tbs_dbid_t nested = vobtest::cataloged_do(vobh_, {});
    const tbs_oid_t nested_oid = oid_of(nested);
    ASSERT_EQ(do_oid_update_ref(vobh_, &nested_oid, &view, 3), TBS_ST_OK);
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    // Called this way inside the caller's transaction, the delete succeeds but leaves the 3
    // references in place.
    ASSERT_EQ(do_delete(vobh_, nested, 1, 1), TBS_ST_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_FALSE(exists(nested));
    EXPECT_EQ(ref_count(vobh_, nested_oid), 3);

    hvtest::Messages messages;
    // An element is not a derived object, so the delete is refused and the element stays.
    EXPECT_EQ(do_delete(vobh_, element_, 1, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("not supported for object of type"), std::string::npos) << messages.err;
    EXPECT_TRUE(exists(element_));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(DoWrites, DeletingManyDeletesOnlyDerivedObjectsAndAllOrNone) {
    const tbs_uuid_t view = new_uuid();
    std::string file;
    const tbs_dbid_t shared = shared_do({}, &file);
    const tbs_dbid_t unshared = vobtest::cataloged_do(vobh_, {});
    const tbs_oid_t unshared_oid = oid_of(unshared);
    ASSERT_EQ(do_oid_update_ref(vobh_, &unshared_oid, &view, 1), TBS_ST_OK);

    // A derived object of a stranger's, for a caller who is neither its owner nor privileged.
    const tbs_dbid_t foreign = vobtest::cataloged_do(vobh_, {});
    // foreign belongs to user 4242, and unshared is set to the caller's own fstat.
    tbs_fstat_db_t stranger = own_fstat();
    stranger.owner = user_sid(4242);
    stranger.group = group_sid(4242);
    set_fstat(foreign, stranger);
    set_fstat(unshared, own_fstat());
    // With the VOB owner set to 4242, the cached owner cleared and privilege off, the caller owns
    // only unshared.
    control().set_personality("vobsvr.owner", "4242");
    ASSERT_EQ(map_clear_vob_owner(vobh_), TBS_ST_OK);
    credutl_set_privileged_override(0);
    tbs_dbid_t refused[] = {unshared, foreign};
    {
        hvtest::Messages messages;
        // One object the caller may not delete makes the whole call fail, so unshared and its
        // reference both stay.
        EXPECT_NE(do_delete_dos(vobh_, 2, refused), TBS_ST_OK);
    }
    EXPECT_TRUE(exists(unshared));
    EXPECT_TRUE(exists(foreign));
    EXPECT_EQ(ref_count(vobh_, unshared_oid), 1);
    // The owner setting, the cached owner and the privilege override are all put back before the
    // delete that should succeed.
    control().set_personality("vobsvr.owner", "");
    ASSERT_EQ(map_clear_vob_owner(vobh_), TBS_ST_OK);
    credutl_set_privileged_override(-1);

    tbs_dbid_t objects[] = {shared, element_, unshared};
    ASSERT_EQ(do_delete_dos(vobh_, 3, objects), TBS_ST_OK);
    // The element's slot is set to 0 and the element kept, while both derived objects are deleted
    // and the shared one's container file is removed.
    EXPECT_EQ(std::vector<tbs_dbid_t>(objects, objects + 3), (std::vector<tbs_dbid_t>{shared, 0, unshared}));
    EXPECT_FALSE(exists(shared));
    EXPECT_FALSE(exists(unshared));
    EXPECT_TRUE(exists(element_));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ref_count(vobh_, unshared_oid), -1);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

}  // namespace
