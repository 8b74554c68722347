// A VOB whose default policy governs elements and the VOB object through the default role
// map, with ACLs enforced, for the ACL checks and the reads that ask them.
#ifndef VOBSTORLIB_TESTS_ACC_ACL_FIXTURE_H
#define VOBSTORLIB_TESTS_ACC_ACL_FIXTURE_H

#include <gtest/gtest.h>

#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "ver/version_tree.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"

namespace vobtest {

namespace acl_rights {

// Database call codes that acl_calls adds up.
constexpr u_int kCheckPermission = 371;
constexpr u_int kCheckPermissionWhole = 489;
constexpr u_int kGetPermission = 483;
constexpr u_int kGetPermissionWhole = 490;
// A uid that owns nothing here. The VOB ACL grants it kReadInfo only.
constexpr uid_t kStranger = 4242;
constexpr tbs_acl_permission_set_t kModCheckout = 0x1;
constexpr tbs_acl_permission_set_t kWriteDir = 0x40;
constexpr tbs_acl_permission_set_t kLookupDir = 0x80;
constexpr tbs_acl_permission_set_t kReadInfo = 0x4000;

// Only a user entry takes its sid from uid. Every other kind gets the nobody sid and ignores uid.
inline tbs_sid_acl_entry_t entry(uint32_t kind, tbs_acl_permission_set_t mask, uid_t uid = 0) {
    tbs_sid_acl_entry_t made{};
    made.id.kind = kind;
    made.mask = mask;
    if (kind == TBS_SID_ACL_KIND_USER) credutl_uid_to_sid(uid, &made.id.sid);
    else made.id.sid = CREDUTL_SID_NOBODY;
    return made;
}

}  // namespace acl_rights

// The default policy governs through the default role map: the owner of an element may read
// and search it (and whatever owner_rights() adds), a stranger may read the VOB. dir_ is a
// directory element the caller owns.
class AclTest : public VersionTree {
protected:
    // dir_ is created and given element_fstat_ before the policy is written, and enforcement is
    // raised after that. Counters are reset last, so tests count only their own calls.
    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(0);
        dir_ = create(VOB_MTYPE_DIR_ELEM, "dir");
        set_fstat(dir_, element_fstat_);
        ASSERT_NO_FATAL_FAILURE(default_policy());
        set_enforcement(2);
        control().reset_calls();
    }
    // Subclasses add rights to the owner entry of the element ACL; the default adds none.
    virtual tbs_acl_permission_set_t owner_rights() const { return 0; }
    void default_policy() {
        using namespace acl_rights;
        tbs_dbid_t policy = 0;
        tbs_dbid_t rolemap = 0;
        // The policy and role map are fetched as well-known objects and rewritten below.
        ASSERT_EQ(map_get_wk_obj(vobh_, 80, &policy), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, 81, &rolemap), TBS_ST_OK);
        tbs_sid_acl_h_t element_acl = nullptr;
        tbs_sid_acl_h_t vob_acl = nullptr;
        tbs_sid_acl_h_t rolemap_acl = nullptr;
        ASSERT_EQ(tbs_sid_acl_create(&element_acl), TBS_ST_OK);
        ASSERT_EQ(tbs_sid_acl_create(&vob_acl), TBS_ST_OK);
        ASSERT_EQ(tbs_sid_acl_create(&rolemap_acl), TBS_ST_OK);
        const tbs_sid_acl_entry_t everyone = entry(TBS_SID_ACL_KIND_EVERYONE, 0x26000);
        ASSERT_EQ(tbs_sid_acl_set_entry(rolemap_acl, &everyone), TBS_ST_OK);
        const tbs_sid_acl_entry_t owner = entry(TBS_SID_ACL_KIND_OWNER_USER, kReadInfo | kLookupDir | owner_rights());
        const tbs_sid_acl_entry_t stranger = entry(TBS_SID_ACL_KIND_USER, kReadInfo, kStranger);
        ASSERT_EQ(tbs_sid_acl_set_entry(element_acl, &owner), TBS_ST_OK);
        ASSERT_EQ(tbs_sid_acl_set_entry(vob_acl, &stranger), TBS_ST_OK);
        // The VOB ACL grants the stranger kReadInfo. The file-element ACL grants the owner
        // kReadInfo, kLookupDir and owner_rights(). The role map ACL holds one everyone entry.
        db_policy_acl_t entries[] = {
            {VOB_MTYPE_VOB, vob_acl}, {VOB_MTYPE_FILE_ELEM, element_acl}, {VOB_MTYPE_ROLEMAP, rolemap_acl}};
        const db_policy_info_t acls{entries, 3};
        tbs_rolemap_acl_h_t bindings = nullptr;
        // The role map gets no bindings.
        ASSERT_EQ(tbs_rolemap_acl_set_bindings(&bindings, 0, nullptr), TBS_ST_OK);
        const db_rolemap_info_t info{policy, bindings};
        write([&](db_db_h_t dbh) { return db_policy_set_info(dbh, policy, &acls, nullptr, nullptr); });
        write([&](db_db_h_t dbh) { return db_rolemap_set_info(dbh, rolemap, &info, nullptr); });
        // The handles are freed only after both writes have used them.
        tbs_sid_acl_free(element_acl);
        tbs_sid_acl_free(vob_acl);
        tbs_sid_acl_free(rolemap_acl);
        tbs_rolemap_acl_free(bindings);
    }
    void set_enforcement(int level) {
        write([&](db_db_h_t dbh) { return db_vob_set_acl_enforcement(dbh, level); });
        // The cached enforcement level is flushed so the new level applies to this handle.
        ASSERT_EQ(map_acl_enforcement_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // The handle's permission cache answers rights for dbid.
    void hold(tbs_dbid_t dbid, tbs_acl_permission_set_t rights) {
        tbs_acl_permission_set_t claimed = 0;
        ASSERT_EQ(map_obj_get_permission(vobh_, dev_, &claimed), TBS_ST_OK);  // the caller owns the cache
        map_objperm_cache_save(vobh_, dbid, rights);
        // Resetting afterwards keeps the cache setup's calls out of the test's counts.
        control().reset_calls();
    }
    // Checks one object with rights in both mask fields and returns the answer written, or -1 if
    // none is. The check's own status is expected to be OK.
    int granted(tbs_dbid_t object, tbs_acl_permission_set_t rights, vob_op_t op = 10, int quiet = 1) {
        int answer = -1;
        const acc_acl_objs_t list{op, object, 0, 0, 0, ACC_ACL_FIRST, rights, rights, &answer};
        EXPECT_EQ(acc_check_acl_objs(vobh_, quiet, &list), TBS_ST_OK);
        return answer;
    }
    // Sums the four permission call codes, so a test can tell whether a check reached the
    // database.
    std::uint32_t acl_calls() {
        using namespace acl_rights;
        return db_calls(kCheckPermission) + db_calls(kCheckPermissionWhole) + db_calls(kGetPermission) +
               db_calls(kGetPermissionWhole);
    }

    tbs_dbid_t dir_ = 0;
};

}  // namespace vobtest

#endif
