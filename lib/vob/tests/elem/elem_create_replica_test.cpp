// Element creation on a replicated VOB: the "mkelem" entry it appends and its replay at the
// second replica, the replayed deletion of the copy, a relocation entry, and a layout the
// VOB's feature level refuses; names added and removed at the original replica and replayed,
// with the directory version's times.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "hvtest/messages.h"
#include "oplog/received_entry.h"
#include "stored_object.h"
#include "elem/elem_write_fixture.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"

namespace {

// Indexes of predefined objects passed to wk() and map_get_wk_obj; SetUp gives the second
// replica's objects at these indexes, and at kWkTextFileType, the oids of the original's.
constexpr int kWkDirectoryType = 5;
constexpr int kWkDefaultRolemap = 81;
// Procedure number counted against DB_PROGRAM by control().calls, to check how many entries one
// creation appends.
constexpr u_int kAppendEntry = 230;

// Fixture for a replicated VOB with two replicas: vobh_ is the original, second_ the other
// replica, and relay_ collects the oplog entries replica(0) sends so a test can replay them at
// second_.
class ElemCreateReplica : public elemtest::ElemWriteTest {
protected:
    // Base options with replication and a second replica turned on; SetUp then opens that second
    // replica by its tag.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = ElemWriteTest::vob_options();
        options.replicated = true;
        options.two_replicas = true;
        return options;
    }
    void SetUp() override {
        ElemWriteTest::SetUp();
        vob_vob_h_t &second = keep();
        ASSERT_EQ(map_vobtag_to_vobh("/vobs/test2", 0, &second), TBS_ST_OK);
        second_ = second;
        // origin_ is the second replica's dbid for replica 0's replica object; with local_ it keys
        // the epoch row and the recorded oplog ids the tests check.
        ASSERT_EQ(map_obj_oid_to_dbid(second_, &replica(0).replica_oid, &origin_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, MAP_WKOBJ_LOCAL_REPLICA, &local_), TBS_ST_OK);
        // The predefined objects an entry names carry the same oids at both replicas.
        for (const int index : {kWkTextFileType, kWkDirectoryType, kWkDefaultRolemap}) {
            // A replayed entry names these objects by oid, so each object at second_ has its oid
            // overwritten with the original's inside a write transaction.
            const tbs_oid_t shared = oid(wk(index));
            tbs_dbid_t there = 0;
            ASSERT_EQ(map_get_wk_obj(second_, index, &there), TBS_ST_OK);
            write_at(second_, [&](db_db_h_t dbh) { return db_obj_set_oid(dbh, there, &shared); });
        }
        // The oid cache at second_ may still map the old oids, so it is flushed before any lookup
        // by the new ones.
        ASSERT_EQ(map_oid_cache_action(second_, MAP_CACHE_FLUSH), TBS_ST_OK);
        // Built only after both replicas are set up; sent() drains it.
        relay_.emplace(host_, replica(0));
        // Records epoch 0 for origin_ in the second replica's own row, so no entry from the
        // original counts as applied before the tests replay them.
        const vob_epoch_row_entry_t none{origin_, 0};
        ASSERT_EQ(replica_set_epoch_row_entry(second_, local_, &none, 0), TBS_ST_OK);
        // Counts start at zero, so the first test's check of appends sees only its own creation.
        control().reset_calls();
    }
    void TearDown() override {
        // A failed ASSERT between a map_set_replay(second_, 1, …) and its reset would leave the
        // second replica in replay mode; it is turned off before the base fixture tears down.
        if (second_ != nullptr) map_set_replay(second_, 0, nullptr);
        ElemWriteTest::TearDown();
    }

    // Runs call with a write transaction on the main area of vobh and asserts that both the call
    // and the commit succeed.
    template <class Call>
    void write_at(vob_vob_h_t vobh, Call call) {
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        ASSERT_EQ(call(token), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
    }
    // As the tests use it, a dir_version of 0 with a null name makes an element catalogued
    // nowhere, and a directory version with a name also catalogues it there.
    tbs_status_t make(tbs_dbid_t dir_version, const char *name, int wk_type, tbs_dbid_t *element) {
        return elem_create_cat(vobh_, dir_version, name, wk(wk_type), 0, ELEM_MODE_DEFAULT, 0, &event_, 1, nullptr,
                               element);
    }
    // Puts second_ into replay mode with replica 0 as the source, then calls the loggable creation
    // with every creation argument zeroed, so everything it makes comes from the entry; replay
    // mode is turned off again whatever the status.
    tbs_status_t replay(oplogtest::ReceivedEntry &entry, tbs_dbid_t *element) {
        if (const tbs_status_t status = map_set_replay(second_, 1, &replica(0).replica_oid); status != TBS_ST_OK) {
            return status;
        }
        const tbs_status_t status = elem_create_cat_loggable(second_, 0, nullptr, 0, 0, 0, 0, 0, nullptr, 0,
                                                             entry.entry(), 1, element);
        map_set_replay(second_, 0, nullptr);
        return status;
    }
    // A directory element, and a file element under name in the directory's version 0.
    void directory_with(const char *name, tbs_dbid_t *dir_version, tbs_dbid_t *element) {
        tbs_dbid_t directory = 0;
        ASSERT_EQ(make(0, nullptr, kWkDirectoryType, &directory), TBS_ST_OK);
        tbs_dbid_t dir_main = 0;
        // ASSERT_NO_FATAL_FAILURE stops here when tree's own ASSERTs fail, since they return only
        // from tree.
        ASSERT_NO_FATAL_FAILURE(tree(vobh_, directory, &dir_main, dir_version));
        ASSERT_EQ(make(*dir_version, name, kWkTextFileType, element), TBS_ST_OK);
    }
    // Returns only the entries the relay has received since the previous call, so each call sees
    // just what the steps since then sent.
    std::vector<oplogtest::ReceivedEntry> sent() {
        std::vector<oplogtest::ReceivedEntry> entries;
        relay_->next(&entries);
        return entries;
    }
    // A failed lookup is recorded with EXPECT and yields a zeroed oid, so the test goes on and a
    // later comparison fails.
    static tbs_oid_t oid_at(vob_vob_h_t vobh, tbs_dbid_t object) {
        tbs_oid_t answer{};
        EXPECT_EQ(map_obj_get_oid(vobh, object, &answer), TBS_ST_OK);
        return answer;
    }
    // Whether the object at the second replica has the oid of the original's object.
    bool same_oid(tbs_dbid_t copy, tbs_dbid_t original) {
        const tbs_oid_t there = oid_at(second_, copy);
        const tbs_oid_t here = oid_at(vobh_, original);
        return tbs_oid_eq(&there, &here) != 0;
    }
    // The element's main branch and its version 0.
    static void tree(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *main, tbs_dbid_t *zero) {
        ASSERT_EQ(elem_get_main_branch(vobh, element, main), TBS_ST_OK);
        ASSERT_EQ(branch_get_ver(vobh, *main, 0, zero), TBS_ST_OK);
    }
    // The directory version's modification time as stored, past the caches.
    static timeval mtime_at(vob_vob_h_t vobh, tbs_dbid_t dir_version) {
        tbs_fstat_db_t fstat{};
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        EXPECT_EQ(db_obj_get_fstat_db(token, dir_version, &fstat), DB_OK);
        EXPECT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
        return fstat.mtime;
    }
    // Looks up name in the directory version within a read transaction; any status other than
    // DB_OK is reported as 0, so 0 means the name was not found.
    static tbs_dbid_t entry_at(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name) {
        db_dbid_t found = 0;
        db_db_h_t token = nullptr;
        EXPECT_EQ(map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
        const db_status_t status = db_nsdir_ver_lookup_entry(token, dir_version, name, &found);
        EXPECT_EQ(map_db_end_trans(vobh, &token), TBS_ST_OK);
        return status == DB_OK ? found : 0;
    }

    // Handle to the second replica; TearDown checks it for null because SetUp may fail before it
    // is set.
    vob_vob_h_t second_ = nullptr;
    tbs_dbid_t origin_ = 0;
    tbs_dbid_t local_ = 0;
    // Optional so that it can be constructed in SetUp after the base fixture has set up host_ and
    // the replicas.
    std::optional<oplogtest::Relay> relay_;
};

TEST_F(ElemCreateReplica, ReplayMakesTheSameTreeAndCataloguesUnderTheSameEntry) {
    tbs_dbid_t directory = 0;
    ASSERT_EQ(make(0, nullptr, kWkDirectoryType, &directory), TBS_ST_OK);
    // Making the directory also makes its main branch and version 0, yet only one entry is
    // appended.
    EXPECT_EQ(control().calls(DB_PROGRAM, kAppendEntry), 1u) << "one entry for the whole creation";
    tbs_dbid_t dir_main = 0;
    tbs_dbid_t dir_version = 0;
    ASSERT_NO_FATAL_FAILURE(tree(vobh_, directory, &dir_main, &dir_version));
    tbs_dbid_t element = 0;
    ASSERT_EQ(make(dir_version, "hello.c", kWkTextFileType, &element), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    // Entry 0 is the directory's and entry 1 the file's; they must be replayed in that order,
    // because the file is catalogued in the directory's version 0.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto &entry : entries) EXPECT_EQ(entry.op, VOB_OPLOG_OP_MKELEM);

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const tbs_dbid_t original = i == 0 ? directory : element;
        tbs_dbid_t copy = 0;
        ASSERT_EQ(replay(entries[i], &copy), TBS_ST_OK) << i;
        EXPECT_TRUE(same_oid(copy, original));
        tbs_dbid_t main = 0;
        tbs_dbid_t zero = 0;
        tbs_dbid_t copy_main = 0;
        tbs_dbid_t copy_zero = 0;
        ASSERT_NO_FATAL_FAILURE(tree(vobh_, original, &main, &zero));
        ASSERT_NO_FATAL_FAILURE(tree(second_, copy, &copy_main, &copy_zero));
        EXPECT_TRUE(same_oid(copy_main, main));
        EXPECT_TRUE(same_oid(copy_zero, zero));
        // After each replay, the id the second replica records for the original equals that
        // entry's id, e.g. entry 0's id after the first pass.
        EXPECT_EQ(oplogtest::recorded_id(host_, replica(1), local_, origin_), entries[i].oplog_id);
    }
    tbs_dbid_t copy_dir_version = 0;
    const tbs_oid_t dir_version_oid = oid_at(vobh_, dir_version);
    // The copy of the directory version is found through the original's oid, which the replay gave
    // it.
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &dir_version_oid, &copy_dir_version), TBS_ST_OK);
    const tbs_dbid_t catalogued = entry_at(second_, copy_dir_version, "hello.c");
    ASSERT_NE(catalogued, 0u);
    EXPECT_TRUE(same_oid(catalogued, element));

    // The same entry again is already applied and makes nothing.
    tbs_dbid_t again = 1;
    EXPECT_EQ(replay(entries[1], &again), TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(again, 0u);
}

// The entry carries version 0's status: the copy's version 0 has the element's kind, and so
// has version 0 of a branch sprouted from it at the second replica.
TEST_F(ElemCreateReplica, AReplayedVersionZeroSproutsABranchOfTheElementsKind) {
    // Prepares a main branch on the second replica's root and a branch type named feature there,
    // so a branch can be sprouted from the copy's version 0.
    ASSERT_NO_FATAL_FAILURE(give_root_a_main_branch(second_));
    const tbs_dbid_t feature = branch_type_here(second_, "feature");
    const struct {
        const char *what;
        int eltype;
        tbs_ftype_t kind;
    } cases[] = {
        {"file", kWkTextFileType, TBS_FTYPE_FILE},
        {"directory", kWkDirectoryType, TBS_FTYPE_DIR},
    };
    // Each case makes and drains its own element, so sent() holds exactly that element's one
    // entry.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tbs_dbid_t element = 0;
        ASSERT_EQ(make(0, nullptr, c.eltype, &element), TBS_ST_OK);
        std::vector<oplogtest::ReceivedEntry> entries = sent();
        ASSERT_EQ(entries.size(), 1u);
        tbs_dbid_t copy = 0;
        ASSERT_EQ(replay(entries[0], &copy), TBS_ST_OK);
        tbs_dbid_t copy_main = 0;
        tbs_dbid_t copy_zero = 0;
        ASSERT_NO_FATAL_FAILURE(tree(second_, copy, &copy_main, &copy_zero));
        tbs_fstat_db_t fstat{};
        ASSERT_EQ(map_obj_get_fstat_db(second_, copy_zero, &fstat), TBS_ST_OK);
        EXPECT_EQ(fstat.type, c.kind) << "the copy's version 0";
        // Collects error output, which is shown if the branch creation fails.
        hvtest::Messages messages;
        tbs_dbid_t branch = 0;
        // The branch is sprouted at second_ itself, outside replay mode, from the replayed version
        // 0.
        ASSERT_EQ(elem_create_branch(second_, copy, copy_zero, feature, &event_, nullptr, 1, 0, nullptr, 0, 0,
                                     &branch),
                  TBS_ST_OK)
            << messages.err;
        tbs_dbid_t zero = 0;
        ASSERT_EQ(branch_get_ver(second_, branch, 0, &zero), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_fstat_db(second_, zero, &fstat), TBS_ST_OK);
        EXPECT_EQ(fstat.type, c.kind);
        EXPECT_EQ(fstat.size, 0u);
    }
}

TEST_F(ElemCreateReplica, ReplayedElementDeletionRemovesTheCopyAndItsName) {
    tbs_dbid_t dir_version = 0;
    tbs_dbid_t element = 0;
    ASSERT_NO_FATAL_FAILURE(directory_with("gone.c", &dir_version, &element));
    std::vector<oplogtest::ReceivedEntry> made = sent();
    ASSERT_EQ(made.size(), 2u);
    tbs_dbid_t copy = 0;
    // Replays the directory entry and then the file entry; copy ends up holding the file element's
    // copy, the last one written.
    for (auto &entry : made) ASSERT_EQ(replay(entry, &copy), TBS_ST_OK);
    tbs_dbid_t copy_main = 0;
    tbs_dbid_t copy_zero = 0;
    ASSERT_NO_FATAL_FAILURE(tree(second_, copy, &copy_main, &copy_zero));
    tbs_dbid_t copy_dir_version = 0;
    const tbs_oid_t dir_version_oid = oid_at(vobh_, dir_version);
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &dir_version_oid, &copy_dir_version), TBS_ST_OK);
    ASSERT_EQ(entry_at(second_, copy_dir_version, "gone.c"), copy);

    // Deleting at the original appends one rmelem entry, which is then replayed at second_ through
    // a request built from that entry.
    ASSERT_EQ(elem_delete(vobh_, element, nullptr, &event_, 1), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> removed = sent();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].op, VOB_OPLOG_OP_RMELEM);
    elem_delete_ebv_req_t request{};
    request.vobh = second_;
    request.log = 1;
    request.entry = removed[0].entry();
    // Replay mode is set around both calls and turned off before any ASSERT, so a failing check
    // cannot leave it on.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    const tbs_status_t first = elem_delete_ebv(&request);
    // The same request a second time is reported as already applied instead of deleting again.
    const tbs_status_t again = elem_delete_ebv(&request);
    map_set_replay(second_, 0, nullptr);
    ASSERT_EQ(first, TBS_ST_OK);
    EXPECT_EQ(again, TBS_ST_OPLOG_APPLIED);
    EXPECT_EQ(oplogtest::recorded_id(host_, replica(1), local_, origin_), removed[0].oplog_id);
    // The copied element, its main branch and its version 0 are all gone from the second replica's
    // database.
    for (const tbs_dbid_t object : {copy, copy_main, copy_zero}) {
        EXPECT_FALSE(vobtest::stored_in_db(second_, object)) << object;
    }
    // The directory version stays, and only its name for the deleted element is removed.
    EXPECT_TRUE(vobtest::stored_in_db(second_, copy_dir_version));
    EXPECT_EQ(entry_at(second_, copy_dir_version, "gone.c"), 0u);
}

TEST_F(ElemCreateReplica, RelocationEntryRunsNoManager) {
    tbs_dbid_t element = 0;
    ASSERT_EQ(make(0, nullptr, kWkTextFileType, &element), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> entries = sent();
    ASSERT_EQ(entries.size(), 1u);
    // An oplog id of 0 makes the replayed entry a relocation entry.
    entries[0].oplog_id = 0;
    // Counts the manager runs so far, so the check after the replay sees only runs it caused.
    const auto runs = manager_runs().size();
    tbs_dbid_t copy = 0;
    ASSERT_EQ(replay(entries[0], &copy), TBS_ST_OK);
    EXPECT_EQ(manager_runs().size(), runs);
    tbs_dbid_t main = 0;
    tbs_dbid_t zero = 0;
    ASSERT_NO_FATAL_FAILURE(tree(second_, copy, &main, &zero));
    char container[POOL_PNAME_SIZE] = "";
    // Version 0 of the copy is given the placeholder container name below rather than a container
    // of its own.
    ASSERT_EQ(ver_get_container_pname(second_, zero, 1, sizeof container, container), TBS_ST_OK);
    EXPECT_STREQ(container, "..bogus-temporary-relocate-container..");
}

// Fixture for a replicated VOB at feature level 7, one below the 8 that the mkelem entry's layout
// requires.
class ElemCreateLevel7 : public vobtest::VerDataTest {
protected:
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options = VerDataTest::vob_options();
        options.replicated = true;
        options.feature_level = 7;
        return options;
    }
};

TEST_F(ElemCreateLevel7, CurrentLayoutIsRefusedBeforeAnythingIsMade) {
    // Builds an mkelem body by hand: a fresh element oid from a generated uuid, the text file
    // type's oid and an empty name.
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_MKELEM;
    vob_oplog_mkelem_t &mkelem = body.body.mkelem;
    tbs_uuid_t uuid{};
    tbs_uuid_gen(&uuid);
    tbs_uuid_to_oid(&uuid, &mkelem.elem_oid);
    mkelem.eltype_oid = oid(wk(kWkTextFileType));
    mkelem.name_p = const_cast<char *>("");
    char *bytes = nullptr;
    u_int length = 0;
    XDR *stream = nullptr;
    ASSERT_EQ(oplog_encode_data(&body, &bytes, &length, &stream), TBS_ST_OK);
    oplogtest::ReceivedEntry entry;
    entry.op = VOB_OPLOG_OP_MKELEM;
    entry.replica_oid = replica(0).replica_oid;
    entry.oplog_id = 1;
    // Copies the encoded bytes into the entry before the encoder's stream is freed.
    entry.body.assign(bytes, length);
    oplog_encode_free(&stream);

    hvtest::Messages messages;
    // Starts at 1, so the test sees the refused call reset it to 0.
    tbs_dbid_t element = 1;
    EXPECT_EQ(elem_create_cat_loggable(vobh_, 0, nullptr, 0, 0, 0, 0, 0, nullptr, 0, entry.entry(), 1, &element),
              TBS_ST_FEATURE_LEVEL_LOW);
    EXPECT_EQ(element, 0u);
    EXPECT_NE(messages.err.find("Operation \"V5 mkelem\" not valid while VOB feature level is less than 8."),
              std::string::npos)
        << messages.err;
    tbs_dbid_t made = 0;
    // The element's oid is unknown afterwards, showing the refusal came before any object was
    // made.
    EXPECT_EQ(map_obj_oid_to_dbid(vobh_, &mkelem.elem_oid, &made), TBS_ST_NOT_FOUND);
    EXPECT_TRUE(manager_runs().empty());
}

// Names added to and removed from a directory version at the original replica, by an element
// creation and by themselves: their "mkelem", "lnname" and "rmname" entries carry the
// directory version's new time, micro-seconds and all, which the replay gives the copy.
TEST_F(ElemCreateReplica, ReplayedNamesGiveTheDirectoryTheOriginalsTime) {
    // Makes a directory with first.c and replays both entries, so each replica has the directory
    // version and the name.
    tbs_dbid_t dir_version = 0;
    tbs_dbid_t element = 0;
    ASSERT_NO_FATAL_FAILURE(directory_with("first.c", &dir_version, &element));
    for (auto &entry : sent()) {
        tbs_dbid_t copy = 0;
        ASSERT_EQ(replay(entry, &copy), TBS_ST_OK);
    }
    tbs_dbid_t copy_dir_version = 0;
    const tbs_oid_t dir_version_oid = oid_at(vobh_, dir_version);
    ASSERT_EQ(map_obj_oid_to_dbid(second_, &dir_version_oid, &copy_dir_version), TBS_ST_OK);
    // Both copies of the directory version keep a status of their own from here.
    tbs_fstat_db_t status{};
    // Both copies get the same status with a time of one second, so any later time on the copy can
    // only come from a replayed entry.
    status.type = 2;
    status.mode = 0755;
    status.mtime = {1, 0};
    write_at(vobh_, [&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, dir_version, &status); });
    write_at(second_, [&](db_db_h_t dbh) { return db_obj_set_fstat_db(dbh, copy_dir_version, &status); });
    // The fstat caches are flushed at both replicas, so they cannot serve the status from before
    // it was overwritten.
    for (vob_vob_h_t vobh : {vobh_, second_}) ASSERT_EQ(map_fstat_cache_action(vobh, MAP_CACHE_FLUSH), TBS_ST_OK);
    // Reads the copy's stored time and compares seconds and microseconds separately.
    const auto copy_has = [&](const timeval &expected) {
        const timeval copy = mtime_at(second_, copy_dir_version);
        EXPECT_EQ(copy.tv_sec, expected.tv_sec);
        EXPECT_EQ(copy.tv_usec, expected.tv_usec);
    };

    // The event time is set to a value the checks below can tell apart from the directory
    // version's stored times.
    event_.time = {6000, 777};
    tbs_dbid_t other = 0;
    ASSERT_EQ(make(dir_version, "other.c", kWkTextFileType, &other), TBS_ST_OK);
    std::vector<oplogtest::ReceivedEntry> made = sent();
    ASSERT_EQ(made.size(), 1u);
    tbs_dbid_t copy_other = 0;
    ASSERT_EQ(replay(made[0], &copy_other), TBS_ST_OK);
    EXPECT_EQ(entry_at(second_, copy_dir_version, "other.c"), copy_other);
    // The directory takes the server's time of the cataloguing; the copy the same.
    const timeval created = mtime_at(vobh_, dir_version);
    copy_has(created);

    event_.time = {7000, 888};
    // Catalogues the element a second time, as second.c, so removing first.c afterwards leaves it
    // with a name and returns it in removed.
    ASSERT_EQ(nsdir_catalog_obj(vobh_, dir_version, "second.c", element, 0, 1, 1, &event_, nullptr, 1, 0), TBS_ST_OK);
    const timeval added = mtime_at(vobh_, dir_version);
    tbs_dbid_t removed = 0;
    ASSERT_EQ(nsdir_uncatalog_obj(vobh_, dir_version, "first.c", 1, 0, 0, 1, 1, &event_, nullptr, 1, 0, &removed,
                                  nullptr),
              TBS_ST_OK);
    EXPECT_EQ(removed, element);
    std::vector<oplogtest::ReceivedEntry> names = sent();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].op, VOB_OPLOG_OP_LNNAME);
    EXPECT_EQ(names[1].op, VOB_OPLOG_OP_RMNAME);
    // Each time is read right after its own step, so added and removal are the times the original
    // stored for that step.
    const timeval removal = mtime_at(vobh_, dir_version);

    // The name added: the time the original took for it.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    // The lnname entry is replayed through the generic replay call, which applies it by its
    // operation.
    EXPECT_EQ(vob_oplog_replay_entry(second_, const_cast<vob_oplog_entry_t *>(names[0].entry()), nullptr, nullptr),
              TBS_ST_OK);
    map_set_replay(second_, 0, nullptr);
    EXPECT_NE(entry_at(second_, copy_dir_version, "second.c"), 0u);
    copy_has(added);

    // The name removed: the time the original took for it, whatever the replayed event says.
    names[1].event_time = 1;
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    tbs_dbid_t copy_removed = 0;
    // The removal is replayed by calling the uncatalog operation with only the entry, every other
    // argument left empty.
    EXPECT_EQ(nsdir_uncatalog_obj(second_, 0, nullptr, 0, 0, 0, 0, 0, nullptr, names[1].entry(), 1, 0, &copy_removed,
                                  nullptr),
              TBS_ST_OK);
    map_set_replay(second_, 0, nullptr);
    EXPECT_TRUE(same_oid(copy_removed, element));
    EXPECT_EQ(entry_at(second_, copy_dir_version, "first.c"), 0u);
    copy_has(removal);
    // Shows that removal differs from the 1 second planted in the event, so matching it proves the
    // time came from the original.
    EXPECT_NE(removal.tv_sec, 1);
    // After the last replay, the id recorded at the second replica is that of the rmname entry.
    EXPECT_EQ(oplogtest::recorded_id(host_, replica(1), local_, origin_), names[1].oplog_id);
}

}  // namespace
