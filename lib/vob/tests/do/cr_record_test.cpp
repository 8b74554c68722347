// Config records in the VOB: creation once per set of derived objects, the right to create
// and to replace the content, the reads, stranded records and the records of a view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbstandin/db_program.h"
#include "do/cr_fixture.h"
#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "dbwirelib/db_types.h"
#include "hvtest/messages.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/vob_cr.h"

namespace {

constexpr u_int kCreateProcedure = 209;
constexpr u_int kStrandsProcedure = 218;
constexpr u_int kRemoveByViewProcedure = 350;

using crtest::fresh_oid;

// Builds records straight through the vob_cr_* calls on the privileged handle that CrTest opens,
// and reads them back through the same handle.
class CrRecord : public crtest::CrTest {
protected:
    // Locks the VOB object for everybody.
    void lock_vob() {
        // Runs in replica 0's database, so the lock is set below the VOB handle; no permission
        // check of the handle takes part.
        in_database(replica(0), [](db_db_h_t dbh) {
            db_dbid_t vob_object = 0;
            ASSERT_EQ(db_get_wk_obj(dbh, 1, &vob_object), DB_OK);
            const vob_lock_info_t info{0, nullptr, 0};
            ASSERT_EQ(db_obj_set_lock(dbh, vob_object, &info, 0), DB_OK);
        });
        // Flushes the handle's cached object flags so that later checks read the new lock from the
        // database and not a stale entry.
        ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }

    // A record holding text for one new derived object (*object when given); 0 on failure.
    tbs_status_t make(const std::string &text, tbs_dbid_t *made, tbs_oid_t *object = nullptr) {
        // A fresh oid each call, so repeated calls make new records instead of answering
        // TBS_ST_EXISTS.
        const tbs_oid_t oid = fresh_oid();
        if (object != nullptr) *object = oid;
        // The text is copied into a local string because the content struct takes a mutable
        // pointer; the copy must outlive the create call.
        std::string bytes = text;
        const tbs_cr_compressed_t content{1, static_cast<uint32_t>(bytes.size()), bytes.data()};
        // No view host, path or uuid, so the record keeps the content itself; 11 and 22 are passed
        // as the two hashes, and the read test below gets 22 back as the script hash.
        return vob_cr_create(vobh_, nullptr, nullptr, nullptr, &content, &oid, 1, nullptr, 0, 11, 22, nullptr, 0,
                             made);
    }
    // A record whose content stays in the test view.
    tbs_dbid_t make_in_view() {
        const tbs_oid_t oid = fresh_oid();
        tbs_dbid_t made = 0;
        // A view host, path and uuid with no content, so the record only names the view.
        EXPECT_EQ(vob_cr_create(vobh_, "hvhost1", "/views/v.vws", &view_, nullptr, &oid, 1, nullptr, 0, 0, 0,
                                nullptr, 0, &made),
                  TBS_ST_OK);
        return made;
    }

    // The record's view and its content ("" when it has none); "gone" when it cannot be read.
    std::string content_of(tbs_dbid_t cr, tbs_dbid_t *view = nullptr) {
        tbs_dbid_t home = 0;
        tbs_cr_compressed_t *content = nullptr;
        // Asks only for the view and the content, so the other outputs stay null; any failure, as
        // after deletion, reads as "gone".
        if (vob_cr_get_cr_info(vobh_, cr, &home, &content, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr) != TBS_ST_OK) {
            return "gone";
        }
        if (view != nullptr) *view = home;
        // The content is null when the record names a view, which makes "" distinct from "gone".
        std::string text = content != nullptr ? std::string(content->bytes, content->length) : "";
        EXPECT_EQ(vob_cr_free_cr(vobh_, content), TBS_ST_OK);
        return text;
    }
};

TEST_F(CrRecord, ARecordIsMadeOncePerObjectsAndHoldsItsContentUnlessAViewIsComplete) {
    tbs_oid_t object{};
    tbs_dbid_t first = 0;
    ASSERT_EQ(make("first", &first, &object), TBS_ST_OK);
    char bytes[] = "second";
    const tbs_cr_compressed_t content{1, 6, bytes};
    // Preset to 7 so the check below proves a refused creation writes 0 and not just leaves the
    // value alone.
    tbs_dbid_t second = 7;
    control().reset_calls();
    EXPECT_EQ(vob_cr_create(vobh_, nullptr, nullptr, nullptr, &content, &object, 1, nullptr, 0, 0, 0, nullptr, 0,
                            &second),
              TBS_ST_EXISTS);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(content_of(first), "first");
    // A view without its uuid is no view: the record holds the content.
    const tbs_oid_t other = fresh_oid();
    tbs_dbid_t held = 0;
    ASSERT_EQ(vob_cr_create(vobh_, "hvhost1", "/views/v.vws", nullptr, &content, &other, 1, nullptr, 0, 0, 0,
                            nullptr, 0, &held),
              TBS_ST_OK);
    // Preset to 9 so that a view of 0 shows the read wrote it.
    tbs_dbid_t view = 9;
    EXPECT_EQ(content_of(held, &view), "second");
    EXPECT_EQ(view, 0u);
    // The database without the VOB's object: text 5 and a failure.
    control().inject(standin::Fault::status(DB_PROGRAM, kCreateProcedure, DB_NOT_FOUND));
    hvtest::Messages messages;
    // Preset to 3; the failed create must clear it to 0 and leave no open transaction, as checked
    // after the message.
    tbs_dbid_t failed = 3;
    EXPECT_NE(make("third", &failed), TBS_ST_OK);
    EXPECT_EQ(failed, 0u);
    EXPECT_NE(messages.err.find("Unable to create config record - VOB database object not found\n"),
              std::string::npos)
        << messages.err;
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(CrRecord, ReadsTakeOnlyWhatIsAskedAndRefuseTheContentWithoutTheView) {
    tbs_dbid_t cr = 0;
    ASSERT_EQ(make("text", &cr), TBS_ST_OK);
    hvtest::Messages messages;
    tbs_cr_compressed_t *content = nullptr;
    // The content is refused when the view pointer is null, since the caller could not tell a
    // content-less record that names a view.
    EXPECT_EQ(cr_get_cr_info(vobh_, cr, nullptr, &content, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              TBS_ST_FAILED);
    int count = 0;
    tbs_oid_t *objects = nullptr;
    // Objects asked for without a count pointer are refused as well.
    EXPECT_EQ(cr_get_cr_info(vobh_, cr, nullptr, nullptr, &objects, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              TBS_ST_FAILED);
    // A count of 3 with no object array to free is refused, and each refusal prints the name of
    // the failing call.
    EXPECT_EQ(cr_free_cr_info(vobh_, nullptr, nullptr, 3, nullptr, 0, nullptr, 0), TBS_ST_FAILED);
    EXPECT_NE(messages.err.find("cr_get_cr_info"), std::string::npos) << messages.err;
    EXPECT_NE(messages.err.find("cr_free_cr_info"), std::string::npos) << messages.err;

    tbs_dbid_t view = 5;
    ASSERT_EQ(vob_cr_get_view(vobh_, cr, &view), TBS_ST_OK);
    EXPECT_EQ(view, 0u);
    EXPECT_EQ(dbstandin::journal("cr_wants"), "1,0,0,0,0,0,0");
    // The public read takes both hashes and hands out those asked for.
    uint32_t script = 0;
    ASSERT_EQ(vob_cr_get_cr_info(vobh_, cr, nullptr, nullptr, &objects, &count, nullptr, nullptr, nullptr, &script,
                                 nullptr, nullptr),
              TBS_ST_OK);
    EXPECT_EQ(dbstandin::journal("cr_wants"), "0,0,1,0,1,1,0");
    // One object, because make creates the record for a single derived object.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(script, 22u);
    EXPECT_EQ(vob_cr_free_cr_info(vobh_, nullptr, objects, count, nullptr, 0, nullptr, 0), TBS_ST_OK);
}

// The public content write is checked as creation is: a locked VOB refuses both.
TEST_F(CrRecord, OnlyAPermittedCallerOrAReplayCreatesOrReplacesTheContent) {
    tbs_dbid_t cr = 0;
    ASSERT_EQ(make("mine", &cr), TBS_ST_OK);
    // From here every write through the handle meets the locked VOB object.
    ASSERT_NO_FATAL_FAILURE(lock_vob());
    char bytes[] = "forged";
    const tbs_cr_compressed_t forged{1, 6, bytes};
    {
        hvtest::Messages messages;
        tbs_dbid_t made = 9;
        EXPECT_EQ(make("theirs", &made), TBS_ST_OBJ_LOCKED);
        EXPECT_EQ(made, 0u);
        EXPECT_EQ(vob_cr_set_data(vobh_, cr, nullptr, nullptr, nullptr, &forged), TBS_ST_OBJ_LOCKED);
        // Naming a view is refused too, not only writing content.
        EXPECT_EQ(vob_cr_set_data(vobh_, cr, "evilhost", "/views/evil.vws", &view_, nullptr), TBS_ST_OBJ_LOCKED);
        EXPECT_NE(messages.err.find("prevents operation"), std::string::npos) << messages.err;
    }
    tbs_dbid_t view = 7;
    EXPECT_EQ(content_of(cr, &view), "mine");
    EXPECT_EQ(view, 0u);
    // Replaying, nobody is asked.
    ASSERT_EQ(map_set_replay(vobh_, 1, &replica(0).replica_oid), TBS_ST_OK);
    tbs_dbid_t replayed = 0;
    EXPECT_EQ(make("replayed", &replayed), TBS_ST_OK);
    EXPECT_EQ(vob_cr_set_data(vobh_, cr, nullptr, nullptr, nullptr, &forged), TBS_ST_OK);
    EXPECT_EQ(content_of(cr), "forged");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(CrRecord, TheContentMovesBetweenTheViewAndTheVob) {
    const tbs_dbid_t cr = make_in_view();
    tbs_dbid_t view = 0;
    EXPECT_EQ(content_of(cr, &view), "");
    EXPECT_NE(view, 0u);
    char bytes[] = "raised";
    const tbs_cr_compressed_t content{1, 6, bytes};
    hvtest::Messages messages;
    // Content and a view together are refused, and so are neither; only content alone is accepted,
    // and it clears the view.
    EXPECT_EQ(cr_set_data(vobh_, cr, "hvhost1", "/views/v.vws", &view_, &content), TBS_ST_INVALID_ARG);
    EXPECT_EQ(cr_set_data(vobh_, cr, nullptr, nullptr, nullptr, nullptr), TBS_ST_INVALID_ARG);
    ASSERT_EQ(cr_set_data(vobh_, cr, nullptr, nullptr, nullptr, &content), TBS_ST_OK);
    EXPECT_EQ(content_of(cr, &view), "raised");
    EXPECT_EQ(view, 0u);
}

TEST_F(CrRecord, StrandedRecordsGoThirtyTwoPerBatchUntilABatchFindsNone) {
    int count = -1;
    control().reset_calls();
    // Even an empty VOB costs one batch call, which finds nothing and ends the loop.
    ASSERT_EQ(vob_cr_delete_stranded_crs(vobh_, 0, &count), TBS_ST_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(control().calls(DB_PROGRAM, kStrandsProcedure), 1u);
    // Records that no derived object names are stranded.
    std::vector<tbs_dbid_t> made(33);
    // Records made with no derived object pointing at them are stranded.
    for (tbs_dbid_t &cr : made) ASSERT_EQ(make("x", &cr), TBS_ST_OK);
    control().reset_calls();
    ASSERT_EQ(vob_cr_delete_stranded_crs(vobh_, 0, &count), TBS_ST_OK);
    EXPECT_EQ(count, 33);
    // 33 records go as 32 in the first batch and 1 in the second; a third batch finds none, so
    // there are 3 calls.
    EXPECT_EQ(control().calls(DB_PROGRAM, kStrandsProcedure), 3u);
    EXPECT_EQ(content_of(made.front()), "gone");
    // A failed batch ends the work with its status.
    ASSERT_EQ(make("y", &made[0]), TBS_ST_OK);
    control().inject(standin::Fault::status(DB_PROGRAM, kStrandsProcedure, DB_ERROR));
    hvtest::Messages messages;
    // A null count pointer is accepted; the injected DB_ERROR comes back as a non-OK status with
    // no transaction left open.
    EXPECT_NE(cr_delete_stranded_crs(vobh_, 0, 0, nullptr), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// The view is not in the registry: its records go, unless the database lacks the removal.
TEST_F(CrRecord, TheRecordsOfAViewGoneFromTheRegistryAreRemoved) {
    const tbs_dbid_t in_view = make_in_view();
    tbs_dbid_t view = 0;
    ASSERT_EQ(content_of(in_view, &view), "");
    tbs_dbid_t kept = 0;
    ASSERT_EQ(make("kept", &kept), TBS_ST_OK);
    // Withholding the procedure acts as a database without it: the call still succeeds but the
    // record stays, as "" rather than "gone" shows.
    control().inject(standin::Fault::withhold(DB_PROGRAM, kRemoveByViewProcedure));
    EXPECT_EQ(cr_remove_view_refs(vobh_, &view_, view), TBS_ST_OK);
    EXPECT_EQ(content_of(in_view), "");
    control().clear_faults();
    control().reset_calls();
    EXPECT_EQ(cr_remove_view_refs(vobh_, &view_, view), TBS_ST_OK);
    // Once the procedure answers, a single call removes the view's record and leaves the record
    // holding content untouched.
    EXPECT_EQ(control().calls(DB_PROGRAM, kRemoveByViewProcedure), 1u);
    EXPECT_EQ(content_of(in_view), "gone");
    EXPECT_EQ(content_of(kept), "kept");
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(CrRecord, CollapsingKeepsFirstOccurrencesInOrder) {
    const struct {
        std::vector<tbs_dbid_t> in;
        std::vector<tbs_dbid_t> out;
    } cases[] = {
        {{5, 3, 5, 5, 7, 3}, {5, 3, 7}},
        {{7, 7, 7}, {7}},
        {{4}, {4}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        std::vector<tbs_dbid_t> subs = c.in;
        int count = static_cast<int>(subs.size());
        // The new count is both returned and written through the pointer; the remaining entries
        // after count are not checked.
        EXPECT_EQ(cr_collapse_sub_cr_array(&count, subs.data()), static_cast<int>(c.out.size()));
        EXPECT_EQ(count, static_cast<int>(c.out.size()));
        EXPECT_EQ(std::vector<tbs_dbid_t>(subs.begin(), subs.begin() + count), c.out);
    }
}

}  // namespace
