// Transactions, area locks, well-known objects and the generation number against the stand-in.
#include <cstring>
#include <string>

#include "tree_support.h"

namespace {

using dbtest::kHost;
using dbtest::SessionTest;

class Transaction : public SessionTest {
protected:
    // The feature level set here is the value the start must report below.
    std::map<std::string, std::string> switches() const override { return {{"db.feature_level", "7"}}; }
};

TEST_F(Transaction, StartAnswersTheVobObjectAndTheFeatureLevel) {
    char command[] = "hvtool mkelem foo.c";
    db_trans_text_t text{};
    text.kind = DB_TRANS_TEXT_COMMAND;
    text.u.command = command;
    db_dbid_t vob_object = 0;
    // The sentinels 99 show that the start overwrites flags and type.
    vob_object_flags_t flags = 99;
    tbs_oid_t oid{};
    vob_mtype_t mtype = 0;
    db_dbid_t type = 99;
    vob_feature_level_t feature_level = 0;
    ASSERT_EQ(db_start_trans_get_info(dbh_, DB_INTENT_READ, DB_AREA_MAIN, &text, &vob_object, &flags, &oid, &mtype,
                                      &type, &feature_level),
              DB_OK);
    // Object 1 is the VOB object: VOB mtype, no flags, type 0.
    EXPECT_EQ(vob_object, 1u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(mtype, static_cast<vob_mtype_t>(VOB_MTYPE_VOB));
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(feature_level, 7);
    EXPECT_EQ(dbstandin::journal("trans_text"), command);

    tbs_oid_t stored{};
    ASSERT_EQ(db_obj_get_oid(dbh_, 1, &stored), DB_OK);
    // The oid returned by the start must equal the one stored for object 1, and must not be the
    // null oid.
    EXPECT_EQ(std::memcmp(&oid, &stored, sizeof oid), 0);
    EXPECT_NE(std::memcmp(&oid, &TBS_OID_NULL, sizeof oid), 0);
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
}

TEST_F(Transaction, AbortUndoesEveryWriteOfTheTransaction) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    const db_dbid_t kept = create(dbtest::kElementMtype, "kept");
    ASSERT_NE(kept, 0u);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);

    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    // Inside the second transaction, a new object, a rename, a well-known slot and an area lock
    // are all written, and the abort must undo every one of them.
    const db_dbid_t dropped = create(dbtest::kElementMtype, "dropped");
    ASSERT_NE(dropped, 0u);
    EXPECT_EQ(db_obj_set_name(dbh_, kept, "renamed"), DB_OK);
    EXPECT_EQ(db_set_wk_obj(dbh_, 13, kept), DB_OK);
    EXPECT_EQ(db_area_lock(dbh_), DB_OK);
    EXPECT_EQ(db_abort_trans(dbh_), DB_OK);

    char name[16] = "";
    // After the abort, the new object is gone, the kept object keeps its old name, slot 13 is
    // empty and the main area is unlocked.
    EXPECT_EQ(db_obj_get_name(dbh_, dropped, sizeof name, name), DB_DBID_NOT_FOUND);
    EXPECT_EQ(db_obj_get_name(dbh_, kept, sizeof name, name), DB_OK);
    EXPECT_STREQ(name, "kept");
    db_dbid_t object = 0;
    EXPECT_EQ(db_get_wk_obj(dbh_, 13, &object), DB_NOT_FOUND);
    tbs_boolean_t locked = 1;
    EXPECT_EQ(db_area_get_lock(dbh_, DB_AREA_MAIN, &locked), DB_OK);
    EXPECT_FALSE(locked);
}

TEST_F(Transaction, CommittedWritesSurviveARestartOfTheServer) {
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    const db_dbid_t object = create(dbtest::kElementMtype, "durable.c");
    ASSERT_NE(object, 0u);
    ASSERT_EQ(db_set_wk_obj(dbh_, 4, object), DB_OK);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);

    standins().stop();
    // With the connection marked broken, the close is still expected to answer DB_OK.
    dbh_->connection->broken = 1;  // the server went away
    ASSERT_EQ(db_close_db(dbh_), DB_OK);
    dbh_ = nullptr;
    standins().start();
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &dbh_), DB_OK);

    char name[16] = "";
    EXPECT_EQ(db_obj_get_name(dbh_, object, sizeof name, name), DB_OK);
    EXPECT_STREQ(name, "durable.c");
    db_dbid_t slot = 0;
    EXPECT_EQ(db_get_wk_obj(dbh_, 4, &slot), DB_OK);
    EXPECT_EQ(slot, object);
}

TEST_F(Transaction, TransactionsDoNotNestAndWritesNeedAWriteTransaction) {
    // Outside any transaction, commit, abort and writes are all refused.
    EXPECT_EQ(db_end_trans(dbh_), DB_ERROR) << "nothing to commit";
    EXPECT_EQ(db_abort_trans(dbh_), DB_ERROR) << "nothing to abort";
    EXPECT_EQ(db_obj_set_name(dbh_, 1, "outside"), DB_ERROR);

    ASSERT_EQ(begin(DB_INTENT_READ), DB_OK);
    // A start inside an open transaction answers DB_TRANS_INCOMPLETE. The open read transaction
    // then refuses both writes and area locks.
    EXPECT_EQ(begin(DB_INTENT_WRITE), DB_TRANS_INCOMPLETE);
    EXPECT_EQ(db_obj_set_name(dbh_, 1, "in a read"), DB_ERROR);
    EXPECT_EQ(db_area_lock(dbh_), DB_ERROR);
    EXPECT_EQ(db_end_trans(dbh_), DB_OK) << "the refused start left the first transaction open";

    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    EXPECT_EQ(db_obj_set_name(dbh_, 1, "vob2"), DB_OK);
    EXPECT_EQ(db_end_trans(dbh_), DB_OK);
    EXPECT_EQ(begin(static_cast<db_intent_t>(3)), DB_ERROR) << "the library-level intent travels as 2";
    // Area 3 is out of range and is refused as well.
    EXPECT_EQ(begin(DB_INTENT_READ, static_cast<db_area_t>(3)), DB_ERROR);
}

TEST_F(Transaction, AReadSessionEndsAndAbortsALocallyStartedTransaction) {
    // Clients start read transactions on a read session without a call; the end and the
    // abort still reach the server and must not fail there.
    db_db_h_t reader = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_READ, 9, &reader), DB_OK);
    // On a read session, end and abort succeed even though no start was sent. Once the intent is
    // write, an end without a start fails.
    EXPECT_EQ(db_end_trans(reader), DB_OK);
    EXPECT_EQ(db_abort_trans(reader), DB_OK);
    ASSERT_EQ(db_set_intent(reader, DB_INTENT_WRITE), DB_OK);
    EXPECT_EQ(db_end_trans(reader), DB_ERROR) << "a write session still has nothing to commit";
    db_close_db(reader);
}

TEST_F(Transaction, AreaLockTwiceAnswersAlreadyLocked) {
    // As the VOB library locks the VOB object: the main area, then the link-count area.
    ASSERT_EQ(begin(DB_INTENT_WRITE, DB_AREA_MAIN), DB_OK);
    EXPECT_EQ(db_area_lock(dbh_), DB_OK);
    // A second lock of the same area answers DB_WRITE_LOCKED, even within the same transaction.
    EXPECT_EQ(db_area_lock(dbh_), DB_WRITE_LOCKED);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);
    // The link-count area is locked separately from the main area.
    ASSERT_EQ(begin(DB_INTENT_WRITE, DB_AREA_DO_LINKS), DB_OK);
    EXPECT_EQ(db_area_lock(dbh_), DB_OK);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);

    // Locks outlast their transactions and are seen by every session.
    db_db_h_t other = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_WRITE, 9, &other), DB_OK);
    for (const db_area_t area : {DB_AREA_MAIN, DB_AREA_DO_LINKS}) {
        tbs_boolean_t locked = 0;
        EXPECT_EQ(db_area_get_lock(other, area, &locked), DB_OK);
        EXPECT_TRUE(locked) << area;
    }
    ASSERT_EQ(db_start_trans_get_info(other, DB_INTENT_WRITE, DB_AREA_DO_LINKS, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
              DB_OK);
    // The other session cannot lock the link-count area again, but it can unlock it, so the unlock
    // is not limited to the session that took the lock.
    EXPECT_EQ(db_area_lock(other), DB_WRITE_LOCKED);
    EXPECT_EQ(db_area_unlock(other), DB_OK);
    EXPECT_EQ(db_end_trans(other), DB_OK);
    EXPECT_EQ(db_close_db(other), DB_OK);

    // The sentinel 1 shows that the call writes false.
    tbs_boolean_t locked = 1;
    EXPECT_EQ(db_area_get_lock(dbh_, DB_AREA_DO_LINKS, &locked), DB_OK);
    EXPECT_FALSE(locked);
}

// A locked area refuses every write but its unlock, to every session; the other area writes.
TEST_F(Transaction, ALockedAreaTakesNoWriteButItsUnlock) {
    ASSERT_EQ(begin(DB_INTENT_WRITE, DB_AREA_MAIN), DB_OK);
    ASSERT_EQ(db_area_lock(dbh_), DB_OK);
    EXPECT_EQ(db_set_wk_obj(dbh_, 13, 1), DB_WRITE_LOCKED) << "also the session that locked it";
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);
    db_db_h_t other = nullptr;
    ASSERT_EQ(db_open_db(kHost, db_path_.c_str(), DB_INTENT_WRITE, 9, &other), DB_OK);
    ASSERT_EQ(db_start_trans_get_info(other, DB_INTENT_WRITE, DB_AREA_DO_LINKS, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
              DB_OK);
    EXPECT_EQ(db_set_wk_obj(other, 13, 1), DB_OK) << "the link-count area is not locked";
    // Aborting drops the slot write before the session moves on to the main area.
    ASSERT_EQ(db_abort_trans(other), DB_OK);
    ASSERT_EQ(db_start_trans_get_info(other, DB_INTENT_WRITE, DB_AREA_MAIN, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
              DB_OK);
    // The main area is still locked by the fixture's session, even after that session's
    // transaction ended.
    EXPECT_EQ(db_set_wk_obj(other, 13, 1), DB_WRITE_LOCKED);
    tbs_boolean_t locked = 0;
    EXPECT_EQ(db_area_get_lock(other, DB_AREA_MAIN, &locked), DB_OK) << "reads go on";
    EXPECT_TRUE(locked);
    // Once unlocked, the main area takes the write in the same transaction.
    EXPECT_EQ(db_area_unlock(other), DB_OK);
    EXPECT_EQ(db_set_wk_obj(other, 13, 1), DB_OK);
    EXPECT_EQ(db_end_trans(other), DB_OK);
    EXPECT_EQ(db_close_db(other), DB_OK);
}

TEST_F(Transaction, WellKnownSlotsKeepTheirObjects) {
    db_dbid_t object = 0;
    EXPECT_EQ(db_get_wk_obj(dbh_, 13, &object), DB_NOT_FOUND);
    ASSERT_EQ(begin(DB_INTENT_WRITE), DB_OK);
    EXPECT_EQ(db_set_wk_obj(dbh_, 13, 1), DB_OK);
    EXPECT_EQ(db_set_wk_obj(dbh_, 2, 1), DB_OK);
    // Slot 2 keeps its own object, independent of the refill of slot 13.
    EXPECT_EQ(db_set_wk_obj(dbh_, 13, 42), DB_OK) << "a slot is refilled";
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);
    EXPECT_EQ(db_get_wk_obj(dbh_, 13, &object), DB_OK);
    EXPECT_EQ(object, 42u);
    EXPECT_EQ(db_get_wk_obj(dbh_, 2, &object), DB_OK);
    EXPECT_EQ(object, 1u);
}

TEST_F(Transaction, GenerationNumberChangesBetweenTransactions) {
    vob_gen_num_t gen_num = 0;
    ASSERT_EQ(begin(DB_INTENT_READ), DB_OK);
    EXPECT_EQ(db_get_db_gen_num(dbh_, &gen_num), DB_OK);
    // The first transaction reports generation number 1.
    EXPECT_EQ(gen_num, 1u);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);

    // The personality switch sets the number that the next transaction reports.
    control().set_personality("db.gen_num", "5");
    ASSERT_EQ(begin(DB_INTENT_READ), DB_OK);
    EXPECT_EQ(db_get_db_gen_num(dbh_, &gen_num), DB_OK);
    EXPECT_EQ(gen_num, 5u);
    ASSERT_EQ(db_end_trans(dbh_), DB_OK);
}

TEST_F(Transaction, IntentsOtherThanReadAndWriteAreRefused) {
    // Any 32-bit value may arrive; the server refuses it without harm.
    db_set_intent_V3_over over{};
    over.dbh = dbh_;
    std::int32_t seven = 7;
    // The request is built by hand, and memcpy puts the raw 32-bit value 7 into the intent field
    // without any conversion.
    std::memcpy(&over.intent, &seven, sizeof seven);
    db_set_intent_V3_back back{};
    const auto back_proc = reinterpret_cast<xdrproc_t>(xdr_db_set_intent_V3_back);
    // The RPC itself must succeed; the refusal comes back in back.status.
    ASSERT_EQ(ks_clnt_call(dbtest::client_of(dbh_), 5, reinterpret_cast<xdrproc_t>(xdr_db_set_intent_V3_over), &over,
                           back_proc, &back, dbx::call_timeout()),
              KS_RPC_SUCCESS);
    EXPECT_EQ(back.status, DB_ERROR);
    // Through the library, intent 3 is refused too, and the session still accepts a valid intent
    // afterwards.
    EXPECT_EQ(db_set_intent(dbh_, static_cast<db_intent_t>(3)), DB_ERROR);
    EXPECT_EQ(db_set_intent(dbh_, DB_INTENT_READ), DB_OK);
}

}  // namespace
