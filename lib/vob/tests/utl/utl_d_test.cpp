// The restart record of long reads on the fake clock; the file status of a new object, the
// pools of a kind, mastered objects and epoch rows on the stand-ins.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_replica_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/grow_array.h"
#include "map/vob_session_fixture.h"
#include "utl/restart_environment.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/utl_d.h"

namespace {

// Keys for the call counters db_calls and vobsvr_calls, naming the two counted calls the tests
// below check.
constexpr u_int kDbEndTrans = 80;
constexpr u_int kVobsvrGetTime = 3;

using vobtest::RestartEnvironment;

// The four settings copied out of a restart record, so set_up can free the record before returning
// them.
struct Restart {
    int quantum;
    int static_divisor;
    int divisor;
    int max_divisor;
};

// Builds a record from the caller's quantum and divisor, copies its settings, checks that it was
// armed at setup and frees it; a null record gives all zeros, which fails the caller's
// comparisons.
Restart set_up(int quantum, int divisor) {
    utl_trans_restart_t *record = nullptr;
    EXPECT_EQ(utl_setup_transaction_restart(quantum, divisor, &record), TBS_ST_OK);
    if (record == nullptr) return {};
    const Restart made{record->quantum, record->static_divisor, record->divisor, record->max_divisor};
    EXPECT_NE(record->start_time, 0) << "armed at setup";
    EXPECT_EQ(utl_free_transaction_restart(record), TBS_ST_OK);
    return made;
}

// In every row max_divisor is quantum + 5 (2 gives 7, 10 gives 15, 0 gives 5). A positive divisor
// is kept with static_divisor 1; a divisor of 0, a negative one or one that is no number leaves
// divisor 1 with static_divisor 0, the adaptive case. A caller's positive value wins over the
// environment's, and an empty or unreadable quantum variable falls back to 2.
TEST(UtlRestartSetup, CallerValuesThenTheEnvironmentThenTheDefaults) {
    const struct {
        const char *what;
        std::optional<std::string> quantum_variable;
        std::optional<std::string> divisor_variable;
        int quantum;
        int divisor;
        Restart expected;
    } cases[] = {
        {"defaults", std::nullopt, std::nullopt, 0, 0, {2, 0, 1, 7}},
        {"caller's values", std::nullopt, std::nullopt, 10, 50, {10, 1, 50, 15}},
        {"empty variables are ignored", "", "", 0, 0, {2, 0, 1, 7}},
        {"the environment's", "4", "25", 0, 0, {4, 1, 25, 9}},
        {"the caller's over the environment's", "4", "25", 3, 6, {3, 1, 6, 8}},
        {"a quantum of 0 is taken", "0", std::nullopt, -1, -1, {0, 0, 1, 5}},
        {"a divisor of 0 adapts", std::nullopt, "0", 0, 0, {2, 0, 1, 7}},
        {"a negative divisor adapts", std::nullopt, "-3", 0, 0, {2, 0, 1, 7}},
        {"a divisor that is no number adapts", std::nullopt, "often", 0, 0, {2, 0, 1, 7}},
        {"a quantum that is no number is ignored", "2s", std::nullopt, 0, 0, {2, 0, 1, 7}},
    };
    for (const auto &c : cases) {
        RestartEnvironment environment(c.quantum_variable, c.divisor_variable);
        const Restart made = set_up(c.quantum, c.divisor);
        EXPECT_EQ(made.quantum, c.expected.quantum) << c.what;
        EXPECT_EQ(made.static_divisor, c.expected.static_divisor) << c.what;
        EXPECT_EQ(made.divisor, c.expected.divisor) << c.what;
        EXPECT_EQ(made.max_divisor, c.expected.max_divisor) << c.what;
    }
}

// After the first setup read 9, setting the quantum variable to 3 does not change later records.
TEST(UtlRestartSetup, TheEnvironmentIsReadOncePerProcess) {
    RestartEnvironment environment("9", std::nullopt);
    EXPECT_EQ(set_up(0, 0).quantum, 9);
    setenv("HELVANE_VOB_TRANS_QUANTUM", "3", 1);
    EXPECT_EQ(set_up(0, 0).quantum, 9);
}

// Restart tests on a fake clock: each test holds a read transaction in token_ and calls
// utl_restart_trans through step, which may end that transaction and open another in token_.
class UtlRestart : public vobtest::VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        // Whole seconds, so that the loops below meet each second at a known call.
        struct timeval now {};
        ks_clock_now(&now);
        // For example 0.25 s past a second advances the clock by 0.75 s, so call n of step falls
        // exactly n milliseconds after a whole second.
        if (now.tv_usec != 0) ks_clock_advance(0, 1'000'000 - now.tv_usec);
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token_), TBS_ST_OK);
        // Counters start at 0 after the transaction is opened, so the commit counts below cover
        // only restarts.
        control().reset_calls();
    }
    void TearDown() override {
        // Ended only if still held; a restart leaves the new transaction in token_.
        if (token_ != nullptr) {
            EXPECT_EQ(map_db_end_trans(vobh_, &token_), TBS_ST_OK);
        }
        utl_free_transaction_restart(record_);
        VobSessionTest::TearDown();
    }

    // One unit of work a millisecond, as a loop of 1000 calls a second.
    tbs_status_t step() {
        // Each call moves the clock 1 ms first, so call n runs n ms after the start.
        ks_clock_advance(0, 1000);
        return utl_restart_trans(record_, vobh_, &token_);
    }

    utl_trans_restart_t *record_ = nullptr;
    db_db_h_t token_ = nullptr;
};

// Defaults: quantum 2 s, adaptive divisor 1, limit 7. The clock is read at every call until one
// second has passed; at call 1000 the divisor becomes 7. Reads then fall on every 7th call, and
// the first at or after 2000 ms is call 2002 = 7 × 286, where the transaction is committed and
// reopened.
TEST_F(UtlRestart, TheAdaptiveDivisorGrowsAfterASecondAndTheQuantumRestarts) {
    ASSERT_EQ(utl_setup_transaction_restart(0, 0, &record_), TBS_ST_OK);
    int divisor_changed_at = 0;
    int restarted_at = 0;
    for (int call = 1; call <= 2100 && restarted_at == 0; ++call) {
        ASSERT_EQ(step(), TBS_ST_OK);
        if (divisor_changed_at == 0 && record_->divisor != 1) divisor_changed_at = call;
        if (record_->restarts != 0) restarted_at = call;
    }
    EXPECT_EQ(divisor_changed_at, 1000) << "the first check after one second";
    EXPECT_EQ(record_->divisor, 7) << "1000 calls / 1 s / 20 = 50, bounded by quantum + 5";
    EXPECT_EQ(restarted_at, 2002) << "the first check (every 7th call) at two seconds or later";
    EXPECT_EQ(db_calls(kDbEndTrans), 1u) << "one commit";
    // The per-transaction call count starts again from 0, and token_ now holds the session's new
    // transaction, still open.
    EXPECT_EQ(record_->calls_since_start, 0u);
    db_db_h_t session = nullptr;
    ASSERT_EQ(map_get_dbh(vobh_, 0, 1, &session), TBS_ST_OK);
    EXPECT_EQ(token_, session) << "the caller's variable holds the new transaction";
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 1);
}

// With a static divisor of 50 the clock is read on 3000 / 50 = 60 calls; 3 s stays under the 10 s
// quantum, so nothing restarts and the divisor never changes.
TEST_F(UtlRestart, AStaticDivisorReadsTheClockEveryNthCallAndNeverAdapts) {
    ASSERT_EQ(utl_setup_transaction_restart(10, 50, &record_), TBS_ST_OK);
    for (int call = 1; call <= 3000; ++call) ASSERT_EQ(step(), TBS_ST_OK);
    EXPECT_EQ(record_->clock_checks, 60u);
    EXPECT_EQ(record_->divisor, 50);
    EXPECT_EQ(record_->restarts, 0u);
    EXPECT_EQ(db_calls(kDbEndTrans), 0u);
}

// Quantum 0 comes from the environment; with divisor 1 each of the 5 calls reads the clock, finds
// the quantum spent and commits.
TEST_F(UtlRestart, AQuantumOfZeroRestartsAtEveryCheck) {
    RestartEnvironment environment("0", std::nullopt);
    ASSERT_EQ(utl_setup_transaction_restart(0, 0, &record_), TBS_ST_OK);
    for (int call = 1; call <= 5; ++call) ASSERT_EQ(step(), TBS_ST_OK);
    EXPECT_EQ(record_->clock_checks, 5u);
    EXPECT_EQ(record_->restarts, 5u);
    EXPECT_EQ(db_calls(kDbEndTrans), 5u);
}

// A null record returns OK at once. A record whose start_time is 0 is only armed by the next call,
// which counts neither a call nor a clock check; the 60 s that passed before arming do not count,
// so the following step does not restart.
TEST_F(UtlRestart, AnUnarmedRecordIsOnlyArmedAndNoRecordDoesNothing) {
    EXPECT_EQ(utl_restart_trans(nullptr, vobh_, &token_), TBS_ST_OK);
    ASSERT_EQ(utl_setup_transaction_restart(0, 0, &record_), TBS_ST_OK);
    record_->start_time = 0;
    ks_clock_advance(60, 0);
    ASSERT_EQ(utl_restart_trans(record_, vobh_, &token_), TBS_ST_OK);
    EXPECT_NE(record_->start_time, 0);
    EXPECT_EQ(record_->calls, 0u);
    EXPECT_EQ(record_->clock_checks, 0u);
    ASSERT_EQ(step(), TBS_ST_OK);
    EXPECT_EQ(record_->restarts, 0u) << "armed at the first call, not at setup";
}

// --- file status, pools, mastered objects, epoch rows ---

class UtlVob : public vobtest::VobSessionTest {
protected:
    // Pool records and a second replica are set up for these tests.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.pool_records = true;
        options.two_replicas = true;
        return options;
    }
    // Finds the local replica, opens the VOB of the second replica and records that replica as an
    // object in the test VOB under the oid made from its uuid, so both databases identify it
    // alike; owner_ holds the user 4242 and group 4343 given to new objects.
    void SetUp() override {
        VobSessionTest::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test2", 0, &keep()), TBS_ST_OK);
        second_ = map_find_vobinfo_by_replica(&replica(1).uuid);
        ASSERT_NE(second_, nullptr);
        tbs_oid_t second_oid{};
        tbs_uuid_to_oid(&replica(1).uuid, &second_oid);
        second_replica_ = create(vobh_, VOB_MTYPE_REPLICA, "replica2", &second_oid);
        credutl_uid_to_sid(4242, &owner_.user);
        credutl_gid_to_sid(4343, &owner_.group);
        // Counters are reset last so each test counts only its own calls.
        control().reset_calls();
    }

    // A new object in the VOB of vobh, with the oid when given.
    tbs_dbid_t create(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, const tbs_oid_t *oid = nullptr) {
        tbs_dbid_t object = 0;
        write(vobh, [&](db_db_h_t dbh) { return db_obj_create(dbh, oid, mtype, name, 0, 0, nullptr, &object); });
        return object;
    }
    // Runs one database call in its own write transaction on the given VOB and commits; an ASSERT
    // failure ends only this helper.
    template <class Call>
    void write(vob_vob_h_t vobh, Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }
    tbs_oid_t oid_of(vob_vob_h_t vobh, tbs_dbid_t dbid) {
        tbs_oid_t oid{};
        EXPECT_EQ(map_obj_get_oid(vobh, dbid, &oid), TBS_ST_OK);
        return oid;
    }
    // The master cache is flushed so the next lookup sees the new master.
    void set_master(tbs_dbid_t object, tbs_dbid_t replica) {
        write(vobh_, [&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, replica); });
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }

    tbs_dbid_t local_ = 0;
    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t second_replica_ = 0;  // the second replica's object in the test VOB's database
    credutl_sid_credentials_t owner_{};  // of new objects
};

// File elements, directory versions and branches get the directory type, symbolic links the link
// type, and versions and label types the file type. File elements and symbolic links need an
// owner; without one the call fails before reading the time.
TEST_F(UtlVob, TheFileStatusOfANewObject) {
    const struct {
        const char *what;
        vob_mtype_t mtype;
        bool with_owner;
        tbs_status_t status;
        tbs_ftype_t type;
    } cases[] = {
        {"file element", VOB_MTYPE_FILE_ELEM, true, TBS_ST_OK, TBS_FTYPE_DIR},
        {"directory version", VOB_MTYPE_DIR_VERSION, false, TBS_ST_OK, TBS_FTYPE_DIR},
        {"branch", VOB_MTYPE_BRANCH, false, TBS_ST_OK, TBS_FTYPE_DIR},
        {"symbolic link", VOB_MTYPE_SYMLINK, true, TBS_ST_OK, TBS_FTYPE_SYMLINK},
        {"version", VOB_MTYPE_VERSION, false, TBS_ST_OK, TBS_FTYPE_FILE},
        {"label type", VOB_MTYPE_LABEL_TYPE, true, TBS_ST_OK, TBS_FTYPE_FILE},
        {"file element without owner", VOB_MTYPE_FILE_ELEM, false, TBS_ST_INVALID_ARG, TBS_FTYPE_NONE},
        {"symbolic link without owner", VOB_MTYPE_SYMLINK, false, TBS_ST_INVALID_ARG, TBS_FTYPE_NONE},
    };
    for (const auto &c : cases) {
        control().reset_calls();
        hvtest::Messages messages;
        tbs_fstat_db_t fstat{};
        // Preset to 9 to show that nlink comes back 0 on success and failure alike.
        fstat.nlink = 9;
        ASSERT_EQ(utl_fstat_init(vobh_, c.mtype, c.with_owner ? &owner_ : nullptr, 0644, &fstat), c.status) << c.what;
        EXPECT_EQ(fstat.type, c.type) << c.what;
        EXPECT_EQ(fstat.nlink, 0u) << c.what;
        if (c.status != TBS_ST_OK) {
            EXPECT_EQ(vobsvr_calls(kVobsvrGetTime), 0u) << c.what;
            EXPECT_NE(messages.err.find("utl_fstat_init"), std::string::npos) << messages.err;
            continue;
        }
        // One time read fills first_time; mtime and ctime equal it, atime stays zero, and without
        // an owner the nobody user and group are set.
        EXPECT_EQ(vobsvr_calls(kVobsvrGetTime), 1u) << c.what;
        EXPECT_EQ(fstat.mode, 0644u) << c.what;
        const credutl_sid_t &user = c.with_owner ? owner_.user : CREDUTL_SID_NOBODY;
        const credutl_sid_t &group = c.with_owner ? owner_.group : CREDUTL_SID_NOBODY_GROUP;
        EXPECT_EQ(std::memcmp(&fstat.owner, &user, sizeof user), 0) << c.what;
        EXPECT_EQ(std::memcmp(&fstat.group, &group, sizeof group), 0) << c.what;
        EXPECT_GT(fstat.first_time.tv_sec, 0) << c.what;
        EXPECT_TRUE(timercmp(&fstat.mtime, &fstat.first_time, ==)) << c.what;
        EXPECT_TRUE(timercmp(&fstat.ctime, &fstat.first_time, ==)) << c.what;
        EXPECT_EQ(fstat.atime.tv_sec | fstat.atime.tv_usec, 0) << c.what;
    }
}

// The full form also carries the role map, copied as given, alongside the same owner, group and
// times.
TEST_F(UtlVob, TheFullFileStatusCarriesTheRoleMap) {
    tbs_fstat_full_t fstat{};
    ASSERT_EQ(utl_fstat_full_init(vobh_, VOB_MTYPE_DIR_ELEM, &owner_, 0755, 77, &fstat), TBS_ST_OK);
    EXPECT_EQ(fstat.type, TBS_FTYPE_DIR);
    EXPECT_EQ(fstat.rolemap, 77u);
    EXPECT_EQ(std::memcmp(&fstat.group, &owner_.group, sizeof owner_.group), 0);
    EXPECT_TRUE(timercmp(&fstat.ctime, &fstat.first_time, ==));
    EXPECT_EQ(vobsvr_calls(kVobsvrGetTime), 1u);
}

// Pools of kinds 1 and 3 are the well-known objects 14 and 16; kind 7 has none.
TEST_F(UtlVob, PoolsOfOneKind) {
    tbs_dbid_t source_pool = 0;
    tbs_dbid_t cleartext_pool = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, 14, &source_pool), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(vobh_, 16, &cleartext_pool), TBS_ST_OK);

    int count = -1;
    tbs_dbid_t *dbids = nullptr;
    char **pnames = nullptr;
    // In the heap with pathnames: the single pool's name starts with the replica's storage path,
    // and the caller frees the name and then both arrays.
    ASSERT_EQ(utl_get_all_pools(vobh_, STG_AREA_HEAP, 1, &count, &dbids, &pnames), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(dbids[0], source_pool);
    const std::string pname = pnames[0];
    EXPECT_EQ(pname.substr(0, replica().stg.size()), replica().stg) << pname;
    EXPECT_EQ(pname.substr(pname.size() - 4), "sdft") << pname;
    stg_free(pnames[0]);
    grow_array_free(pnames);
    grow_array_free(dbids);

    stg_area_t area = stg_create_area(256);
    // In an area and with no pathnames asked for; the area is deleted once the empty query has run
    // too.
    ASSERT_EQ(utl_get_all_pools(vobh_, area, 3, &count, &dbids, nullptr), TBS_ST_OK);
    ASSERT_EQ(count, 1) << "without pathnames, in an area";
    EXPECT_EQ(dbids[0], cleartext_pool);
    ASSERT_EQ(utl_get_all_pools(vobh_, area, 7, &count, &dbids, &pnames), TBS_ST_OK);
    EXPECT_EQ(count, 0) << "no pool of that kind";
    stg_delete_area(area);
    // Each query closed its cursor, including the one that found nothing.
    EXPECT_EQ(vobh_->open_cursors, 0);
}

// Each case gives the handle and dbid where the object is read: the second replica's VOB and its
// own dbid there when that replica masters it, this VOB otherwise; an unregistered master or no
// recorded master fails yet still fills in this VOB and the given dbid, and no case prints an
// error.
TEST_F(UtlVob, TheMasteredObjectIsReadWhereItsMasterReplicaHoldsIt) {
    // A label type in both replicas' databases under one oid, mastered by the second replica.
    const tbs_dbid_t there = create(second_, VOB_MTYPE_LABEL_TYPE, "SHARED");
    const tbs_oid_t shared_oid = oid_of(second_, there);
    const tbs_dbid_t here = create(vobh_, VOB_MTYPE_LABEL_TYPE, "SHARED", &shared_oid);
    set_master(here, second_replica_);
    // One mastered by a replica this host has not registered, and one mastered here.
    const tbs_dbid_t stranger = create(vobh_, VOB_MTYPE_REPLICA, "stranger");
    const tbs_dbid_t foreign = create(vobh_, VOB_MTYPE_LABEL_TYPE, "FOREIGN");
    set_master(foreign, stranger);
    const tbs_dbid_t own = create(vobh_, VOB_MTYPE_LABEL_TYPE, "OWN");
    set_master(own, local_);
    const tbs_dbid_t unmastered = create(vobh_, VOB_MTYPE_LABEL_TYPE, "UNMASTERED");

    const struct {
        const char *what;
        tbs_dbid_t object;
        tbs_status_t status;
        vob_vob_h_t vobh;
        tbs_dbid_t dbid;
    } cases[] = {
        {"mastered by the other replica", here, TBS_ST_OK, second_, there},
        {"mastered by an unregistered replica", foreign, TBS_ST_FAILED, vobh_, foreign},
        {"mastered here", own, TBS_ST_OK, vobh_, own},
        {"without a recorded master", unmastered, TBS_ST_FAILED, vobh_, unmastered},
    };
    for (const auto &c : cases) {
        vob_vob_h_t vobh = nullptr;
        tbs_dbid_t dbid = 0;
        hvtest::Messages messages;
        EXPECT_EQ(vob_utl_get_mastered_obj(vobh_, c.object, &vobh, &dbid), c.status) << c.what;
        EXPECT_EQ(vobh, c.vobh) << c.what;
        EXPECT_EQ(dbid, c.dbid) << c.what;
        EXPECT_EQ(messages.err, "") << c.what;
    }
    // No lookup leaves a transaction open.
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Entries go into the local replica's row; printing sorts them by name (alpha, original for the
// local replica, replica2), adds the local log's own entry with 0 and pads each count to a fixed
// width.
TEST_F(UtlVob, TheEpochRowPrintsSortedByName) {
    const tbs_dbid_t alpha = create(vobh_, VOB_MTYPE_REPLICA, "alpha");
    const vob_epoch_row_entry_t entries[] = {{second_replica_, 42}, {alpha, 7}};
    for (const vob_epoch_row_entry_t &entry : entries) {
        write(vobh_, [&](db_db_h_t dbh) { return db_replica_set_epoch_row_entry(dbh, local_, &entry); });
    }
    char alpha_oid[TBS_ID_STR_SIZE];
    char local_oid[TBS_ID_STR_SIZE];
    char second_oid[TBS_ID_STR_SIZE];
    tbs_oid_t oid = oid_of(vobh_, alpha);
    tbs_oid_to_str(&oid, alpha_oid);
    oid = oid_of(vobh_, local_);
    tbs_oid_to_str(&oid, local_oid);
    oid = oid_of(vobh_, second_replica_);
    tbs_oid_to_str(&oid, second_oid);
    {
        hvtest::Messages messages;
        ASSERT_EQ(utl_print_epoch_row(vobh_, local_), TBS_ST_OK) << messages.err;
        EXPECT_EQ(messages.out, std::string(" oid:") + alpha_oid + "=7           (alpha)\n" +  //
                                    " oid:" + local_oid + "=0           (original)\n" +       //
                                    " oid:" + second_oid + "=42          (replica2)\n")
            << "the local row ends with the local log's own entry";
    }
    {
        hvtest::Messages messages;
        // The second replica's row holds no entries, so nothing is printed.
        EXPECT_EQ(utl_print_epoch_row(vobh_, second_replica_), TBS_ST_OK);
        EXPECT_EQ(messages.out, "") << "an empty row prints nothing";
    }
    db_db_h_t token = nullptr;
    // With a transaction already open the print is refused with a message and prints nothing;
    // ending it leaves none open.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(utl_print_epoch_row(vobh_, local_), TBS_ST_FAILED);
        EXPECT_EQ(messages.out, "");
        EXPECT_NE(messages.err.find("Can't perform operation \"utl_print_epoch_row\" while transaction in progress."),
                  std::string::npos)
            << messages.err;
    }
    EXPECT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

// Only the local row gains an entry for the local log: another replica's row, here holding
// {local_, 5}, is returned as stored, while the empty local row comes back as {local_, 0}.
TEST_F(UtlVob, OnlyTheLocalRowGainsTheLocalLogsEntry) {
    const vob_epoch_row_entry_t entry{local_, 5};
    write(vobh_, [&](db_db_h_t dbh) { return db_replica_set_epoch_row_entry(dbh, second_replica_, &entry); });
    const struct {
        const char *what;
        tbs_dbid_t replica;
        std::vector<std::pair<tbs_dbid_t, vob_oplog_id_t>> expected;
    } cases[] = {
        {"another replica's row as stored", second_replica_, {{local_, 5}}},
        {"the local row, empty as stored", local_, {{local_, 0}}},
    };
    for (const auto &c : cases) {
        vob_epoch_row_entry_t *row = nullptr;
        int count = -1;
        ASSERT_EQ(replica_get_epoch_row(vobh_, c.replica, STG_AREA_HEAP, &row, &count), TBS_ST_OK) << c.what;
        std::vector<std::pair<tbs_dbid_t, vob_oplog_id_t>> found;
        for (int i = 0; i < count; ++i) found.emplace_back(row[i].replica_dbid, row[i].oplog_id);
        EXPECT_EQ(found, c.expected) << c.what;
        // Freed with the same replica and count it was read with.
        EXPECT_EQ(replica_free_epoch_row(vobh_, c.replica, row, count), TBS_ST_OK);
    }
}

}  // namespace
