// Version-map writes: batched labels, creation under the temporary name, import, deletion of a
// chain, export, and the replay of every entry they log at the second replica.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hvtest/messages.h"
#include "oplog/received_entry.h"
#include "ver/replicated_tree_fixture.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog_w.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/ver_w.h"
#include "vobstorlib/vob_ver.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Read by vermap_batch_size to decide how many versions go into each labelling transaction.
constexpr const char *kBatchVariable = "HELVANE_VERMAP_NUM_VERS_PER_TRANSACTION";
constexpr int kWkLatest = 9;
constexpr int kWkCheckedout = 10;
constexpr int kWkBackstop = 75;
constexpr int kWkIncremental = 76;
// The procedure number whose calls db_calls counts, one per label batch.
constexpr u_int kApplyVers = 340;

// Sets the batch variable (null: unset) while it lives; the old value comes back after.
class BatchVariable {
public:
    // Remembers whether the variable was set, and its value, before changing it, so that the
    // destructor can restore exactly that state.
    explicit BatchVariable(const char *value) {
        const char *old = std::getenv(kBatchVariable);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr) {
            setenv(kBatchVariable, value, 1);
        } else {
            unsetenv(kBatchVariable);
        }
    }
    ~BatchVariable() {
        if (had_) {
            setenv(kBatchVariable, old_.c_str(), 1);
        } else {
            unsetenv(kBatchVariable);
        }
    }
    // Copying is disabled so that only one object restores the variable, and only once.
    BatchVariable(const BatchVariable &) = delete;
    BatchVariable &operator=(const BatchVariable &) = delete;

private:
    bool had_ = false;
    std::string old_;
};

TEST(VermapWriteBatch, TheBatchSizeComesFromTheEnvironmentClamped) {
    const struct {
        const char *value;
        int size;
    } cases[] = {{nullptr, 100}, {"", 100}, {"5", 8}, {"500", 100}, {"50", 50}};
    for (const auto &c : cases) {
        // Scoped to one iteration, so each case's value is restored before the next case sets its
        // own.
        BatchVariable variable(c.value);
        EXPECT_EQ(vermap_batch_size(), c.size) << (c.value != nullptr ? c.value : "unset");
    }
}

class VermapWrite : public vobtest::ReplicatedTree {
protected:
    void SetUp() override {
        ReplicatedTree::SetUp();
        // incremental_ serves as the hyperlink type that predecessors follows from a map to its
        // base.
        ASSERT_EQ(map_get_wk_obj(original_, kWkBackstop, &backstop_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(original_, kWkIncremental, &incremental_), TBS_ST_OK);
        // Makes elements m0, m1 and m2 with two versions each. In each Shared, at[0] is the dbid
        // used with original_ and at[1] the one used with second_.
        for (int i = 0; i < 3; ++i) {
            std::vector<vobtest::Shared> versions;
            const std::string name = "m" + std::to_string(i);
            element(name.c_str(), 2, &versions);
            tops_.push_back(versions[1]);
            firsts_.push_back(versions[0]);
        }
    }
    // Callback for vermap_add_labels: arg is a std::vector<int>, and each batch appends its
    // version count.
    static void count_batch(void *arg, const tbs_dbid_t *, int count) {
        static_cast<std::vector<int> *>(arg)->push_back(count);
    }
    // A predecessor of 0 creates a full map, and only then is 1 passed in the argument after the
    // two zeros. On failure the EXPECT names the map and 0 is returned.
    tbs_dbid_t create_map(const char *name, tbs_dbid_t predecessor, const std::vector<tbs_dbid_t> &versions) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(vob_vermap_create(original_, name, predecessor, nullptr, versions.data(),
                                    static_cast<int>(versions.size()), 0, 0, predecessor == 0 ? 1 : 0, nullptr,
                                    &event_, nullptr, nullptr, &made),
                  TBS_ST_OK)
            << name;
        return made;
    }
    // By default creates a label type with occurs 1 and unshared mastering; tests pass other
    // values to get per-branch or shared types.
    tbs_dbid_t plain_type(const char *name, vob_occurs_t occurs = 1, int master_kind = TYPE_MASTER_UNSHARED) {
        tbs_dbid_t made = 0;
        EXPECT_EQ(lbtype_create(original_, name, occurs, 0, 0, master_kind, &event_, nullptr, &made), TBS_ST_OK);
        return made;
    }
    tbs_dbid_t supertype(vob_vob_h_t vobh, tbs_dbid_t type) {
        tbs_dbid_t found = 0;
        EXPECT_EQ(type_get_supertype(vobh, type, &found), TBS_ST_OK);
        return found;
    }
    // With no handle given, checks the label on the original replica.
    bool labels(tbs_dbid_t version, tbs_dbid_t type, vob_vob_h_t vobh = nullptr) {
        int found = 0;
        EXPECT_EQ(ver_has_label(vobh != nullptr ? vobh : original_, version, type, &found), TBS_ST_OK);
        return found != 0;
    }
    // The to-ends of the map's "IncrementalLbtype" hyperlinks.
    std::vector<tbs_dbid_t> predecessors(tbs_dbid_t map) {
        // Reads at most four hyperlinks in one call, which is enough for these chains. A cursor
        // left open is closed before the found dbids are returned.
        ob_cursor_t *cursor = nullptr;
        vob_vob_h_t vobhs[4] = {};
        tbs_dbid_t found[4] = {};
        int unavailable[4] = {};
        int count = 0;
        EXPECT_EQ(obj_next_hlink_objs(original_, map, incremental_, 1, &cursor, 4, vobhs, found, unavailable, &count),
                  TBS_ST_OK);
        if (cursor != nullptr) ob_cursor_close(original_, &cursor);
        return {found, found + count};
    }
    // Returns 0 when no label type has that name, so tests can check that a name is gone.
    tbs_dbid_t lookup(vob_vob_h_t vobh, const char *name) {
        tbs_dbid_t found = 0;
        return type_lookup(vobh, VOB_MTYPE_LABEL_TYPE, name, 0, &found) == TBS_ST_OK ? found : 0;
    }

    tbs_dbid_t backstop_ = 0;
    tbs_dbid_t incremental_ = 0;
    std::vector<vobtest::Shared> tops_;    // \main\1 of m0, m1, m2
    std::vector<vobtest::Shared> firsts_;  // \main\0 of each
};

TEST_F(VermapWrite, LabelsGoInBatchesOneProcedureCallEach) {
    std::vector<vobtest::Shared> versions;
    // Uses 250 versions with the batch variable unset, so the default size of 100 splits them into
    // 100, 100 and 50. Each batch is expected to make one procedure call and to log one entry of
    // op 162.
    element("big", 250, &versions);
    std::vector<tbs_dbid_t> dbids;
    for (const auto &version : versions) dbids.push_back(version.at[0]);
    const tbs_dbid_t map = plain_type("BIG");
    BatchVariable variable(nullptr);
    // Calls are reset after the element and type are made, so db_calls sees only the labelling.
    control().reset_calls();
    std::vector<int> batches;
    ASSERT_EQ(vermap_add_labels(original_, dbids.data(), 250, map, &batches, count_batch, nullptr, &event_),
              TBS_ST_OK);
    EXPECT_THAT(batches, ElementsAre(100, 100, 50));
    EXPECT_EQ(db_calls(kApplyVers), 3u);
    EXPECT_EQ(logged(162).size(), 3u);
    EXPECT_TRUE(labels(dbids[249], map));

    // Inside a transaction nothing is labelled.
    const tbs_dbid_t other = plain_type("OTHER");
    // With a read transaction already open, labelling is refused. The transaction is aborted
    // afterwards and the label must be absent.
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(original_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(vermap_add_labels(original_, dbids.data(), 1, other, nullptr, nullptr, nullptr, &event_),
              TBS_ST_FAILED);
    map_db_abort_trans(original_, &token);
    EXPECT_FALSE(labels(dbids[0], other));
}

TEST_F(VermapWrite, AMapOfAnotherOccurrenceRuleIsRefused) {
    // A label type with occurs 2 is refused as a map: no label is applied, nothing is logged, and
    // an error is printed.
    const tbs_dbid_t per_branch = plain_type("PB", 2);
    hvtest::Messages messages;
    EXPECT_EQ(vermap_mklabels(original_, per_branch, 1, &tops_[0].at[0], &event_, nullptr), TBS_ST_FAILED);
    EXPECT_FALSE(messages.err.empty());
    EXPECT_FALSE(labels(tops_[0].at[0], per_branch));
    EXPECT_TRUE(logged(162).empty());
}

TEST_F(VermapWrite, AStrandedTemporaryNameIsPassedOverAndTheMapEndsUnderItsName) {
    // A type already holds the name REL_in_progress. Creation is expected to warn about it, pass
    // over it for another temporary name, and finish with the map named REL. The stranded type
    // stays a separate object, and no REL_in_progress.1 is left behind.
    const tbs_dbid_t stranded = plain_type("REL_in_progress");
    hvtest::Messages messages;
    const tbs_dbid_t map = create_map("REL", 0, {tops_[0].at[0], tops_[1].at[0]});
    EXPECT_THAT(messages.err, HasSubstr("Possible stranded temporary lbtype name found: \"REL_in_progress\"."));
    ASSERT_NE(map, 0u);
    EXPECT_NE(map, stranded);
    EXPECT_EQ(lookup(original_, "REL"), map);
    EXPECT_EQ(lookup(original_, "REL_in_progress.1"), 0u);
    EXPECT_EQ(supertype(original_, map), backstop_);
    EXPECT_TRUE(labels(tops_[1].at[0], map));
    // Creating one map logs exactly one op 135 entry.
    EXPECT_EQ(logged(135).size(), 1u);
}

TEST_F(VermapWrite, ImportRefusesWhatCannotBeAMap) {
    tbs_dbid_t latest = 0;
    tbs_dbid_t checkedout = 0;
    ASSERT_EQ(map_get_wk_obj(original_, kWkLatest, &latest), TBS_ST_OK);
    ASSERT_EQ(map_get_wk_obj(original_, kWkCheckedout, &checkedout), TBS_ST_OK);
    const tbs_dbid_t locked = plain_type("LOCKED");
    // Each type below breaks one import rule; MAP is refused only because it already has a
    // supertype.
    ASSERT_EQ(obj_lock(original_, locked, 0, 0, nullptr, 0, &event_, 0, nullptr), TBS_ST_OK);
    const tbs_dbid_t global = plain_type("GLOBAL");
    ASSERT_EQ(obj_set_flag(original_, global, OBJ_FLAG_GLOBAL, 1), TBS_ST_OK);
    const tbs_dbid_t map = create_map("MAP", 0, {tops_[0].at[0]});
    const struct {
        tbs_dbid_t type;
        const char *message;
    } cases[] = {
        {latest, "Cannot import LATEST."},
        {checkedout, "Cannot import CHECKEDOUT."},
        {locked, "Cannot import a locked lbtype."},
        {plain_type("SHARED", 1, TYPE_MASTER_SHARED), "Cannot import a shared lbtype."},
        {plain_type("PER_BRANCH", 2), "Cannot import a per-branch lbtype."},
        {global, "Cannot import a global lbtype."},
        {map, "Cannot import an already imported lbtype."},
    };
    for (const auto &c : cases) {
        hvtest::Messages messages;
        tbs_dbid_t out = 0;
        // Each refusal must fail with its own message and log nothing. Only the later good import
        // logs op 137.
        EXPECT_EQ(vob_vermap_import_lbtype(original_, c.type, 0, &event_, &out), TBS_ST_FAILED) << c.message;
        EXPECT_THAT(messages.err, HasSubstr(c.message));
    }
    EXPECT_TRUE(logged(137).empty());
    const tbs_dbid_t good = plain_type("GOOD");
    tbs_dbid_t out = 0;
    ASSERT_EQ(vob_vermap_import_lbtype(original_, good, 0, &event_, &out), TBS_ST_OK);
    // An import keeps the type's own dbid and gives it the backstop as its supertype.
    EXPECT_EQ(out, good);
    EXPECT_EQ(supertype(original_, good), backstop_);
    EXPECT_EQ(logged(137).size(), 1u);
}

TEST_F(VermapWrite, DeletingTheMiddleOfAChainRelinksItsSuccessor) {
    const tbs_dbid_t full = create_map("FULL", 0, {firsts_[0].at[0], firsts_[1].at[0], firsts_[2].at[0]});
    // The base's own version of m0 is left out; m1 moves on.
    const tbs_dbid_t middle = create_map("MIDDLE", full, {firsts_[0].at[0], tops_[1].at[0]});
    EXPECT_FALSE(labels(firsts_[0].at[0], middle));
    EXPECT_TRUE(labels(tops_[1].at[0], middle));
    EXPECT_EQ(supertype(original_, middle), full);
    // The carried-forward label of m1 stays with the newest map.
    const tbs_dbid_t last = create_map("LAST", middle, {tops_[2].at[0]});
    EXPECT_TRUE(labels(tops_[1].at[0], last));
    EXPECT_TRUE(labels(tops_[2].at[0], last));
    EXPECT_THAT(predecessors(last), ElementsAre(middle));

    {
        hvtest::Messages messages;
        // FULL is MIDDLE's supertype, so deleting it is refused.
        EXPECT_EQ(vob_vermap_delete(original_, full, 0, &event_), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("Cannot delete a version map that is in use as a backstop."));
    }
    // Deleting MIDDLE removes its name and moves LAST's hyperlink to FULL.
    ASSERT_EQ(vob_vermap_delete(original_, middle, 0, &event_), TBS_ST_OK);
    EXPECT_EQ(lookup(original_, "MIDDLE"), 0u);
    EXPECT_THAT(predecessors(last), ElementsAre(full));

    // Exported, the last map keeps its labels as an ordinary label type.
    ASSERT_EQ(vob_vermap_export(original_, last, 0, &event_), TBS_ST_OK);
    EXPECT_EQ(supertype(original_, last), 0u);
    EXPECT_TRUE(labels(tops_[2].at[0], last));
    // Promoting a full map changes nothing.
    EXPECT_EQ(vob_vermap_promote(original_, full, nullptr, &event_, nullptr, nullptr), TBS_ST_OK);
    EXPECT_TRUE(logged(136).empty());
}

TEST_F(VermapWrite, EveryEntryReplaysAtTheSecondReplica) {
    // The predefined types the entries name carry one oid in every replica.
    for (const int index : {kWkBackstop, kWkIncremental}) {
        tbs_dbid_t here = 0;
        tbs_dbid_t there = 0;
        tbs_oid_t oid{};
        ASSERT_EQ(map_get_wk_obj(original_, index, &here), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(second_, index, &there), TBS_ST_OK);
        ASSERT_EQ(map_obj_get_oid(original_, here, &oid), TBS_ST_OK);
        ASSERT_EQ(obj_set_oid(second_, there, &oid), TBS_ST_OK);
    }
    // Entries logged before this test are drained first, so received holds only the entries made
    // below.
    oplogtest::Relay relay(host_, replica(0));
    std::vector<oplogtest::ReceivedEntry> earlier;
    relay.next(&earlier);
    const tbs_dbid_t full = create_map("FULL", 0, {firsts_[0].at[0], firsts_[1].at[0]});
    const tbs_dbid_t increment = create_map("INCR", full, {tops_[0].at[0]});
    // Promotion makes INCR a full map: its supertype becomes the backstop and it also labels what
    // FULL labelled, such as m1's first version.
    ASSERT_EQ(vob_vermap_promote(original_, increment, nullptr, &event_, nullptr, nullptr), TBS_ST_OK);
    EXPECT_EQ(supertype(original_, increment), backstop_);
    EXPECT_TRUE(labels(firsts_[1].at[0], increment));
    const tbs_dbid_t imported = plain_type("IMPORTED");
    tbs_dbid_t out = 0;
    ASSERT_EQ(vob_vermap_import_lbtype(original_, imported, 0, &event_, &out), TBS_ST_OK);
    ASSERT_EQ(vermap_drop_labels(original_, full, &event_), TBS_ST_OK);
    EXPECT_FALSE(labels(firsts_[0].at[0], full));
    // Each of the five ops must have been logged at least once by the steps above.
    for (const vob_oplog_op_t op : {135u, 136u, 137u, 162u, 163u}) EXPECT_FALSE(logged(op).empty()) << op;

    std::vector<oplogtest::ReceivedEntry> received;
    relay.next(&received);
    // Replay mode is set with the sending replica's oid before the entries are applied in the
    // order they were received.
    ASSERT_EQ(map_set_replay(second_, 1, &replica(0).replica_oid), TBS_ST_OK);
    for (oplogtest::ReceivedEntry &entry : received) {
        ASSERT_EQ(oplog_replay_entry(second_, entry.entry(), nullptr, nullptr), TBS_ST_OK) << entry.op;
    }
    const tbs_dbid_t second_full = lookup(second_, "FULL");
    const tbs_dbid_t second_increment = lookup(second_, "INCR");
    const tbs_dbid_t second_imported = lookup(second_, "IMPORTED");
    tbs_dbid_t second_backstop = 0;
    ASSERT_EQ(map_get_wk_obj(second_, kWkBackstop, &second_backstop), TBS_ST_OK);
    ASSERT_NE(second_full, 0u);
    EXPECT_EQ(supertype(second_, second_full), second_backstop);
    EXPECT_EQ(supertype(second_, second_increment), second_backstop);
    EXPECT_EQ(supertype(second_, second_imported), second_backstop);
    // The second replica's version dbids are checked here, since its objects have dbids of their
    // own.
    EXPECT_TRUE(labels(tops_[0].at[1], second_increment, second_));
    EXPECT_TRUE(labels(firsts_[1].at[1], second_increment, second_));
    EXPECT_FALSE(labels(firsts_[0].at[1], second_full, second_));
    // Given again, an entry is already applied.
    EXPECT_EQ(vermap_mklabels(second_, 0, 0, nullptr, nullptr, logged(162).front().entry()), TBS_ST_OPLOG_APPLIED);
}

}  // namespace
