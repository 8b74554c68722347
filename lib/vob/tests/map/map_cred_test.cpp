// Credential-checked reads: the owner rule of the permission and file-status caches, the
// fall-back to the SID credential form, and the reads that never fill a cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "credmaplib/credmap.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_procdef_procs.h"
#include "hvtest/messages.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/credutl.h"
#include "map/map_internal.h"
#include "vob_session_fixture.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"

namespace {

using vobtest::VobSessionTest;

// These procedure numbers are counted with db_calls. They are the SID-form permission read, the
// whole-credential permission read, and the file-status read.
constexpr u_int kGetPermission = 483;
constexpr u_int kGetPermissionWhole = 490;
constexpr u_int kGetFstat = 332;

// Each test starts with the dbids of the VOB object and the root directory and with every cache of
// the handle enabled. The root directory has mode 0755 and is owned by this process's user and
// group. The call counters are cleared, so setup traffic is not counted.
class CredReads : public VobSessionTest {
protected:
    void SetUp() override {
        VobSessionTest::SetUp();
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_ROOT_DIR, &root_), TBS_ST_OK);
        ASSERT_NE(vob_, 0u);
        ASSERT_NE(root_, 0u);
        // The enable covers only this handle (global flag 0), so the process default is left as it
        // was.
        ASSERT_EQ(map_all_cache_action(vobh_, MAP_CACHE_ENABLE, 0), TBS_ST_OK);
        db_db_h_t token = nullptr;
        ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
        tbs_fstat_db_t fstat{};
        fstat.mode = 0755;
        credutl_uid_to_sid(getuid(), &fstat.owner);
        credutl_gid_to_sid(getgid(), &fstat.group);
        // Writing a known file status for the root directory gives the checked and unchecked reads
        // below a record to return.
        ASSERT_EQ(db_obj_set_fstat_db(token, root_, &fstat), DB_OK);
        ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
        // The counters are cleared after the setup transaction, so each test's counts start from
        // zero.
        control().reset_calls();
    }
    void TearDown() override {
        // This undoes any credential-mapping switch a test set, such as the refusal of whole
        // credentials at 298.
        credmap_test_reset();
        VobSessionTest::TearDown();
    }
    // Server reads of a name: the quick forms and the one in a transaction.
    std::uint32_t name_reads() { return db_calls(16) + db_calls(474) + db_calls(50); }
    // Makes someone else the owner of a cache.
    static void give_to_stranger(credutl_whole_credentials_t &owner) {
        // The held credentials are freed before they are overwritten with uid and gid 4242, which
        // gives the cache an owner other than the caller.
        credutl_free_whole_credentials(&owner);
        credutl_uid_to_sid(4242, &owner.user);
        credutl_gid_to_sid(4242, &owner.group);
    }

    tbs_dbid_t vob_ = 0;
    tbs_dbid_t root_ = 0;
};

TEST_F(CredReads, PermissionCacheAnswersOnlyItsOwner) {
    tbs_acl_permission_set_t first = 0;
    ASSERT_EQ(map_obj_get_permission(vobh_, vob_, &first), TBS_ST_OK);
    // The first reader of an empty cache becomes its owner, and that read still goes to the
    // server.
    EXPECT_EQ(db_calls(kGetPermissionWhole), 1u) << "the caller became the owner and the server was asked";
    tbs_acl_permission_set_t again = 0;
    ASSERT_EQ(map_obj_get_permission(vobh_, vob_, &again), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetPermissionWhole), 1u) << "the owner's second read is a hit";
    EXPECT_EQ(again, first);

    // With the owner replaced, each read of root_ by the caller goes to the server, taking the
    // count from 1 to 3. These reads add no entry to the cache.
    give_to_stranger(vobh_->objperm_cache.owner);
    const int count = vobh_->objperm_cache.cache.count;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(map_obj_get_permission(vobh_, root_, &again), TBS_ST_OK);
    }
    EXPECT_EQ(db_calls(kGetPermissionWhole), 3u) << "another identity always asks the server";
    EXPECT_EQ(vobh_->objperm_cache.cache.count, count) << "and never fills the owner's cache";
    credutl_sid_t stranger{};
    credutl_uid_to_sid(4242, &stranger);
    // Those reads leave the stranger as owner, so a non-owner's reads do not take the cache over.
    EXPECT_TRUE(credutl_sid_eq(&vobh_->objperm_cache.owner.user, &stranger));

    // Only a flush resets the owner to NOBODY. After that, the next reader becomes the owner.
    ASSERT_EQ(map_objperm_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&vobh_->objperm_cache.owner.user, &CREDUTL_SID_NOBODY))
        << "a flush frees the cache for a new owner";
}

TEST_F(CredReads, RefusedWholeCredentialsFallBackToTheSidFormForGood) {
    // With this host marked as refusing whole credentials, the first read falls back to the SID
    // form and records whole_creds_supported 0. The second read then uses only the SID form, which
    // adds exactly one call.
    credmap_test_set_no_whole(host_.c_str(), 1);
    tbs_acl_permission_set_t permissions = 0;
    ASSERT_EQ(map_obj_get_permission(vobh_, vob_, &permissions), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetPermission), 1u) << "whole refused, then SID";
    EXPECT_EQ(vobh_->whole_creds_supported, 0);
    ASSERT_EQ(map_obj_get_permission(vobh_, root_, &permissions), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetPermission), 2u) << "only the SID form now";
}

TEST_F(CredReads, BadArgumentsAreInternalErrors) {
    tbs_acl_permission_set_t permissions = 0;
    // A zero dbid or a null output is rejected before any server call, as the zero count at 314
    // shows.
    EXPECT_EQ(map_obj_get_permission(vobh_, 0, &permissions), TBS_ST_FAILED);
    EXPECT_EQ(map_obj_get_permission(vobh_, vob_, nullptr), TBS_ST_FAILED);
    tbs_fstat_db_t fstat{};
    EXPECT_EQ(map_obj_get_fstat_db(vobh_, 0, &fstat), TBS_ST_FAILED);
    EXPECT_EQ(map_obj_get_fstat_db_no_perm(vobh_, root_, nullptr), TBS_ST_FAILED);
    EXPECT_EQ(db_calls(kGetPermissionWhole) + db_calls(kGetFstat), 0u);
}

TEST_F(CredReads, FileStatusCacheIsFilledOnlyByTheCheckedReadOfItsOwner) {
    tbs_fstat_db_t plain{};
    // The unchecked read never caches, so both of these reads reach the server.
    ASSERT_EQ(map_obj_get_fstat_db_no_perm(vobh_, root_, &plain), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_fstat_db_no_perm(vobh_, root_, &plain), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetFstat), 2u) << "the unchecked read never caches";

    tbs_fstat_db_t checked{};
    // The checked read asks the server once and fills the owner's record. From then on, both the
    // checked and the unchecked read are answered from that record.
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, root_, &checked), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetFstat), 3u);
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, root_, &checked), TBS_ST_OK);
    ASSERT_EQ(map_obj_get_fstat_db_no_perm(vobh_, root_, &plain), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetFstat), 3u) << "both reads answer from the owner's record";

    // With a stranger owning the file-status cache, the caller's checked read goes to the server
    // again.
    give_to_stranger(vobh_->fstat_owner);
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, root_, &checked), TBS_ST_OK);
    EXPECT_EQ(db_calls(kGetFstat), 4u) << "another identity asks the server";

    tbs_fstat_db_t missing{};
    // A dbid with no object behind it gives NOT_FOUND.
    EXPECT_EQ(map_obj_get_fstat_db_no_perm(vobh_, 0x7ffffff0u, &missing), TBS_ST_NOT_FOUND);
}

TEST_F(CredReads, AclsAreEnforcedByMetaTypeFeatureAndLevel) {
    int enforced = -1;
    // Enforcement depends on the meta type. Type 12 is never enforced. Type 43 is enforced once
    // the feature level is at least 8. Type 5 also needs an enforcement level of at least 2.
    ASSERT_EQ(acc_check_acls_enforced(vobh_, 12, &enforced), TBS_ST_OK);
    EXPECT_EQ(enforced, 0) << "meta type 12 is never governed";
    int level = 0;
    ASSERT_EQ(map_get_acl_enforcement(vobh_, &level), TBS_ST_OK);
    int feature = 0;
    ASSERT_EQ(map_get_feature_level(vobh_, &feature), TBS_ST_OK);
    ASSERT_EQ(acc_check_acls_enforced(vobh_, 43, &enforced), TBS_ST_OK);
    EXPECT_EQ(enforced, feature >= 8 ? 1 : 0);
    ASSERT_EQ(acc_check_acls_enforced(vobh_, 5, &enforced), TBS_ST_OK);
    EXPECT_EQ(enforced, feature >= 8 && level >= 2 ? 1 : 0);

    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    // Raising the level to 2 takes effect only after the cached enforcement level is flushed at
    // 355.
    ASSERT_EQ(db_vob_set_acl_enforcement(token, 2), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_acl_enforcement_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    ASSERT_EQ(acc_check_acls_enforced(vobh_, 5, &enforced), TBS_ST_OK);
    EXPECT_EQ(enforced, feature >= 8 ? 1 : 0);
    // making_vob overrides both the feature level and the enforcement level.
    vobh_->making_vob = 1;
    ASSERT_EQ(acc_check_acls_enforced(vobh_, 5, &enforced), TBS_ST_OK);
    EXPECT_EQ(enforced, 0) << "never while the VOB is being made";
    vobh_->making_vob = 0;
}

TEST_F(CredReads, ServerRefusesCredentialedReadsWithoutTheMask) {
    credutl_whole_credentials_t caller{};
    ASSERT_EQ(credutl_get_complete_whole_credentials(&caller), TBS_ST_OK);
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token), TBS_ST_OK);
    tbs_fstat_db_t fstat{};
    // These calls go to the server procedures directly. The plain file-status read succeeds, while
    // the whole-credential reads that carry the permission masks are refused.
    EXPECT_EQ(db_obj_get_fstat_db(token, root_, &fstat), DB_OK);
    EXPECT_EQ(db_obj_get_fstat_db_whole_cred(token, root_, 0, &caller, MAP_PERM_FSTAT, &fstat), DB_NO_PERMISSION)
        << "the root directory grants no right to anyone without an ACL";
    char name[64] = "";
    EXPECT_EQ(db_obj_get_name_whole_cred(token, vob_, 0, sizeof name, &caller, MAP_PERM_NAMES, name),
              DB_NO_PERMISSION);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    credutl_free_whole_credentials(&caller);

    int feature = 0;
    ASSERT_EQ(map_get_feature_level(vobh_, &feature), TBS_ST_OK);
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    // With enforcement 3, the checked map read returns NOT_FOUND when the root's meta type is
    // enforced, so a refusal shows up as not-found. The unchecked read still succeeds, and neither
    // read prints an error.
    ASSERT_EQ(db_vob_set_acl_enforcement(token, 3), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_acl_enforcement_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    vob_mtype_t mtype = 0;
    ASSERT_EQ(map_obj_get_mtype(vobh_, root_, &mtype), TBS_ST_OK);
    int enforced = 0;
    ASSERT_EQ(acc_check_acls_enforced(vobh_, static_cast<int>(mtype), &enforced), TBS_ST_OK);
    hvtest::Messages messages;
    EXPECT_EQ(map_obj_get_fstat_db(vobh_, root_, &fstat), enforced ? TBS_ST_NOT_FOUND : TBS_ST_OK);
    EXPECT_EQ(map_obj_get_fstat_db_no_perm(vobh_, root_, &fstat), TBS_ST_OK) << "the unchecked read is plain";
    EXPECT_TRUE(messages.err.empty()) << messages.err;
}

TEST_F(CredReads, NamesAreCachedForTheirOwnerAndResolvedFromTheCache) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    db_dbid_t object = 0;
    // Meta type 16 takes a name. The first name read costs one server read and fills the name
    // cache. After that, a second read and a resolution by name cost nothing.
    ASSERT_EQ(db_obj_create(token, nullptr, 16, "alpha", 0, 0, nullptr, &object), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    control().reset_calls();

    char name[32] = "";
    ASSERT_EQ(map_obj_get_name(vobh_, object, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "alpha");
    const auto reads = [&] { return name_reads(); };
    const auto asked = reads();
    EXPECT_EQ(asked, 1u);
    ASSERT_EQ(map_obj_get_name(vobh_, object, sizeof name, name), TBS_ST_OK);
    tbs_dbid_t found = 0;
    ASSERT_EQ(map_obj_resolve_name(vobh_, 16, "alpha", &found), TBS_ST_OK);
    EXPECT_EQ(found, object);
    EXPECT_EQ(reads(), asked) << "the second read and the resolution are hits";

    char small[3] = "";
    // A 3-byte buffer cannot hold "alpha" with its terminator, so the read gives NAME_TOO_LONG.
    EXPECT_EQ(map_obj_get_name(vobh_, object, sizeof small, small), TBS_ST_NAME_TOO_LONG);
    EXPECT_EQ(map_obj_resolve_name(vobh_, 16, "nothing", &found), TBS_ST_NOT_FOUND);
    // A failed resolution sets the output dbid to 0.
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(map_obj_resolve_name(vobh_, 5, "alpha", &found), TBS_ST_FAILED) << "meta type 5 has no name";

    // With a stranger owning the name cache, the read and the resolution each cost one server
    // read, two in total.
    give_to_stranger(vobh_->name_owner);
    const auto before = reads();
    ASSERT_EQ(map_obj_get_name(vobh_, object, sizeof name, name), TBS_ST_OK);
    ASSERT_EQ(map_obj_resolve_name(vobh_, 16, "alpha", &found), TBS_ST_OK);
    EXPECT_EQ(reads(), before + 2) << "another identity asks the server";
    ASSERT_EQ(map_name_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    EXPECT_TRUE(credutl_sid_eq(&vobh_->name_owner.user, &CREDUTL_SID_NOBODY));
}

TEST_F(CredReads, AnAbortedWriteTransactionLeavesNoNameOrCheckedReadCached) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    db_dbid_t ghost = 0;
    ASSERT_EQ(db_obj_create(token, nullptr, 16, "ghost", 0, 0, nullptr, &ghost), DB_OK);
    char name[32] = "";
    // These reads inside the open write transaction cache a name, a permission and a file status
    // for an object that is not yet committed.
    ASSERT_EQ(map_obj_get_name(vobh_, ghost, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "ghost");
    tbs_acl_permission_set_t permissions = 0;
    ASSERT_EQ(map_obj_get_permission(vobh_, ghost, &permissions), TBS_ST_OK);
    tbs_fstat_db_t fstat{};
    ASSERT_EQ(map_obj_get_fstat_db(vobh_, root_, &fstat), TBS_ST_OK);
    // Each lookup adds 1 when its entry is present, so 2 means both entries are cached and 0 means
    // both were dropped.
    const auto cached = [&] {
        return map_internal::hash_cache_lookup(vobh_, vobh_->objperm_cache.cache, ghost, &permissions,
                                               sizeof permissions) +
               map_internal::hash_cache_lookup(vobh_, vobh_->fstat_cache, root_, &fstat, sizeof fstat);
    };
    EXPECT_EQ(cached(), 2);
    // The abort must drop these entries. Because the server reuses the dbid (checked at 455), a
    // kept entry would answer for a different object.
    ASSERT_EQ(map_db_abort_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(cached(), 0);

    // The server hands the aborted object's dbid to the next object made.
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    db_dbid_t real = 0;
    ASSERT_EQ(db_obj_create(token, nullptr, 16, "real", 0, 0, nullptr, &real), DB_OK);
    ASSERT_EQ(real, ghost);
    const auto before = name_reads();
    // Inside the new transaction the name "real" comes from the server and not from the aborted
    // "ghost" entry.
    ASSERT_EQ(map_obj_get_name(vobh_, real, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "real");
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);

    // A committed transaction keeps what it cached.
    hvtest::Messages messages;
    // After the commit this read adds no server read. The +1 counts only the read at 457.
    ASSERT_EQ(map_obj_get_name(vobh_, real, sizeof name, name), TBS_ST_OK);
    EXPECT_STREQ(name, "real");
    EXPECT_EQ(name_reads(), before + 1);
    EXPECT_TRUE(messages.err.empty()) << messages.err;
}

TEST_F(CredReads, EffectiveAclsAreCachedOnlyForTheQuestionWithoutCredentials) {
    // asked sums the counts of two procedures, so the two forms of the question are counted
    // together.
    const auto asked = [&] { return db_calls(366) + db_calls(498); };
    rolemap_effective_acl_info_t info{};
    ASSERT_EQ(map_get_effective_acl_info(vobh_, root_, nullptr, nullptr, nullptr, &info), TBS_ST_OK);
    EXPECT_EQ(asked(), 1u);
    rolemap_effective_acl_free_info(&info);
    const vob_mtype_t filter = 43;
    // The filter 43 is applied to the cached record, so no new server call is made.
    ASSERT_EQ(map_get_effective_acl_info(vobh_, root_, nullptr, &filter, nullptr, &info), TBS_ST_OK);
    EXPECT_EQ(asked(), 1u) << "a filter is answered from the cached record";
    rolemap_effective_acl_free_info(&info);

    credutl_whole_credentials_t caller{};
    ASSERT_EQ(credutl_get_complete_whole_credentials(&caller), TBS_ST_OK);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(map_get_effective_acl_info(vobh_, root_, &caller, nullptr, nullptr, &info), TBS_ST_OK);
        rolemap_effective_acl_free_info(&info);
    }
    // Calls with credentials are never cached. The two calls take the count from 1 to 3.
    EXPECT_EQ(asked(), 3u) << "a question with credentials always goes to the server";
    credutl_free_whole_credentials(&caller);
}

class CredOlderServer : public CredReads {
protected:
    // The db.older_server switch runs the same fixture against an older server.
    std::map<std::string, std::string> switches() const override { return {{"db.older_server", "1"}}; }
};

TEST_F(CredOlderServer, CredentialedNameReadWithoutQuickProceduresRunsInATransaction) {
    db_db_h_t token = nullptr;
    ASSERT_EQ(map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token), TBS_ST_OK);
    // Raising the feature level to 9 makes meta type 43 enforced. That is asserted at 505, after
    // the cached feature level is flushed.
    ASSERT_EQ(db_ob_raise_feature_level(token, 9), DB_OK);
    db_dbid_t policy = 0;
    ASSERT_EQ(db_obj_create(token, nullptr, 43, "guarded", 0, 0, nullptr, &policy), DB_OK);
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    ASSERT_EQ(map_feature_level_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    int enforced = 0;
    ASSERT_EQ(acc_check_acls_enforced(vobh_, 43, &enforced), TBS_ST_OK);
    ASSERT_EQ(enforced, 1);
    vob_mtype_t mtype = 0;
    ASSERT_EQ(map_obj_get_mtype(vobh_, policy, &mtype), TBS_ST_OK);
    // Resetting obj_info_state to 0 makes the name read probe the quick forms again. The check at
    // 517 shows it set to 1 afterwards.
    vobh_->obj_info_state = 0; // not yet known whether the quick forms exist
    control().reset_calls();

    hvtest::Messages messages;
    char name[32] = "";
    // Both quick forms answer 12, and the read is retried in a transaction in SID form. The result
    // is NOT_FOUND, whole_creds_supported becomes 0, and nothing is printed.
    EXPECT_EQ(map_obj_get_name(vobh_, policy, sizeof name, name), TBS_ST_NOT_FOUND)
        << "the name right is not held; the quick forms' 12 is no failure";
    EXPECT_EQ(db_calls(494) + db_calls(478), 2u) << "both quick credential forms answered 12";
    EXPECT_EQ(db_calls(477), 1u) << "read again in a transaction in SID form";
    EXPECT_EQ(vobh_->obj_info_state, 1);
    EXPECT_EQ(vobh_->whole_creds_supported, 0);
    EXPECT_TRUE(messages.err.empty()) << messages.err;
}

}  // namespace
