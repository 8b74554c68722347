// The public vob_ob_ calls: the barrier frame, handle lookups, names copied into the caller's
// buffers, properties, user transactions, idle closes, single caches and privileges.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "dbwirelib/db_transaction_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/clock.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_ids.h"
#include "vob_call.h"
#include "vob_session_fixture.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/vob_ob.h"

namespace {

using vobtest::VobSessionTest;

// Procedure numbers counted through db_calls.
constexpr u_int kClose = 4;
constexpr u_int kCommit = 80;
constexpr u_int kAbort = 81;
// Message the end-of-call check writes when it aborts a transaction left open.
constexpr const char *kForcedAbort = "Transaction in progress -- forcing abort: \"/vobs/test\".";

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class VobOb : public VobSessionTest {
protected:
    // An inner operation that starts a write transaction and returns without ending it.
    tbs_status_t leave_open() {
        // The token is local and thrown away, so the level stays open after return.
        db_db_h_t token = nullptr;
        return map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_WRITE, &token);
    }
};

TEST_F(VobOb, ABarrierAbortsATransactionLeftOpenOutsideAUserTransaction) {
    // The frame depth is recorded so each case can confirm the barrier removed its frame however
    // the inner call ended.
    const int depth = pfm_frame_depth();
    {
        hvtest::Messages messages;
        // The barrier returns failure, logs the forced abort and sends one abort.
        EXPECT_EQ(vob_barrier("vob_ob_test", vobh_, [&] { return leave_open(); }), TBS_ST_FAILED);
        EXPECT_TRUE(contains(messages.err, kForcedAbort)) << messages.err;
    }
    EXPECT_EQ(db_calls(kAbort), 1u);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);
    EXPECT_EQ(pfm_frame_depth(), depth);

    // Inside a user transaction the same call leaves the transaction open for the caller.
    ASSERT_EQ(vob_ob_start_trans(vobh_, 1), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_barrier("vob_ob_test", vobh_, [&] { return leave_open(); }), TBS_ST_OK);
        EXPECT_TRUE(messages.err.empty()) << messages.err;
    }
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 1);
    EXPECT_EQ(db_calls(kAbort), 1u);
    // The inner level it started is the caller's to end, then the user transaction commits.
    db_db_h_t token = vobh_->db_session;
    // leave_open threw its token away, so the level is ended with the session handle as the token.
    // The user transaction then commits once.
    ASSERT_EQ(map_db_end_trans(vobh_, &token), TBS_ST_OK);
    EXPECT_EQ(vob_ob_end_trans(vobh_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kCommit), 1u);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);
    EXPECT_EQ(pfm_frame_depth(), depth);
}

TEST_F(VobOb, AFailureInsideABarrierAbortsAndTravelsOn) {
    const int depth = pfm_frame_depth();
    // The outer pfm::barrier frame receives the raise. The inner vob_barrier has already aborted
    // the open transaction before letting the raise pass on.
    const tbs_status_t status = pfm::barrier([&] {
        return vob_barrier("vob_ob_test", vobh_, [&]() -> tbs_status_t {
            EXPECT_EQ(leave_open(), TBS_ST_OK);
            pfm_raise(TBS_ST_NO_PERMISSION);
        });
    });
    EXPECT_EQ(status, TBS_ST_NO_PERMISSION) << "the caller's frame receives the raise";
    EXPECT_EQ(db_calls(kAbort), 1u);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);
    EXPECT_EQ(pfm_frame_depth(), depth);

    // Another exception is handled the same way and keeps its type.
    EXPECT_THROW(vob_barrier("vob_ob_test", vobh_,
                             [&]() -> tbs_status_t {
                                 EXPECT_EQ(leave_open(), TBS_ST_OK);
                                 throw std::runtime_error("out of something");
                             }),
                 std::runtime_error);
    // A C++ exception also triggers the abort, bringing the total to two, and reaches the caller
    // with its own type.
    EXPECT_EQ(db_calls(kAbort), 2u);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);
    EXPECT_EQ(pfm_frame_depth(), depth);
}

TEST_F(VobOb, LookupsFindTheRegisteredHandle) {
    const tbs_uuid_t &uuid = replica().uuid;
    vob_vob_h_t found = nullptr;
    int not_a_pointer = 0;
    // Lookups by uuid, replica oid, registry and storage path each return the fixture's handle.
    ASSERT_EQ(vob_ob_register_replica(&uuid, &not_a_pointer, nullptr, nullptr, 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, vobh_);
    found = nullptr;
    tbs_oid_t replica_oid;
    tbs_uuid_to_oid(&uuid, &replica_oid);
    ASSERT_EQ(vob_ob_replica_oid_to_vobh(&replica_oid, &found), TBS_ST_OK);
    EXPECT_EQ(found, vobh_);
    found = nullptr;
    ASSERT_EQ(vob_ob_register_replica_from_rgy(&uuid, 0, nullptr, 1, 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, vobh_);
    found = nullptr;
    ASSERT_EQ(vob_ob_stg_pname_to_vobh(replica().stg.c_str(), 0, &found), TBS_ST_OK);
    EXPECT_EQ(found, vobh_);

    tbs_uuid_t family;
    tbs_oid_to_uuid(&vob_oid_, &family);
    found = nullptr;
    ASSERT_EQ(vob_ob_register_replica_long(&uuid, &family, host_.c_str(), replica().stg.c_str(),
                                           replica().stg.c_str(), 0, &found),
              TBS_ST_OK);
    EXPECT_EQ(found, vobh_);
    // A 1024-character pathname gives name-too-long and a message instead of a handle.
    const std::string too_long(1024, 'x');
    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_register_replica_long(&uuid, &family, host_.c_str(), replica().stg.c_str(), too_long.c_str(), 0,
                                           &found),
              TBS_ST_NAME_TOO_LONG);
    EXPECT_FALSE(messages.err.empty());
}

TEST_F(VobOb, DestroyFreesTheHandleAndCloseResourcesKeepsIt) {
    tbs_uuid_t second;
    tbs_uuid_gen(&second);
    tbs_uuid_t family;
    tbs_oid_to_uuid(&vob_oid_, &family);
    vob_vob_h_t vobh = nullptr;
    // A new replica uuid in the same family and storage registers a handle separate from vobh_.
    ASSERT_EQ(vob_ob_register_replica_long(&second, &family, host_.c_str(), replica().stg.c_str(),
                                           replica().stg.c_str(), 0, &vobh),
              TBS_ST_OK);
    ASSERT_NE(vobh, nullptr);
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(vob_ob_get_dbh(vobh, 1, 0, &dbh), TBS_ST_OK);
    vob_vob_h_t copy = vobh;
    // Closing resources nulls only the caller's pointer and keeps the registration. Destroying
    // removes it and leaves the fixture's handle registered.
    ASSERT_EQ(vob_ob_close_resources(&copy), TBS_ST_OK);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(map_find_vobinfo_by_replica(&second), vobh) << "still registered";
    ASSERT_EQ(vob_ob_destroy_handle(&vobh), TBS_ST_OK);
    EXPECT_EQ(vobh, nullptr);
    EXPECT_EQ(map_find_vobinfo_by_replica(&second), nullptr);
    EXPECT_EQ(map_find_vobinfo_by_replica(&replica().uuid), vobh_);
}

TEST_F(VobOb, IdentityAndNamesFitTheCallersBufferOrGive1084) {
    tbs_oid_t oid{};
    ASSERT_EQ(vob_ob_get_vob_oid(vobh_, &oid), TBS_ST_OK);
    EXPECT_TRUE(tbs_oid_eq(&oid, &vob_oid_));
    tbs_uuid_t uuid{};
    ASSERT_EQ(vob_ob_get_replica_uuid(vobh_, &uuid), TBS_ST_OK);
    EXPECT_TRUE(tbs_uuid_eq(&uuid, &replica().uuid));
    ASSERT_EQ(vob_ob_get_replica_oid(vobh_, &oid), TBS_ST_OK);
    tbs_oid_t replica_oid;
    tbs_uuid_to_oid(&replica().uuid, &replica_oid);
    EXPECT_TRUE(tbs_oid_eq(&oid, &replica_oid));

    tbs_uuid_t family;
    tbs_oid_to_uuid(&vob_oid_, &family);
    char family_text[TBS_ID_DSTR_SIZE];
    // Expected text: the family uuid in its display form, then "=" and the tag, all in square
    // brackets.
    const std::string uvob = std::string("[") + tbs_uuid_to_dstr(&family, family_text) + "=/vobs/test]";
    using Copy = std::function<tbs_status_t(size_t, char *)>;
    const struct {
        const char *call;
        Copy copy;
        std::string expected;
    } cases[] = {
        {"vob_ob_get_tag", [&](size_t n, char *b) { return vob_ob_get_tag(vobh_, 0, n, b); }, "/vobs/test"},
        {"vob_ob_get_mount_dir_pname", [&](size_t n, char *b) { return vob_ob_get_mount_dir_pname(vobh_, 0, 1, n, b); },
         "/vobs/test"},
        {"vob_ob_get_uvob_pname", [&](size_t n, char *b) { return vob_ob_get_uvob_pname(vobh_, 0, n, b); }, uvob},
        {"vob_ob_get_stg_pname", [&](size_t n, char *b) { return vob_ob_get_stg_pname(vobh_, n, b); },
         replica().stg},
        {"vob_ob_get_fsname host",
         [&](size_t n, char *b) {
             // vob_ob_get_fsname fills a host buffer and a pathname buffer. Each case sizes one of
             // them and hands a fixed one to the other.
             char global[1024];
             return vob_ob_get_fsname(vobh_, n, b, sizeof global, global);
         },
         host_},
        {"vob_ob_get_fsname pathname",
         [&](size_t n, char *b) {
             char host[64];
             return vob_ob_get_fsname(vobh_, sizeof host, host, n, b);
         },
         replica().stg},
    };
    for (const auto &c : cases) {
        // Exactly length plus one bytes, filled with '?', so the check shows the call writes the
        // terminator itself.
        std::string buffer(c.expected.size() + 1, '?');
        EXPECT_EQ(c.copy(buffer.size(), buffer.data()), TBS_ST_OK) << c.call;
        EXPECT_STREQ(buffer.c_str(), c.expected.c_str()) << c.call;
        hvtest::Messages messages;
        // One byte short, with no room for the terminator, the copy must fail with name-too-long
        // and log an error.
        EXPECT_EQ(c.copy(c.expected.size(), buffer.data()), TBS_ST_NAME_TOO_LONG) << c.call;
        EXPECT_FALSE(messages.err.empty()) << c.call << ": the short buffer is an internal error";
    }
    const char *leaf = nullptr;
    ASSERT_EQ(vob_ob_stg_item_leaf_name(MAP_STG_ITEM_VOB_OID, &leaf), TBS_ST_OK);
    EXPECT_STREQ(leaf, "vob_oid");
}

TEST_F(VobOb, PoolMapsAndStorageListings) {
    // The pool map struct holds char * arrays, hence the const_cast on literals.
    char *sources[] = {const_cast<char *>("s\\sdft")};
    char *targets[] = {const_cast<char *>("/far/sdft")};
    // One map from the storage pool name to a far path is installed on the handle and cleared at
    // the end of the test.
    vobh_->poolmaps = map_poolmaps_t{1, sources, targets};
    map_poolmaps_t *maps = nullptr;
    ASSERT_EQ(vob_ob_get_poolmaps(vobh_, &maps), TBS_ST_OK);
    EXPECT_EQ(maps->count, 1u);
    char local[256];
    ASSERT_EQ(vob_ob_translate_poolname(vobh_, "s\\sdft", sizeof local, local), TBS_ST_OK);
    EXPECT_STREQ(local, "/far/sdft");
    // A pathname inside the pool is translated by swapping the pool prefix for the far path. An
    // 8-byte buffer is too small for the result and fails.
    ASSERT_EQ(vob_ob_translate_pathname(vobh_, "s\\sdft\\12\\container", sizeof local, local), TBS_ST_OK);
    EXPECT_EQ(std::string(local).rfind("/far/sdft", 0), 0u) << local;
    EXPECT_NE(vob_ob_translate_pathname(vobh_, "s\\sdft\\12\\container", 8, local), TBS_ST_OK);

    // The name and code arrays returned below are allocated in this area, which is deleted when
    // done.
    stg_area_t area = stg_create_area(1024);
    char **names = nullptr;
    int *codes = nullptr;
    int count = 0;
    ASSERT_EQ(vob_ob_get_remotepool_stg_info(vobh_, area, &names, &count, &codes), TBS_ST_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0], "/far/sdft");
    ASSERT_EQ(vob_ob_get_stg_info(vobh_, area, &names, &count, &codes), TBS_ST_OK);
    int vob_oid_code = -1;
    // Scans the listing for vob_oid; its code must equal the storage item constant.
    for (int i = 0; i < count; ++i) {
        if (std::string(names[i]) == "vob_oid") vob_oid_code = codes[i];
    }
    EXPECT_EQ(vob_oid_code, MAP_STG_ITEM_VOB_OID);
    stg_delete_area(area);
    map_clear_poolmaps(vobh_);
}

TEST_F(VobOb, PropertiesAreReadWithoutLeavingATransaction) {
    int level = 0;
    ASSERT_EQ(vob_ob_get_feature_level(vobh_, &level), TBS_ST_OK);
    EXPECT_GT(level, 0);
    tbs_dbid_t root = 0;
    tbs_dbid_t slot2 = 0;
    ASSERT_EQ(vob_ob_get_root_nsdir_elem(vobh_, &root), TBS_ST_OK);
    ASSERT_EQ(vob_ob_get_wk_obj(vobh_, 2, &slot2), TBS_ST_OK);
    EXPECT_NE(root, 0u);
    // The root directory element is the well-known object in slot 2.
    EXPECT_EQ(root, slot2);
    int flag = -1;
    ASSERT_EQ(vob_ob_is_replicated(vobh_, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(vob_ob_get_vob_type(vobh_, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(vob_ob_is_pvob(vobh_, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0);
    flag = -1;
    ASSERT_EQ(vob_ob_is_local_vob(vobh_, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0) << "the VOB lives on hvhost1";
    flag = -1;
    ASSERT_EQ(vob_ob_is_pc_line_count(vobh_, &flag), TBS_ST_OK);
    EXPECT_EQ(flag, 0);
    int enforcement = -1;
    ASSERT_EQ(vob_ob_get_acl_enforcement(vobh_, &enforcement), TBS_ST_OK);
    // Enforcement is zero exactly when the feature level is below 8.
    EXPECT_EQ(enforcement == 0, level < 8);
    ASSERT_EQ(vob_ob_is_enforcing_acls(vobh_, VOB_MTYPE_FILE_ELEM, &flag), TBS_ST_OK);
    if (level < 8) {
        EXPECT_EQ(flag, 0);
    }
    const credutl_sid_credentials_t *owner = nullptr;
    EXPECT_EQ(vob_ob_get_vob_owner_sid(vobh_, &owner), TBS_ST_OK);
    EXPECT_NE(owner, nullptr);
    // None of these property reads leaves a transaction open or sends an abort.
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);
    EXPECT_EQ(db_calls(kAbort), 0u);

    hvtest::Messages messages;
    EXPECT_EQ(vob_ob_get_feature_level(nullptr, &level), TBS_ST_FAILED);
    EXPECT_TRUE(contains(messages.err, "Null VOB handle passed to libvob routine.")) << messages.err;
}

TEST_F(VobOb, UserTransactionsAndOperationGroups) {
    ASSERT_EQ(vob_ob_start_trans(vobh_, 1), TBS_ST_OK);
    int level = 0;
    ASSERT_EQ(vob_ob_get_feature_level(vobh_, &level), TBS_ST_OK);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 1) << "barrier calls leave a user transaction open";
    ASSERT_EQ(vob_ob_end_trans(vobh_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kCommit), 1u);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);

    // Aborting a user transaction sends one abort and leaves none in progress.
    ASSERT_EQ(vob_ob_start_trans(vobh_, 0), TBS_ST_OK);
    ASSERT_EQ(vob_ob_abort_trans(vobh_), TBS_ST_OK);
    EXPECT_EQ(db_calls(kAbort), 1u);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);

    // An operation group opens a transaction at once, and the stop call ends it.
    ASSERT_EQ(vob_ob_start_op_group(vobh_), TBS_ST_OK);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 1);
    ASSERT_EQ(vob_ob_stop_op_group_next(vobh_), TBS_ST_OK);
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);
    // A null handle reports 0 rather than failing.
    EXPECT_EQ(vob_ob_is_in_trans(nullptr), 0);
}

TEST_F(VobOb, IdleAndWholesaleCloses) {
    ASSERT_EQ(vob_ob_enable_idle_timeout(vobh_, 0), TBS_ST_OK);
    db_db_h_t dbh = nullptr;
    ASSERT_EQ(vob_ob_get_dbh(vobh_, 1, 0, &dbh), TBS_ST_OK);
    ASSERT_NE(dbh, nullptr);
    // Exactly 300 idle seconds keep the session; one more second lets the sweep close it.
    ks_clock_advance(300, 0);
    ASSERT_EQ(vob_ob_close_idle(), TBS_ST_OK);
    EXPECT_EQ(db_calls(kClose), 0u) << "idle exactly 300 seconds";
    ks_clock_advance(1, 0);
    ASSERT_EQ(vob_ob_close_idle(), TBS_ST_OK);
    EXPECT_EQ(db_calls(kClose), 1u);
    EXPECT_EQ(vobh_->db_session, nullptr);

    // The session is reopened and a transaction started, so close_all must refuse and name the
    // open transaction.
    ASSERT_EQ(vob_ob_get_dbh(vobh_, 1, 0, &dbh), TBS_ST_OK);
    ASSERT_EQ(vob_ob_start_trans(vobh_, 0), TBS_ST_OK);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_close_all(), TBS_ST_FAILED) << "a transaction is open";
        EXPECT_TRUE(contains(messages.err, "Transaction in progress -- cannot close database")) << messages.err;
    }
    ASSERT_EQ(vob_ob_end_trans(vobh_), TBS_ST_OK);
    // Once the transaction ends, close_all closes the session, the second close in this test.
    ASSERT_EQ(vob_ob_close_all(), TBS_ST_OK);
    EXPECT_EQ(db_calls(kClose), 2u);
}

TEST_F(VobOb, SingleCacheActions) {
    using Action = tbs_status_t (*)(vob_vob_h_t, int);
    const struct {
        const char *call;
        Action action;
        // Points at the handle's enable flag for the cache. The wkobj case has no flag checked.
        const int *enabled;
    } cases[] = {
        {"fstat", vob_ob_fstat_cache_action, &vobh_->fstat_cache.enabled},
        {"wkobj", vob_ob_wkobj_cache_action, nullptr},
        {"name", vob_ob_name_cache_action, &vobh_->name_cache.enabled},
        {"mtype", vob_ob_mtype_cache_action, &vobh_->mtype_cache.enabled},
        {"poolkind", vob_ob_poolkind_cache_action, &vobh_->poolkind_cache.enabled},
        {"tsop_wc_mgr", vob_ob_tsop_wc_mgr_cache_action, &vobh_->wc_mgr_cache.enabled},
        {"oid", vob_ob_oid_cache_action, &vobh_->oid_cache.enabled},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.action(vobh_, MAP_CACHE_ENABLE), TBS_ST_OK) << c.call;
        if (c.enabled != nullptr) {
            EXPECT_NE(*c.enabled, 0) << c.call;
        }
        EXPECT_EQ(c.action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK) << c.call;
        ASSERT_EQ(c.action(vobh_, MAP_CACHE_DISABLE), TBS_ST_OK) << c.call;
        if (c.enabled != nullptr) {
            EXPECT_EQ(*c.enabled, 0) << c.call;
        }
        hvtest::Messages messages;
        // An unknown action code is rejected, and a null handle fails.
        EXPECT_NE(c.action(vobh_, 99), TBS_ST_OK) << c.call;
        EXPECT_EQ(c.action(nullptr, MAP_CACHE_FLUSH), TBS_ST_FAILED) << c.call;
    }
}

TEST_F(VobOb, IsPrivilegedIsAPredicateThatFailsClosed) {
    // The override makes the credential check say yes, so the zeros below come from the bad handle
    // and the open transaction.
    credutl_set_privileged_override(1);
    EXPECT_EQ(vob_ob_is_privileged(vobh_, 0), 1);
    {
        hvtest::Messages messages;
        EXPECT_EQ(vob_ob_is_privileged(nullptr, 0), 0) << "a bad handle";
    }
    // A transaction left open makes the end-of-call check abort it: "not privileged", logged.
    ASSERT_EQ(leave_open(), TBS_ST_OK);
    hvtest::Messages messages;
    // The end-of-call check aborts the transaction left open, so the predicate answers 0 and logs
    // the abort.
    EXPECT_EQ(vob_ob_is_privileged(vobh_, 0), 0);
    EXPECT_TRUE(contains(messages.err, kForcedAbort)) << messages.err;
    EXPECT_EQ(vob_ob_is_in_trans(vobh_), 0);
}

TEST_F(VobOb, IsPrivilegedClosedAnswersZeroWhenItCannotTell) {
    credutl_set_privileged_override(1);
    EXPECT_EQ(vob_ob_is_privileged_closed(host_.c_str(), replica().stg.c_str(), &replica().uuid), 1);
    hvtest::Messages messages;
    // An unknown host and path give 0 instead of an error status.
    EXPECT_EQ(vob_ob_is_privileged_closed("nosuchhost", "/nowhere", &replica().uuid), 0);
}

// Without the administration client in the process no service handle can exist.
TEST_F(VobOb, StoragePathVerificationNeedsTheAdministrationClient) {
    hvtest::Messages messages;
    int verdict = -1;
    EXPECT_EQ(vob_ob_vrfy_stg_path(nullptr, replica().stg.c_str(), nullptr, nullptr, &verdict, nullptr, nullptr),
              TBS_ST_FAILED);
    EXPECT_FALSE(messages.err.empty());
    // The failed call leaves the verdict unset, still -1.
    EXPECT_EQ(verdict, -1);
}

}  // namespace
