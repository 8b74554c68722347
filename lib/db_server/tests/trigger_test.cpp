// Trigger-type attachment, candidates and locks against the database stand-in.
#include <gtest/gtest.h>

#include <vector>

#include "dbwirelib/db_trigger.h"
#include "tree_support.h"

namespace dbtest {
namespace {

// Adds to SessionTest's open session a helper that drains any cursor-driven reader. Each test can
// then compare a whole listing, whatever the batch size splits it into.
class TriggerAndLock : public SessionTest {
protected:
    // Every dbid a reader lists, read in batches of most_wanted; counts the calls made.
    template <class Read>
    std::vector<db_dbid_t> read_all(int most_wanted, Read read, int *calls) {
        // The cursor starts at 0 to ask for a first batch. Each call replaces it, and the loop
        // ends only when a call hands back 0. `calls` is reset here, so reusing one counter across
        // reads counts only the latest read.
        std::vector<db_dbid_t> all;
        db_rcursor_h_t cursor = 0;
        *calls = 0;
        do {
            // A fresh buffer of exactly most_wanted entries on each pass. count starts at -1 so a
            // reader that never writes it fails the check below.
            std::vector<db_dbid_t> batch(static_cast<std::size_t>(most_wanted));
            int count = -1;
            EXPECT_EQ(read(&cursor, most_wanted, batch.data(), &count), DB_OK);
            ++*calls;
            // A count outside 0..most_wanted would make the insert read outside the batch, so it
            // fails the test instead. So does a cursor that is still nonzero after 50 calls, which
            // ends the read.
            if (count < 0 || count > most_wanted || *calls > 50) {
                ADD_FAILURE() << "bad batch of " << count;
                break;
            }
            // Only the first count entries of the batch were written by the reader.
            all.insert(all.end(), batch.begin(), batch.begin() + count);
        } while (cursor != 0);
        return all;
    }
};

// Three objects are locked inside one write transaction, and the listing, the check and the unlock
// are all seen from that same transaction.
TEST_F(TriggerAndLock, ALockIsListedTestedAndClearedByTheUnlock) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    char *users[] = {const_cast<char *>("admin")};
    vob_lock_info_t lock{1, users, 0};
    // Objects 30, 31 and 32 get the same lock, with flags 2 for 31 and 0 for the others.
    for (const db_dbid_t object : {30u, 31u, 32u}) {
        ASSERT_EQ(db_obj_set_lock(dbh_, object, &lock, object == 31 ? 2 : 0), DB_OK);
    }
    const auto locked = [this](db_rcursor_h_t *cursor, int most, db_dbid_t *objects, int *count) {
        return db_next_locked_objs(dbh_, cursor, most, objects, count);
    };
    int calls = 0;
    // With batches of 2, the three locked objects come back as {30, 31} and then {32} in ascending
    // order. That takes two calls in all.
    EXPECT_EQ(read_all(2, locked, &calls), (std::vector<db_dbid_t>{30, 31, 32}));
    EXPECT_EQ(calls, 2) << "the second batch carries the last object and cursor 0";

    // 40 holds no lock and 31 does; check_locks sets any when at least one of the listed objects
    // is locked.
    db_dbid_t some[] = {40, 31};
    tbs_boolean_t any = 0;
    ASSERT_EQ(db_obj_check_locks(dbh_, some, 2, &any), DB_OK);
    EXPECT_TRUE(any);

    // Once 31's lock is deleted it leaves the listing. The same pair then reports none; any is
    // preset to 1 so a reply that left it alone would fail.
    ASSERT_EQ(db_obj_delete_lock(dbh_, 31), DB_OK);
    EXPECT_EQ(read_all(2, locked, &calls), (std::vector<db_dbid_t>{30, 32}));
    any = 1;
    ASSERT_EQ(db_obj_check_locks(dbh_, some, 2, &any), DB_OK);
    EXPECT_FALSE(any);
    vob_lock_info_t read{};
    // Preset to 77 so the check below shows a not-found lock writes no flags.
    vob_object_flags_t flags = 77;
    EXPECT_EQ(db_obj_get_lock_info(dbh_, 31, &read, &flags), DB_NOT_FOUND);
    EXPECT_EQ(flags, 77u) << "no answer, no flags";
    // Deleting a lock that is already gone is DB_NOT_FOUND rather than a quiet success.
    EXPECT_EQ(db_obj_delete_lock(dbh_, 31), DB_NOT_FOUND);
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
}

TEST_F(TriggerAndLock, AttachmentListsAreKeptApart) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    // Object 50 gets 60 and 61 with the last argument 1 and 62 with 0; object 51 also gets 60. The
    // two lists read below never mix, and 51's entry never shows under 50.
    ASSERT_EQ(db_obj_add_trtype(dbh_, 50, 60, 1), DB_OK);
    ASSERT_EQ(db_obj_add_trtype(dbh_, 50, 61, 1), DB_OK);
    ASSERT_EQ(db_obj_add_trtype(dbh_, 50, 62, 0), DB_OK);
    ASSERT_EQ(db_obj_add_trtype(dbh_, 51, 60, 1), DB_OK);

    int calls = 0;
    const auto own = [this](db_rcursor_h_t *cursor, int most, db_dbid_t *trtypes, int *count) {
        return db_obj_next_trtypes(dbh_, 50, 1, cursor, most, trtypes, count);
    };
    const auto inherited = [this](db_rcursor_h_t *cursor, int most, db_dbid_t *trtypes, int *count) {
        return db_obj_next_trtypes(dbh_, 50, 0, cursor, most, trtypes, count);
    };
    // A batch of 8 covers each list in one call: flag 1 gives {60, 61}, flag 0 gives {62}.
    EXPECT_EQ(read_all(8, own, &calls), (std::vector<db_dbid_t>{60, 61}));
    EXPECT_EQ(read_all(8, inherited, &calls), (std::vector<db_dbid_t>{62}));

    // One object at a time, stopping early: the cursor is released with procedure 6.
    db_rcursor_h_t cursor = 0;
    db_dbid_t object = 0;
    int count = 0;
    // The reverse lookup of trigger type 60 with flag 1, one object per call. 50 comes first and
    // the cursor stays nonzero because 51 remains; the test reads no further.
    ASSERT_EQ(db_trtype_next_objs(dbh_, 60, 1, &cursor, 1, &object, &count), DB_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(object, 50u);
    EXPECT_NE(cursor, 0u);

    // Dropping 61 from 50's flag-1 list works once; the same drop again is DB_NOT_FOUND.
    ASSERT_EQ(db_obj_drop_trtype(dbh_, 50, 61, 1), DB_OK);
    EXPECT_EQ(read_all(8, own, &calls), (std::vector<db_dbid_t>{60}));
    EXPECT_EQ(db_obj_drop_trtype(dbh_, 50, 61, 1), DB_NOT_FOUND);
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
}

// A candidate shares a bit with the operations and is attached to the object, or is an
// all-element trigger type and the object an element, or a type or process-layer trigger type
// and the object no element.
TEST_F(TriggerAndLock, CandidatesFollowAttachmentAllFlagAndClass) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    db_dbid_t element = 0;
    db_dbid_t directory = 0;
    db_dbid_t label_type = 0;
    // Two elements, a file and a directory, plus a label type, which is no element.
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_FILE_ELEM, "e", 0, 0, nullptr, &element), DB_OK);
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_DIR_ELEM, "d", 0, 0, nullptr, &directory), DB_OK);
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_LABEL_TYPE, "l", 0, 0, nullptr, &label_type), DB_OK);
    struct Trtype {
        db_dbid_t dbid;
        tbs_boolean_t all;
        uint32_t trclass;
        uint32_t word7;  // the operation bit in word 7 (word 0 holds 0x4 for all)
        bool attached_to_element;
    };
    // Every trigger type has 0x4 in word 0 of its operations, so each shares that bit with
    // checkin. Only 71 also has a bit in word 7.
    const Trtype trtypes[] = {
        {70, 0, 2, 0, true},   // attached element trigger type
        {71, 1, 2, 1, false},  // all-element, also in word 7
        {72, 0, 2, 0, false},  // element trigger type attached elsewhere
        {73, 0, 1, 0, false},  // type trigger type
        {74, 0, 3, 0, false},  // process-layer trigger type
    };
    for (const Trtype &t : trtypes) {
        vob_trtype_info_t info{};
        info.all = t.all;
        info.trclass = t.trclass;
        info.opvec.words[0] = 0x4;
        info.opvec.words[7] = t.word7;
        ASSERT_EQ(db_trtype_set_info(dbh_, t.dbid, &info), DB_OK);
        // Only 70 is attached, and only to the file element.
        if (t.attached_to_element) {
            ASSERT_EQ(db_obj_add_trtype(dbh_, element, t.dbid, 1), DB_OK);
        }
    }
    // Drains the candidate listing for one object and one operation vector. operations is captured
    // by reference, so its address stays valid for every call read_all makes inside this call.
    const auto candidates = [this](db_dbid_t object, vob_opvec_t operations) {
        int calls = 0;
        return read_all(
            8,
            [this, object, &operations](db_rcursor_h_t *cursor, int most, db_dbid_t *trtypes, int *count) {
                return db_obj_next_trtype_candidates(dbh_, object, &operations, cursor, most, trtypes, count);
            },
            &calls);
    };
    // checkin shares word 0's 0x4 with all five trigger types; last_word matches only 71's word 7;
    // other sets a bit no trigger type has.
    vob_opvec_t checkin{};
    checkin.words[0] = 0x4;
    vob_opvec_t last_word{};
    last_word.words[7] = 0x1;
    vob_opvec_t other{};
    other.words[1] = 0x4;
    // The file element gets 70 by attachment and 71 by its all flag. 72 is attached nowhere here,
    // and 73 and 74 are not for elements. The directory element gets only 71.
    EXPECT_EQ(candidates(element, checkin), (std::vector<db_dbid_t>{70, 71}));
    EXPECT_EQ(candidates(directory, checkin), (std::vector<db_dbid_t>{71}));
    // A version stands for its element: what is attached to the element, and no type or
    // process-layer trigger type.
    db_dbid_t main = 0;
    db_dbid_t version = 0;
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_BRANCH, "", 0, 0, nullptr, &main), DB_OK);
    ASSERT_EQ(db_elem_sprout_main_branch(dbh_, element, main), DB_OK);
    ASSERT_EQ(db_obj_create(dbh_, nullptr, VOB_MTYPE_VERSION, "", 0, 0, nullptr, &version), DB_OK);
    ASSERT_EQ(db_branch_add_ver(dbh_, main, version, nullptr), DB_OK);
    EXPECT_EQ(candidates(version, checkin), (std::vector<db_dbid_t>{70, 71}));
    // The label type is no element, so it draws the type (73) and process-layer (74) trigger
    // types. It draws neither the attached nor the all-element ones.
    EXPECT_EQ(candidates(label_type, checkin), (std::vector<db_dbid_t>{73, 74}));
    // Only 71 has the word 7 bit, so it alone answers last_word, and other matches nothing.
    EXPECT_EQ(candidates(element, last_word), (std::vector<db_dbid_t>{71}));
    EXPECT_TRUE(candidates(element, other).empty());
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
}

TEST_F(TriggerAndLock, AReadWithoutOutParametersReleasesTheWholeAnswer) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    char *users[] = {const_cast<char *>("alice")};
    vob_trtype_action_t actions[] = {{1, const_cast<char *>("exit 0")}};
    vob_trtype_info_t info{};
    info.action_count = 1;
    info.actions = actions;
    info.nusers_count = 1;
    info.nusers = users;
    // Trigger type 80 is stored with one action and one user name, so its reply carries both
    // variable-length lists.
    ASSERT_EQ(db_trtype_set_info(dbh_, 80, &info), DB_OK);
    // A null out-parameter still reads the reply through and releases it, and the call answers
    // DB_OK.
    EXPECT_EQ(db_trtype_get_info(dbh_, 80, nullptr), DB_OK);
    EXPECT_EQ(db_trtype_legacy_get_info(dbh_, 80, nullptr), DB_NOT_FOUND) << "each form is kept on its own";
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
}

}  // namespace
}  // namespace dbtest
