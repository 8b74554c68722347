// Deletion of a VOB: the refusals that leave it whole, and the removal of every part of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "dbstandin/db_program.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/sysutl.h"
#include "vob_standin_test.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/map_pool.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/vob_ob_w.h"
#include "xdrlib/rgy.h"

namespace {

namespace fs = std::filesystem;

// Well-known index that admin_vob_hlinks passes to hlink_count_wk_hlinks to count the AdminVOB
// hyperlinks on the test VOB's object.
constexpr int kWkAdminVob = 35;

// Counts as registered only when the lookup by replica uuid returns TBS_ST_OK; any other status,
// such as a missing entry, reads as false. The host buffer only receives the lookup's answer.
bool in_registry(int rgy_class, const tbs_uuid_t &uuid) {
    char host[256] = "";
    return rgy_getstring_by_uuid(rgy_class, nullptr, RGY_ITEM_REPLICA_UUID, &uuid, RGY_ITEM_HOST, sizeof host, host) ==
           TBS_ST_OK;
}

// A failed stat records a non-fatal failure naming the path and returns the zero-filled struct, so
// later field comparisons see zeros and fail rather than read garbage.
struct stat stat_of(const std::string &path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

// The test VOB and its administrative VOB "other", tied by cross-VOB hyperlinks, each open
// in a slot of its own that the deletion empties. A VOB server told to exit stays
// registered, as one that the broker would start again on demand.
class ObDelete : public vobtest::VobStandinTest {
protected:
    // The second VOB, opened as /vobs/other, is the administrative VOB of the hyperlinks and the
    // replica(1) that the second test deletes.
    vobtest::VobOptions vob_options() const override {
        vobtest::VobOptions options;
        options.local = true;
        options.other_vob = true;
        options.pool_records = true;  // the pools' kinds, for their identity files
        return options;
    }
    std::map<std::string, std::string> switches() const override { return {{"vobsvr.exit_leaves", "0"}}; }

    // The fake clock goes in before the base setup, so the whole setup runs on it. Resetting the
    // call counts after both opens keeps the opens out of db_calls, so each test counts only the
    // calls it causes itself.
    void SetUp() override {
        ks_clock_use_fake(1'800'000'000);
        vobtest::VobStandinTest::SetUp();
        test_ = open("/vobs/test");
        other_ = open("/vobs/other");
        control().reset_calls();
    }
    // Rename refusal is switched off before the base teardown, so a case that left it on cannot
    // hinder that teardown. The real clock comes back last, the reverse of SetUp.
    void TearDown() override {
        fileutl_test_refuse_renames(0);
        vobtest::VobStandinTest::TearDown();
        ks_clock_use_real();
    }

    // The handle lives in a slot that keep() gives the fixture, so the returned pointer outlives
    // this call; deletion empties that slot, which the tests see as *test_ == nullptr.
    vob_vob_h_t *open(const char *tag) {
        vob_vob_h_t &slot = keep();
        EXPECT_EQ(map_vobtag_to_vobh(tag, 0, &slot), TBS_ST_OK) << tag;
        return &slot;
    }
    // Starts at -1, so a count call that fails and never sets it cannot pass for an expected 0 or
    // 1.
    int admin_vob_hlinks() {
        tbs_dbid_t vob_object = 0;
        EXPECT_EQ(map_get_wk_obj(*test_, MAP_WKOBJ_VOB, &vob_object), TBS_ST_OK);
        int count = -1;
        EXPECT_EQ(hlink_count_wk_hlinks(kWkAdminVob, 1, &count, *test_, vob_object), TBS_ST_OK);
        return count;
    }
    // Counts calls since the last reset_calls, made in SetUp or per case in the second test.
    std::uint32_t db_calls(u_int procedure) { return control().calls(DB_PROGRAM, procedure); }
    // Writes the identity of the VOB's pool of that name into pool_dir's pool_id.
    void true_identity(vob_vob_h_t vobh, const char *name, const std::string &pool_dir) {
        // ASSERT failures here end only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop the test.
        tbs_dbid_t pool = 0;
        ASSERT_EQ(pool_lookup(vobh, name, 0, &pool), TBS_ST_OK);
        ASSERT_EQ(map_set_pool_stg_id_info(vobh, pool, (pool_dir + "/pool_id").c_str()), TBS_ST_OK);
    }
    // The source pool is named "sdft"; its directory is stg + "/s/sdft" in the tests below.
    void true_source_identity(vob_vob_h_t vobh, const std::string &pool_dir) { true_identity(vobh, "sdft", pool_dir); }

    // Both point at keep() slots filled in SetUp, test_ for replica(0) and other_ for replica(1).
    vob_vob_h_t *test_ = nullptr;
    vob_vob_h_t *other_ = nullptr;
};

// Five refused deletions run in turn on the same open VOB, then a vob_ob_delete_user with argument
// 1 succeeds. After it the storage is gone, yet both registry entries remain, unlike the second
// test's calls with 0.
TEST_F(ObDelete, RefusalsLeaveTheVobUntilTheUserDeletesItKeepingTheRegistry) {
    const std::string stg = replica().stg;
    const tbs_uuid_t uuid = replica().uuid;
    const std::string away = stg + ".away";
    // A known mode before the cases lets each case show that a refused deletion left the
    // permissions unchanged.
    ASSERT_EQ(chmod(stg.c_str(), 0750), 0);
    const struct stat before = stat_of(stg);
    // The baseline of one hyperlink: the transaction cases keep it, and the rename cases expect
    // none left.
    ASSERT_EQ(admin_vob_hlinks(), 1);
    const auto not_deleted = "Versioned object base \"" + stg + "\" not deleted.";
    // Only the start of the message; find matches it whatever follows "prior to".
    const auto not_renamed = "Unable to rename versioned object base storage directory \"" + stg + "\" prior to";
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::function<void()> after;
        std::vector<std::string> messages;
        int hlinks;  // AdminVOB hyperlinks left
    };
    const std::vector<Case> cases = {
        {"storage not accessible", [&] { fs::rename(stg, away); }, [&] { fs::rename(away, stg); },
         {"Unable to access \"" + stg + "\"", not_deleted}, 1},
        {"a transaction open",
         [&] { ASSERT_EQ(map_db_start_user_trans(*test_, DB_AREA_MAIN, DB_INTENT_READ), TBS_ST_OK); },
         [&] { map_db_abort_user_trans(*test_); },
         {"Cannot delete versioned object base while transaction in progress: \"" + stg + "\"", not_deleted}, 1},
        // One in which the hyperlinks could be deleted.
        {"a write transaction open",
         [&] { ASSERT_EQ(map_db_start_user_trans(*test_, DB_AREA_MAIN, DB_INTENT_WRITE), TBS_ST_OK); },
         [&] { map_db_abort_user_trans(*test_); },
         {"Cannot delete versioned object base while transaction in progress: \"" + stg + "\"", not_deleted}, 1},
        {"storage in use once the hyperlinks went", [] { fileutl_test_refuse_renames(1); }, [] {},
         {not_renamed, "Versioned object base \"" + stg + "\" may have been partially deleted."}, 0},
        {"storage still in use", [] { fileutl_test_refuse_renames(1); }, [] {}, {not_renamed, not_deleted}, 0},
    };
    // Order matters: the fifth case runs after the fourth has already taken the hyperlinks, so
    // both expect 0. The fourth expects "may have been partially deleted", the fifth "not
    // deleted".
    for (const Case &test : cases) {
        // A fatal failure in prepare, such as a transaction that would not start, stops here,
        // before any deletion of an unprepared VOB.
        ASSERT_NO_FATAL_FAILURE(test.prepare()) << test.name;
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_delete(test_, 0), TBS_ST_FAILED) << test.name;
        // Undoing runs before the checks, so the stat and exists calls below see the storage back
        // in place and no transaction left open.
        test.after();
        for (const std::string &message : test.messages) {
            EXPECT_NE(messages.err.find(message), std::string::npos) << test.name << ": " << messages.err;
        }
        // A refused deletion keeps the VOB open: its slot must still hold a handle.
        ASSERT_NE(*test_, nullptr) << test.name;
        EXPECT_EQ(admin_vob_hlinks(), test.hlinks) << test.name;
        const struct stat now = stat_of(stg);
        EXPECT_EQ(now.st_mode, before.st_mode) << test.name;
        EXPECT_EQ(now.st_uid, before.st_uid) << test.name;
        EXPECT_EQ(now.st_gid, before.st_gid) << test.name;
        EXPECT_TRUE(fs::exists(stg + "/db")) << test.name;
        EXPECT_TRUE(fs::exists(stg + "/s/sdft")) << test.name;
        // Counts add up over all cases since SetUp's reset; neither the plain deletion (2) nor the
        // logged one (476) may have run in any case.
        EXPECT_EQ(db_calls(2) + db_calls(476), 0u) << test.name;
        EXPECT_TRUE(in_registry(RGY_CLASS_VOB_OBJECT, uuid) && in_registry(RGY_CLASS_VOB_TAG, uuid)) << test.name;
    }

    // The caller's login name goes with the deletion of the database.
    {
        hvtest::Messages messages;
        ASSERT_EQ(vob_ob_delete_user(test_, 1), TBS_ST_OK) << messages.err;
    }
    EXPECT_EQ(*test_, nullptr);
    EXPECT_FALSE(fs::exists(stg));
    // With no login name, the plain procedure 2 runs instead of 476, and the journal holds no
    // login to compare.
    const char *login = sysutl_myloginname();
    EXPECT_EQ(db_calls(476), login != nullptr ? 1u : 0u);
    EXPECT_EQ(db_calls(2), login != nullptr ? 0u : 1u);
    if (login != nullptr) {
        EXPECT_EQ(dbstandin::journal("delete_login"), login);
    }
    EXPECT_TRUE(in_registry(RGY_CLASS_VOB_OBJECT, uuid));
    EXPECT_TRUE(in_registry(RGY_CLASS_VOB_TAG, uuid));
}

// Deletes the test VOB with vob_ob_delete and the other VOB with vob_ob_delete_user while 476 is
// withheld. Each time, storage, both registry entries and the cached VOB info must go.
TEST_F(ObDelete, EveryPartGoesAlsoALinkedPoolsTreeAndOnAnOldServer) {
    // The test VOB's source pool lies elsewhere, reached through a symbolic link.
    const std::string pool = replica().stg + "/s/sdft";
    const std::string target = standins().home() + "/pools/sdft";
    // The identity is written before the move, so pool_id travels to target and matches behind the
    // link; the target is then removed along with the VOB.
    ASSERT_NO_FATAL_FAILURE(true_source_identity(*test_, pool));
    fs::create_directories(fs::path(target).parent_path());
    fs::rename(pool, target);
    fs::create_directory_symlink(target, pool);
    struct Case {
        const char *name;
        vob_vob_h_t *vobh;
        const vobtest::TestReplica &replica;
        std::function<tbs_status_t(vob_vob_h_t *)> remove;
        std::uint32_t logged;  // calls of the logged deletion of the database
        std::uint32_t plain;   // and of the plain one
    };
    const bool login = sysutl_myloginname() != nullptr;
    const std::vector<Case> cases = {
        {"without a login name", test_, replica(0), [](vob_vob_h_t *vobh) { return vob_ob_delete(vobh, 0); }, 0, 1},
        {"a server without the logged deletion", other_, replica(1),
         [&](vob_vob_h_t *vobh) {
             // With 476 withheld, a caller that has a login tries it once and falls back to
             // procedure 2, giving counts 1 and 1; with no login, only procedure 2 runs.
             control().inject(standin::Fault::withhold(DB_PROGRAM, 476));
             return vob_ob_delete_user(vobh, 0);
         },
         login ? 1u : 0u, 1},
    };
    for (const Case &test : cases) {
        // A reset per case keeps the first deletion's calls out of the second case's counts.
        control().reset_calls();
        hvtest::Messages messages;
        EXPECT_EQ(test.remove(test.vobh), TBS_ST_OK) << test.name << ": " << messages.err;
        EXPECT_EQ(*test.vobh, nullptr) << test.name;
        EXPECT_FALSE(fs::exists(test.replica.stg)) << test.name;
        EXPECT_EQ(db_calls(476), test.logged) << test.name;
        EXPECT_EQ(db_calls(2), test.plain) << test.name;
        EXPECT_FALSE(in_registry(RGY_CLASS_VOB_OBJECT, test.replica.uuid)) << test.name;
        EXPECT_FALSE(in_registry(RGY_CLASS_VOB_TAG, test.replica.uuid)) << test.name;
        // Beyond disk and registry, the in-memory VOB info for the replica must also be dropped.
        EXPECT_EQ(map_find_vobinfo_by_replica(&test.replica.uuid), nullptr) << test.name;
    }
    // Checked after both cases: the linked target went with the test VOB's own source pool.
    EXPECT_FALSE(fs::exists(target));
}

// A pool link whose target is not this pool's directory: the VOB goes with the link alone,
// and the target stays whole with a warning naming it.
struct LinkedTree {
    const char *name;
    vob_vob_h_t *vobh;
    const vobtest::TestReplica &replica;
    std::string target;
    std::string kept;  // a file of the target that must remain
    // Substrings, each of which must appear in the error output.
    std::vector<std::string> warnings;
};

// Swaps the source pool directory for a symbolic link to test.target. The deletion must then
// succeed, with the storage gone, test.kept present and every warning reported.
void expect_only_the_link_goes(const LinkedTree &test) {
    const std::string link = test.replica.stg + "/s/sdft";
    // The real directory must go first: create_directory_symlink fails on a path that already
    // exists.
    fs::remove_all(link);
    fs::create_directory_symlink(test.target, link);
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_delete(test.vobh, 0), TBS_ST_OK) << test.name << ": " << messages.err;
    EXPECT_EQ(*test.vobh, nullptr) << test.name;
    EXPECT_FALSE(fs::exists(test.replica.stg)) << test.name;
    EXPECT_TRUE(fs::exists(test.kept)) << test.name;
    for (const std::string &warning : test.warnings) {
        EXPECT_NE(messages.err.find(warning), std::string::npos) << test.name << ": " << messages.err;
    }
}

// The first case deletes the other VOB through a link to the test VOB's pool, whose pool_id names
// that pool and so mismatches. The second deletes the test VOB through a link to a folder that has
// no pool_id.
TEST_F(ObDelete, ALinkedTreeThatIsNotThePoolsStays) {
    const std::string test_pool = replica(0).stg + "/s/sdft";
    ASSERT_NO_FATAL_FAILURE(true_source_identity(*test_, test_pool));
    const std::string unrelated = standins().home() + "/unrelated";
    fs::create_directories(unrelated);
    std::ofstream(unrelated + "/keep.txt") << "not a pool\n";
    const std::vector<LinkedTree> cases = {
        // The other VOB's source pool linked to the test VOB's own source pool directory.
        {"another VOB's pool", other_, replica(1), test_pool, test_pool + "/pool_id",
         {"Pool identity is incorrect in \"" + test_pool + "/pool_id\"",
          "Unable to delete versioned object base pool directory \"" + test_pool + "\""}},
        {"an unrelated folder", test_, replica(0), unrelated, unrelated + "/keep.txt",
         {"Unable to delete versioned object base pool directory \"" + unrelated + "\""}},
    };
    for (const LinkedTree &test : cases) expect_only_the_link_goes(test);
}

// A sibling replica's pool directory holds the same pool oid under its own replica uuid.
TEST_F(ObDelete, ALinkedPoolOfAnotherReplicaStays) {
    const std::string sibling = standins().home() + "/sibling";
    fs::create_directories(sibling);
    // Writes the test VOB's own source pool identity, which is then edited to another replica
    // uuid.
    ASSERT_NO_FATAL_FAILURE(true_source_identity(*test_, sibling));
    std::string identity;
    {
        std::ifstream in(sibling + "/pool_id");
        std::getline(in, identity);
    }
    // The uuid value is taken to run from just after "replica_uuid=" up to the next space.
    const std::size_t uuid_at = identity.find("replica_uuid=") + std::strlen("replica_uuid=");
    identity.replace(uuid_at, identity.find(' ', uuid_at) - uuid_at, "00000000-0000-0000-0000-000000000001");
    fs::remove(sibling + "/pool_id");
    std::ofstream(sibling + "/pool_id") << identity << "\n";
    expect_only_the_link_goes({"another replica's pool", test_, replica(0), sibling, sibling + "/pool_id",
                               {"Pool identity is incorrect in \"" + sibling + "/pool_id\"",
                                "Unable to delete versioned object base pool directory \"" + sibling + "\""}});
}

// An administrator moved a whole pool kind to another disk and left a link in its place; the
// folder there holds more than this VOB's pools.
struct LinkedKind {
    const char *leaf;
    const char *pool;  // the VOB's default pool of the kind
};

void PrintTo(const LinkedKind &kind, std::ostream *out) { *out << kind.leaf; }

class ObDeleteLinkedKind : public ObDelete, public ::testing::WithParamInterface<LinkedKind> {};

// The whole kind directory moves into shared and is linked back, with unrelated content added.
// Deletion must remove the link, the storage and this VOB's default pool inside shared. The
// unrelated folder and the loose file must stay, and a warning must name the folder.
TEST_P(ObDeleteLinkedKind, OnlyThisVobsPoolsLeaveTheLinkedFolder) {
    const LinkedKind kind = GetParam();
    const std::string link = replica(0).stg + "/" + kind.leaf;
    const std::string shared = standins().home() + "/shared_" + kind.leaf;
    // Written before the move, so the identity travels with the pool into shared.
    ASSERT_NO_FATAL_FAILURE(true_identity(*test_, kind.pool, link + "/" + kind.pool));
    fs::rename(link, shared);
    fs::create_directory_symlink(shared, link);
    fs::create_directories(shared + "/unrelated");
    std::ofstream(shared + "/unrelated/keep.txt") << "not a pool\n";
    std::ofstream(shared + "/loose.txt") << "not a pool either\n";
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_delete(test_, 0), TBS_ST_OK) << messages.err;
    EXPECT_EQ(*test_, nullptr);
    // symlink_status checks the link itself; exists on the link would follow it and miss a
    // dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(replica(0).stg));
    EXPECT_FALSE(fs::exists(shared + "/" + kind.pool));
    EXPECT_TRUE(fs::exists(shared + "/unrelated/keep.txt"));
    EXPECT_TRUE(fs::exists(shared + "/loose.txt"));
    // The warning names the folder with links resolved, so the expected path is built from the
    // canonical form of shared.
    const std::string kept = fs::canonical(shared).string() + "/unrelated";
    EXPECT_NE(messages.err.find("Unable to delete versioned object base pool directory \"" + kept + "\""),
              std::string::npos)
        << messages.err;
}

// One instance per kind of pool, named by its leaf.
INSTANTIATE_TEST_SUITE_P(Kinds, ObDeleteLinkedKind,
                         ::testing::Values(LinkedKind{"s", "sdft"}, LinkedKind{"d", "ddft"}, LinkedKind{"c", "cdft"}),
                         [](const ::testing::TestParamInfo<LinkedKind> &info) { return std::string(info.param.leaf); });

}  // namespace
