// The access checks of the version-tree and metadata writes, one case per situation on a fresh
// version tree: who calls (element owner, group member, stranger, VOB owner, privileged),
// set-ID bits, ACLs enforced or not, locks, objects mastered by another replica; the status
// and what is printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "dbwirelib/db_trigger_procs.h"
#include "hvtest/messages.h"
#include "kssvclib/sysutl.h"
#include "ver/version_tree.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// kStranger owns the VOB and the element in the stranger cases. kOtherGroup is used as a group the
// caller is not in and that is absent from the VOB's group list, as the group-list cases expect.
constexpr uid_t kStranger = 4242;
constexpr gid_t kOtherGroup = 4243;
// lock_tests() reads this call number's count to tell whether a check tested any lock.
constexpr u_int kCheckLocks = 197;
constexpr tbs_acl_permission_set_t kModCheckout = 0x1;
constexpr tbs_acl_permission_set_t kRmelem = 0x4;
constexpr tbs_acl_permission_set_t kReadInfo = 0x4000;
constexpr tbs_acl_permission_set_t kElementFull = 0x787C0FF & ~0x10000u;
// An empty expected output means no identity list was printed.
constexpr const char *kNoLines = "";

const char *const kIdentityLine = "Must be one of: ";
const char *const kSetId = "Permissions are more restricted because of set-ID on element.\n";
const char *const kLockedLabel =
    "Only VOB owner or privileged user may remove a version labeled with an instance of a locked type.\n";

class AccVtree;

// arrange sets up the situation and act runs one check. Every err line must appear in the error
// stream, and an empty err means the stream must be empty. Every not_err line must be absent from
// it.
struct Case {
    const char *name;
    std::function<void(AccVtree &)> arrange;
    std::function<tbs_status_t(AccVtree &)> act;
    tbs_status_t status;
    std::vector<std::string> err;  // lines printed among the errors
    const char *out;               // the identity list exactly; nullptr: not checked
    std::vector<std::string> not_err = {};
};

// The using declarations make the version tree's protected members public, so the free lambdas in
// kCases, which take only an F&, can reach them.
class AccVtree : public vobtest::VersionTree, public ::testing::WithParamInterface<Case> {
public:
    using VersionTree::add_event;
    using VersionTree::checkedout_;
    using VersionTree::create;
    using VersionTree::db_calls;
    using VersionTree::write;
    using VersionTree::dev0_;
    using VersionTree::dev_;
    using VersionTree::dev_type_;
    using VersionTree::element_;
    using VersionTree::fix_;
    using VersionTree::fix_type_;
    using VersionTree::rel1_;
    using VersionTree::rel2_;
    using VersionTree::v0_;
    using VersionTree::v1_;
    using VersionTree::view2_uuid_;
    using VersionTree::view_uuid_;
    using VersionTree::vobh_;

    // Besides the version tree, SetUp records every object as mastered by the local replica, as
    // the writes would have done. It records the caller as creator of the checked-out version,
    // both branches and the dev branch type.
    void SetUp() override {
        VersionTree::SetUp();
        credutl_set_privileged_override(0);
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_), TBS_ST_OK);
        // Every object has a master and a recorded creator, as in a VOB the writes made.
        tbs_dbid_t local = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
        for (const tbs_dbid_t object : {vob_, element_, dev_type_, fix_type_, rel1_, rel2_}) {
            write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, local); });
        }
        for (const tbs_dbid_t object : {checkedout_, dev_, fix_, dev_type_}) {
            // created_by copies v1_fstat_ and changes only its owner, then flushes the fstat cache
            // so the new creator is seen.
            created_by(object, getuid());
        }
        // The reset drops the calls SetUp made, so lock_tests() counts only the case's own.
        control().reset_calls();
    }
    void TearDown() override {
        credutl_set_privileged_override(0);
        VersionTree::TearDown();
    }

    // The VOB server answers a stranger as the VOB owner.
    void not_the_vob_owner() {
        // Clearing the cached owner makes the next check ask the server again and see the
        // stranger.
        control().set_personality("vobsvr.owner", std::to_string(kStranger));
        map_clear_vob_owner(vobh_);
    }
    // The element's stored owner, group and mode.
    void element_is(uid_t owner, gid_t group, tbs_fmode_t mode = 0640) {
        tbs_fstat_db_t fstat = element_fstat_;
        fstat.owner = user_sid(owner);
        fstat.group = group_sid(group);
        fstat.mode = mode;
        set_fstat(element_, fstat);
        ASSERT_EQ(map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // A stranger's element and a VOB owned by the stranger.
    void a_strangers_element() {
        not_the_vob_owner();
        element_is(kStranger, kOtherGroup);
    }
    void created_by(tbs_dbid_t object, uid_t uid) {
        tbs_fstat_db_t fstat = v1_fstat_;
        fstat.owner = user_sid(uid);
        set_fstat(object, fstat);
        ASSERT_EQ(map_fstat_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    void created_by_stranger(tbs_dbid_t object) { created_by(object, kStranger); }
    void lock(tbs_dbid_t object) {
        vob_lock_info_t info{0, nullptr, 0};
        write([&](db_db_h_t dbh) { return db_obj_set_lock(dbh, object, &info, 0); });
        // The reset drops the lock write's own calls, so lock_tests() sees only the check.
        control().reset_calls();
    }
    void mastered_elsewhere(tbs_dbid_t object) {
        const tbs_dbid_t other = create(VOB_MTYPE_REPLICA, "elsewhere");
        write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, object, other); });
        // The master cache is flushed so the next check reads the new master.
        ASSERT_EQ(map_master_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    // ACLs enforced; the default policy grants the element's owner element_rights and
    // everybody vob_rights on the VOB object.
    void acls(tbs_acl_permission_set_t element_rights, tbs_acl_permission_set_t vob_rights = kReadInfo) {
        // The policy and the role map are well-known objects looked up by number. acls() writes
        // the policy's ACLs for the VOB, the file element and the role map, and binds the role map
        // to the policy with an empty binding list.
        tbs_dbid_t policy = 0;
        tbs_dbid_t rolemap = 0;
        ASSERT_EQ(map_get_wk_obj(vobh_, 80, &policy), TBS_ST_OK);
        ASSERT_EQ(map_get_wk_obj(vobh_, 81, &rolemap), TBS_ST_OK);
        tbs_sid_acl_h_t element_acl = acl(TBS_SID_ACL_KIND_OWNER_USER, element_rights);
        tbs_sid_acl_h_t vob_acl = acl(TBS_SID_ACL_KIND_EVERYONE, vob_rights);
        tbs_sid_acl_h_t rolemap_acl = acl(TBS_SID_ACL_KIND_EVERYONE, 0x26000);
        db_policy_acl_t entries[] = {
            {VOB_MTYPE_VOB, vob_acl}, {VOB_MTYPE_FILE_ELEM, element_acl}, {VOB_MTYPE_ROLEMAP, rolemap_acl}};
        const db_policy_info_t info{entries, 3};
        tbs_rolemap_acl_h_t bindings = nullptr;
        ASSERT_EQ(tbs_rolemap_acl_set_bindings(&bindings, 0, nullptr), TBS_ST_OK);
        const db_rolemap_info_t binding{policy, bindings};
        write([&](db_db_h_t dbh) { return db_policy_set_info(dbh, policy, &info, nullptr, nullptr); });
        write([&](db_db_h_t dbh) { return db_rolemap_set_info(dbh, rolemap, &binding, nullptr); });
        // The three ACL handles and the bindings were only needed for the writes, so acls() frees
        // them once both are written.
        tbs_sid_acl_free(element_acl);
        tbs_sid_acl_free(vob_acl);
        tbs_sid_acl_free(rolemap_acl);
        tbs_rolemap_acl_free(bindings);
        write([&](db_db_h_t dbh) { return db_vob_set_acl_enforcement(dbh, 2); });
        ASSERT_EQ(map_acl_enforcement_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
        // The permission cache is flushed too, so no set cached under the old ACLs answers the
        // next check.
        ASSERT_EQ(map_objperm_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    }
    static credutl_sid_t group(gid_t gid) { return group_sid(gid); }
    // The name is resolved through sysutl at run time, so the expected group-list message matches
    // whatever this host calls the group.
    std::string group_name(gid_t gid) const {
        const credutl_sid_t sid = group_sid(gid);
        char name[256] = "";
        sysutl_gsid_to_group(&sid, 3, sizeof name, name);
        return name;
    }
    std::uint32_t lock_tests() { return db_calls(kCheckLocks); }

    tbs_dbid_t vob_ = 0;

private:
    // acl() builds one entry whose kind names the holder, with sid CREDUTL_SID_NOBODY and mask
    // rights. The caller frees the result with tbs_sid_acl_free.
    static tbs_sid_acl_h_t acl(uint32_t kind, tbs_acl_permission_set_t rights) {
        tbs_sid_acl_h_t made = nullptr;
        EXPECT_EQ(tbs_sid_acl_create(&made), TBS_ST_OK);
        tbs_sid_acl_entry_t entry{};
        entry.id.kind = kind;
        entry.id.sid = CREDUTL_SID_NOBODY;
        entry.mask = rights;
        EXPECT_EQ(tbs_sid_acl_set_entry(made, &entry), TBS_ST_OK);
        return made;
    }
};

TEST_P(AccVtree, Check) {
    const Case &c = GetParam();
    if (c.arrange) {
        // ASSERT_NO_FATAL_FAILURE stops the case when an assertion inside arrange fails, so act
        // never runs on a half-built situation.
        ASSERT_NO_FATAL_FAILURE(c.arrange(*this));
    }
    // Messages is created after arrange, so only what act prints is compared.
    hvtest::Messages messages;
    EXPECT_EQ(c.act(*this), c.status);
    for (const std::string &line : c.err) {
        EXPECT_THAT(messages.err, HasSubstr(line));
    }
    for (const std::string &line : c.not_err) {
        EXPECT_THAT(messages.err, Not(HasSubstr(line)));
    }
    if (c.err.empty()) {
        EXPECT_EQ(messages.err, "");
    }
    if (c.out != nullptr) {
        EXPECT_EQ(messages.out, c.out);
    }
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

using F = AccVtree;

// Within each group, the cases vary one thing from the passing one. The expected identity list
// shows which classes of caller may act, and it shrinks when set-ID bits or the operation exclude
// a class.
const Case kCases[] = {
    // checkout
    {"checkout_by_element_owner", nullptr,
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_OK, {}, kNoLines},
    {"checkout_by_stranger", [](F &t) { t.a_strangers_element(); },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_FAILED,
     {"No permission to perform operation \"checkout\".\n", kIdentityLine},
     "member of element group, element owner, VOB owner, member of Helvane group\n"},
    {"checkout_setgid_owner_outside_group",
     [](F &t) {
         // The caller owns the element but is outside its set-gid group, so the element owner
         // drops out of the allowed identities and the caller is refused.
         t.not_the_vob_owner();
         t.element_is(getuid(), kOtherGroup, 02640);
     },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_FAILED,
     {"No permission to perform operation \"checkout\".\n", kSetId},
     "member of element group, VOB owner, member of Helvane group\n"},
    {"checkout_setuid_group_member_not_owner",
     [](F &t) {
         // With set-uid and the stranger as owner, membership in the element's group no longer
         // counts, so the group member is refused.
         t.not_the_vob_owner();
         t.element_is(kStranger, getgid(), 04640);
     },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_FAILED, {kSetId},
     "element owner, VOB owner, member of Helvane group\n"},
    {"checkout_both_setid_bits_owner_outside_group",
     [](F &t) {
         // With both bits set, an owner outside the group is refused just as with set-gid alone.
         t.not_the_vob_owner();
         t.element_is(getuid(), kOtherGroup, 06640);
     },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_FAILED, {kSetId},
     "member of element group, VOB owner, member of Helvane group\n"},
    {"checkout_both_setid_bits_owner_in_group",
     [](F &t) {
         // Being both owner and group member satisfies both bits.
         t.not_the_vob_owner();
         t.element_is(getuid(), getgid(), 06640);
     },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_OK, {}, kNoLines},
    {"checkout_setgid_privileged",
     [](F &t) {
         t.not_the_vob_owner();
         t.element_is(kStranger, kOtherGroup, 02640);
         // The privilege lets a caller past the set-gid restriction even on a stranger's element.
         credutl_set_privileged_override(1);
     },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_OK, {}, kNoLines},
    {"checkout_reserved_mastered_elsewhere", [](F &t) { t.mastered_elsewhere(t.dev_); },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 1); }, TBS_ST_FAILED,
     {"Unable to perform operation \"checkout\" in replica", "Master replica of branch \"\\main\\dev\" is \"elsewhere\"."},
     nullptr},
    {"checkout_unreserved_may_be_unmastered", [](F &t) { t.mastered_elsewhere(t.dev_); },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 0, 1); }, TBS_ST_OK, {}, kNoLines},
    {"checkout_acls_without_mod_checkout", [](F &t) { t.acls(kReadInfo); },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_FAILED,
     {"No permission to perform operation \"checkout\".\n", "\"mod-checkout\" permission"}, kNoLines},
    {"checkout_branch_locked", [](F &t) { t.lock(t.dev_); },
     [](F &t) { return acc_check_checkout(t.vobh_, t.element_, t.dev_, 1, 0); }, TBS_ST_OBJ_LOCKED,
     {"Lock on branch \"\\main\\dev\" prevents operation \"checkout\".\n"}, nullptr},

    // checkin
    {"checkin_by_element_owner", nullptr,
     [](F &t) { return acc_check_checkin(t.vobh_, t.element_, t.dev_, t.checkedout_); }, TBS_ST_OK, {}, kNoLines},
    {"checkin_not_mastered_here", [](F &t) { t.mastered_elsewhere(t.dev_); },
     [](F &t) { return acc_check_checkin(t.vobh_, t.element_, t.dev_, t.checkedout_); }, TBS_ST_NOT_MASTER,
     {"Unable to perform operation \"checkin\" in replica", "Master replica of branch \"\\main\\dev\" is \"elsewhere\"."},
     kNoLines},
    {"checkin_stranger_despite_acls",
     [](F &t) {
         // The element owner's ACL grants a wide mask, but the stranger owns the element and
         // created the checked-out version. The caller is refused regardless, and the identity
         // list is printed.
         t.acls(kElementFull);
         t.a_strangers_element();
         t.created_by_stranger(t.checkedout_);
     },
     [](F &t) { return acc_check_checkin(t.vobh_, t.element_, t.dev_, t.checkedout_); }, TBS_ST_FAILED,
     {"No permission to perform operation \"checkin\".\n"},
     "object creator, element owner, VOB owner, member of Helvane group\n"},
    {"checkin_owner_acls_without_mod_checkout", [](F &t) { t.acls(kReadInfo); },
     [](F &t) { return acc_check_checkin(t.vobh_, t.element_, t.dev_, t.checkedout_); }, TBS_ST_FAILED,
     {"\"mod-checkout\" permission"}, kNoLines},
    {"checkin_owner_acls_with_mod_checkout", [](F &t) { t.acls(kReadInfo | kModCheckout); },
     [](F &t) { return acc_check_checkin(t.vobh_, t.element_, t.dev_, t.checkedout_); }, TBS_ST_OK, {}, kNoLines},

    // uncheckout and reserving
    {"uncheckout_by_stranger",
     [](F &t) {
         // The stranger is creator as well as element owner, so no identity in the list matches
         // the caller.
         t.a_strangers_element();
         t.created_by_stranger(t.checkedout_);
     },
     [](F &t) { return acc_check_uncheckout(t.vobh_, t.checkedout_); }, TBS_ST_FAILED,
     {"No permission to perform operation \"uncheckout\".\n"},
     "object creator, element owner, VOB owner, member of Helvane group\n"},
    {"uncheckout_of_a_version_not_checked_out", nullptr,
     [](F &t) { return acc_check_uncheckout(t.vobh_, t.v1_); }, TBS_ST_NOT_FOUND, {}, kNoLines},
    {"modcheckout_other_operation", nullptr, [](F &t) { return acc_check_modcheckout(10, t.vobh_, t.dev_); },
     TBS_ST_INVALID_ARG, {"nvalid"}, nullptr},
    {"unreserve_with_acls_names_checkout", [](F &t) { t.acls(kReadInfo); },
     [](F &t) { return acc_check_modcheckout(41, t.vobh_, t.dev_); }, TBS_ST_FAILED,
     {"No permission to perform operation \"checkout\".\n", "\"mod-checkout\" permission"}, kNoLines},

    // mkelem, mkslink: the group list, no identity class
    {"mkelem_group_not_in_vob_list", [](F &t) { t.a_strangers_element(); },
     [](F &t) {
         // A group outside the VOB's list is refused with the group-list message and never with an
         // identity list, hence the not_err line.
         const credutl_sid_t g = F::group(kOtherGroup);
         return acc_check_mkelem(t.vobh_, t.create(VOB_MTYPE_ELEM_TYPE, "t"), 0, 0, &g);
     },
     TBS_ST_FAILED, {"Can't create object with group ("}, kNoLines, {kIdentityLine}},
    {"mkelem_group_in_vob_list_anybody", nullptr,
     [](F &t) {
         // The caller's own group is on the VOB's list, and mkelem then passes for anybody.
         const credutl_sid_t g = F::group(getgid());
         return acc_check_mkelem(t.vobh_, t.create(VOB_MTYPE_ELEM_TYPE, "t"), 0, 0, &g);
     },
     TBS_ST_OK, {}, kNoLines},
    {"mkslink_group_not_in_vob_list", nullptr,
     [](F &t) {
         const credutl_sid_t g = F::group(kOtherGroup);
         return acc_check_mkslink(t.vobh_, &g);
     },
     TBS_ST_FAILED, {"Can't create object with group ("}, kNoLines},

    // mkbranch, rmelem, rmbranch
    {"mkbranch_by_stranger", [](F &t) { t.a_strangers_element(); },
     [](F &t) { return acc_check_mkbranch(t.vobh_, t.element_, t.dev_type_, 0); }, TBS_ST_FAILED,
     {kIdentityLine}, "member of element group, element owner, VOB owner, member of Helvane group\n"},
    {"mkbranch_type_mastered_elsewhere_skipped", [](F &t) { t.mastered_elsewhere(t.dev_type_); },
     [](F &t) { return acc_check_mkbranch(t.vobh_, t.element_, t.dev_type_, 1); }, TBS_ST_OK, {}, kNoLines},
    {"mkbranch_type_mastered_elsewhere", [](F &t) { t.mastered_elsewhere(t.dev_type_); },
     [](F &t) { return acc_check_mkbranch(t.vobh_, t.element_, t.dev_type_, 0); }, TBS_ST_FAILED,
     {"Unable to perform operation"}, kNoLines},
    {"rmelem_only_vob_acl_grants", [](F &t) { t.acls(kReadInfo, kReadInfo | kRmelem); },
     [](F &t) { return acc_check_rmelem(t.vobh_, t.element_); }, TBS_ST_OK, {"No permission to perform operation"},
     kNoLines},
    {"rmelem_no_acl_grants", [](F &t) { t.acls(kReadInfo); },
     [](F &t) { return acc_check_rmelem(t.vobh_, t.element_); }, TBS_ST_FAILED, {"\"rmelem\" permission"},
     kNoLines},
    {"rmelem_by_group_member", [](F &t) {
         // A group member who is neither element owner nor VOB owner is refused, and rmelem's list
         // has no group-member class.
         t.not_the_vob_owner();
         t.element_is(kStranger, getgid());
     },
     [](F &t) { return acc_check_rmelem(t.vobh_, t.element_); }, TBS_ST_FAILED, {kIdentityLine},
     "element owner, VOB owner, member of Helvane group\n"},
    {"rmbranch_acls_without_mod_branch", [](F &t) { t.acls(kReadInfo); },
     [](F &t) { return acc_check_rmbranch(t.vobh_, t.element_, t.fix_); }, TBS_ST_FAILED,
     {"\"mod-branch\" permission"}, kNoLines},

    // rmver and its labels
    {"rmver_labelled_with_locked_type_by_owner",
     [](F &t) {
         // The caller still owns the element, but a version labelled with an instance of a locked
         // label type needs the VOB owner or a privileged user. The case also expects the lock
         // message naming REL1.
         t.not_the_vob_owner();
         t.lock(t.rel1_);
     },
     [](F &t) { return acc_check_rmver(t.vobh_, t.element_, t.v1_); }, TBS_ST_OBJ_LOCKED,
     {"Lock on label type \"REL1\" prevents operation", kLockedLabel}, nullptr},
    {"rmver_labelled_with_locked_type_privileged",
     [](F &t) {
         t.not_the_vob_owner();
         t.lock(t.rel1_);
         // With privilege, the same locked label no longer blocks removal of the version.
         credutl_set_privileged_override(1);
     },
     [](F &t) { return acc_check_rmver(t.vobh_, t.element_, t.v1_); }, TBS_ST_OK, {}, kNoLines},
    {"rmver_labelled_by_owner", [](F &t) { t.not_the_vob_owner(); },
     [](F &t) { return acc_check_rmver(t.vobh_, t.element_, t.v1_); }, TBS_ST_OK, {}, kNoLines},
    {"rmver_by_stranger", [](F &t) { t.a_strangers_element(); },
     [](F &t) { return acc_check_rmver(t.vobh_, t.element_, t.v1_); }, TBS_ST_FAILED, {kLockedLabel},
     "member of element group, element owner, VOB owner, member of Helvane group\n"},

    // chpool, chtype, moddir
    {"chpool_by_element_owner", [](F &t) { t.not_the_vob_owner(); },
     [](F &t) {
         tbs_dbid_t pool = 0;
         // Source and target are the same pool, a well-known object looked up by number. Owning
         // the element is still not enough: only the VOB owner may act.
         map_get_wk_obj(t.vobh_, 14, &pool);
         return acc_check_chpool(t.vobh_, t.element_, pool, pool);
     },
     TBS_ST_FAILED, {kIdentityLine}, "VOB owner, member of Helvane group\n"},
    {"chtype_of_a_branch_to_a_type_mastered_elsewhere", [](F &t) { t.mastered_elsewhere(t.fix_type_); },
     [](F &t) { return acc_check_chtype(t.vobh_, t.dev_, t.fix_type_, 0); }, TBS_ST_FAILED,
     {"Master replica of branch type \"fix\" is \"elsewhere\"."}, kNoLines},
    {"chtype_of_a_branch_by_stranger",
     [](F &t) {
         t.a_strangers_element();
         // The stranger owns the element and created the dev branch, so no class in chtype's list
         // matches the caller.
         t.created_by_stranger(t.dev_);
     },
     [](F &t) { return acc_check_chtype(t.vobh_, t.dev_, t.fix_type_, 0); }, TBS_ST_FAILED, {kIdentityLine},
     "object creator, element owner, VOB owner, member of Helvane group\n"},
    {"moddir_other_operation", nullptr, [](F &t) { return acc_check_moddir(10, t.vobh_, t.v1_, 0, 0); },
     TBS_ST_INVALID_ARG, {"nvalid"}, nullptr},
    {"moddir_writable", [](F &t) { t.not_the_vob_owner(); },
     [](F &t) { return acc_check_moddir(32, t.vobh_, t.checkedout_, 1, 1); }, TBS_ST_OK, {}, kNoLines},
    {"moddir_not_writable", [](F &t) { t.not_the_vob_owner(); },
     [](F &t) { return acc_check_moddir(17, t.vobh_, t.checkedout_, 0, 1); }, TBS_ST_FAILED, {kIdentityLine},
     "VOB owner, member of Helvane group\n"},

    // protect
    {"protect_unchanged_group", nullptr,
     [](F &t) { return acc_check_protect(t.vobh_, t.element_, &CREDUTL_SID_DONTCARE, 0); }, TBS_ST_OK, {},
     kNoLines},
    {"protect_to_a_group_of_others", nullptr,
     [](F &t) {
         // The caller owns the element but is not in the new group, which yields the membership
         // message.
         const credutl_sid_t g = F::group(kOtherGroup);
         return acc_check_protect(t.vobh_, t.element_, &g, 0);
     },
     TBS_ST_FAILED, {"No permission to perform operation", "Must be a member of new group.\n"}, kNoLines},
    {"protect_privileged_to_a_group_outside_vob_list", [](F &) { credutl_set_privileged_override(1); },
     [](F &t) {
         // The privilege passes the membership test, but the group is still not on the VOB's list,
         // so the change is refused with the group-list message.
         const credutl_sid_t g = F::group(kOtherGroup);
         return acc_check_protect(t.vobh_, t.element_, &g, 0);
     },
     TBS_ST_FAILED, {"Can't change to a group ("}, kNoLines},
    {"protect_to_own_group", nullptr,
     [](F &t) {
         // The caller is a member of its own group and that group is on the list, so the change
         // passes.
         const credutl_sid_t g = F::group(getgid());
         return acc_check_protect(t.vobh_, t.element_, &g, 0);
     },
     TBS_ST_OK, {}, kNoLines},

    // lock and unlock
    {"unlock_locked_vob_by_owner", [](F &t) { t.lock(t.vob_); },
     [](F &t) {
         // The VOB is locked, yet unlocking the VOB object tests no lock at all, as the zero call
         // count shows.
         const tbs_status_t status = acc_check_lock_unlock(9, t.vobh_, t.vob_, 1);
         EXPECT_EQ(t.lock_tests(), 0u) << "no lock is tested";
         return status;
     },
     TBS_ST_OK, {}, kNoLines},
    {"lock_element_in_locked_vob", [](F &t) { t.lock(t.vob_); },
     [](F &t) { return acc_check_lock_unlock(8, t.vobh_, t.element_, 1); }, TBS_ST_OBJ_LOCKED,
     {"prevents operation"}, nullptr},
    {"unlock_locked_element_by_owner", [](F &t) { t.lock(t.element_); },
     [](F &t) { return acc_check_lock_unlock(9, t.vobh_, t.element_, 1); }, TBS_ST_OK, {}, kNoLines},
    {"lock_vob_by_stranger", [](F &t) { t.not_the_vob_owner(); },
     [](F &t) { return acc_check_lock_unlock(8, t.vobh_, t.vob_, 1); }, TBS_ST_FAILED, {kIdentityLine},
     "VOB owner, member of Helvane group\n"},
    {"lock_vob_privileged_on_server_with_acls",
     [](F &t) {
         // The VOB's ACL grants only read-info, but a privileged caller on the server still
         // passes.
         t.acls(kReadInfo);
         t.not_the_vob_owner();
         credutl_set_privileged_override(1);
     },
     [](F &t) { return acc_check_lock_unlock(8, t.vobh_, t.vob_, 1); }, TBS_ST_OK, {}, kNoLines},
    {"lock_vob_with_acls_refused", [](F &t) { t.acls(kReadInfo); },
     [](F &t) { return acc_check_lock_unlock(8, t.vobh_, t.vob_, 1); }, TBS_ST_FAILED, {"\"lock\" permission"},
     kNoLines},

    // hyperlinks, metadata, tasks, events
    {"mkhlink_predefined_type_on_vob_object", [](F &t) { t.not_the_vob_owner(); },
     [](F &t) {
         tbs_dbid_t type = 0;
         // The predefined hyperlink type is a well-known object looked up by number. With it, a
         // hyperlink on the VOB object passes for a non-owner.
         map_get_wk_obj(t.vobh_, 35, &type);
         return acc_check_modify_hlink(21, t.vobh_, t.vob_, type, 0, 1, 0, 0, 0, nullptr);
     },
     TBS_ST_OK, {}, kNoLines},
    {"mkhlink_predefined_type_acting_on_vob_object", [](F &t) { t.not_the_vob_owner(); },
     [](F &t) {
         tbs_dbid_t type = 0;
         map_get_wk_obj(t.vobh_, 35, &type);
         // Setting the last flag and passing a remote-owner value turns the same call into a
         // refusal for a non-owner.
         int remote_owner = 1;
         return acc_check_modify_hlink(21, t.vobh_, t.vob_, type, 0, 1, 0, 0, 1, &remote_owner);
     },
     TBS_ST_FAILED, {kIdentityLine}, "VOB owner, member of Helvane group\n"},
    {"mktrigger_on_a_type_with_acls", [](F &t) {
         // ACLs are enforced, the VOB belongs to the stranger and the branch type was created by
         // the stranger. A trigger on another's type is refused with the identity line.
         t.acls(kElementFull);
         t.not_the_vob_owner();
         t.created_by_stranger(t.dev_type_);
     },
     [](F &t) {
         const tbs_dbid_t trtype = t.create(VOB_MTYPE_TRIGGER_TYPE, "tr");
         return acc_check_modify_md(22, t.vobh_, t.dev_type_, trtype);
     },
     TBS_ST_FAILED, {kIdentityLine}, nullptr},
    {"mklabel_on_version_by_stranger", [](F &t) { t.a_strangers_element(); },
     [](F &t) { return acc_check_modify_md(19, t.vobh_, t.v0_, t.rel2_); }, TBS_ST_FAILED, {kIdentityLine},
     "member of element group, element owner, VOB owner, member of Helvane group\n"},
    {"modify_md_other_operation", nullptr, [](F &t) { return acc_check_modify_md(10, t.vobh_, t.v0_, t.rel2_); },
     TBS_ST_INVALID_ARG, {"nvalid"}, nullptr},
    {"mktask_acls_without_mod_task", [](F &t) { t.acls(kReadInfo); },
     [](F &t) { return acc_check_modtask(t.vobh_, t.v1_, 121); }, TBS_ST_FAILED, {"\"mod-task\" permission"},
     kNoLines},
    {"chevent_by_stranger", [](F &t) { t.a_strangers_element(); },
     [](F &t) {
         // The event is added to v1_ just before the check, and the check on it is refused for a
         // stranger.
         const tbs_dbid_t event = t.add_event(t.v1_, VOB_EVKIND_CREATE, 4000, 0);
         return acc_check_chevent(t.vobh_, event);
     },
     TBS_ST_FAILED, {kIdentityLine}, nullptr},
};

// Each instantiated test takes its name from Case::name, so names must be unique and valid as test
// names.
INSTANTIATE_TEST_SUITE_P(Recipes, AccVtree, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

using AccVtreeCalls = AccVtree;

// Each call carries a null handle, a zero object or a null group. All are refused with an
// invalid-argument message before any lock is tested, as the call count of kCheckLocks at the end
// confirms.
TEST_F(AccVtreeCalls, ANullObjectOrHandleIsRefusedWhateverTheTracing) {
    const credutl_sid_t g = group(getgid());
    int remote_owner = 1;
    const std::vector<std::function<tbs_status_t()>> calls = {
        [&] { return acc_check_checkout(nullptr, element_, dev_, 1, 0); },
        [&] { return acc_check_checkout(vobh_, element_, 0, 1, 0); },
        [&] { return acc_check_checkin(vobh_, element_, dev_, 0); },
        [&] { return acc_check_uncheckout(vobh_, 0); },
        [&] { return acc_check_modcheckout(37, vobh_, 0); },
        [&] { return acc_check_mkelem(vobh_, 0, 0, 0, &g); },
        [&] { return acc_check_mkelem(vobh_, dev_type_, 0, 0, nullptr); },
        [&] { return acc_check_mkbranch(vobh_, 0, dev_type_, 0); },
        [&] { return acc_check_rmelem(nullptr, element_); },
        [&] { return acc_check_rmbranch(vobh_, element_, 0); },
        [&] { return acc_check_rmver(vobh_, element_, 0); },
        [&] { return acc_check_chpool(vobh_, 0, 0, 0); },
        [&] { return acc_check_chtype(vobh_, dev_, 0, 0); },
        [&] { return acc_check_moddir(32, vobh_, 0, 0, 0); },
        [&] { return acc_check_mkslink(vobh_, nullptr); },
        [&] { return acc_check_rmslink(vobh_, 0); },
        [&] { return acc_check_protect(vobh_, 0, &g, 0); },
        [&] { return acc_check_lock_unlock(8, vobh_, 0, 0); },
        [&] { return acc_check_modify_hlink(21, vobh_, 0, 0, 0, 0, 0, 0, 0, &remote_owner); },
        [&] { return acc_check_modify_md(19, vobh_, v1_, 0); },
        [&] { return acc_check_modtask(vobh_, 0, 121); },
        [&] { return acc_check_chevent(vobh_, 0); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        hvtest::Messages messages;
        EXPECT_EQ(calls[i](), TBS_ST_INVALID_ARG) << "call " << i;
        EXPECT_THAT(messages.err, HasSubstr("nvalid")) << "call " << i;
    }
    EXPECT_EQ(db_calls(kCheckLocks), 0u);
}

TEST_F(AccVtreeCalls, TheGroupListRefusalNamesTheGroup) {
    const credutl_sid_t g = group(kOtherGroup);
    hvtest::Messages messages;
    // dev_type_ stands in as the element type here, because the refusal comes from the group
    // alone.
    EXPECT_EQ(acc_check_mkelem(vobh_, dev_type_, 0, 0, &g), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("Can't create object with group (" + group_name(kOtherGroup) +
                                        ") that is not in the VOB's group list.\n"));
}

// Three stages run in order. The own view's checkout is found and its version returned. Another
// view fails before any access check, so no lock test is counted. Finally, the checkout is found
// but a stranger owns everything, and the uncheckout permission is refused.
TEST_F(AccVtreeCalls, CancellingACheckoutNeedsTheViewsCheckoutAndTheRight) {
    {
        hvtest::Messages messages;
        ver_ckout_info_t info{};
        EXPECT_EQ(branch_ok_to_uncheckout(vobh_, dev_, &view_uuid_, "mine", 0, &info), TBS_ST_OK);
        EXPECT_EQ(info.version, checkedout_);
        EXPECT_EQ(messages.err, "");
    }
    {
        hvtest::Messages messages;
        control().reset_calls();
        EXPECT_EQ(branch_ok_to_uncheckout(vobh_, dev_, &view2_uuid_, "other", 0, nullptr), TBS_ST_FAILED);
        EXPECT_THAT(messages.err, HasSubstr("is not checked out to view"));
        EXPECT_EQ(db_calls(kCheckLocks), 0u) << "no access check without the checkout";
    }
    not_the_vob_owner();
    element_is(kStranger, kOtherGroup);
    created_by_stranger(checkedout_);
    hvtest::Messages messages;
    EXPECT_EQ(branch_ok_to_uncheckout(vobh_, dev_, &view_uuid_, "mine", 0, nullptr), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr("No permission to perform operation \"uncheckout\".\n"));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(AccVtreeCalls, ANewBranchWithTheAccessFlagIsChecked) {
    // The fresh branch type is mastered locally, so the checks below are decided only by the
    // access flag and the caller.
    const tbs_dbid_t fresh = branch_type("fresh");
    tbs_dbid_t local = 0;
    ASSERT_EQ(map_get_wk_obj(vobh_, MAP_WKOBJ_LOCAL_REPLICA, &local), TBS_ST_OK);
    write([&](db_db_h_t dbh) { return db_obj_set_master(dbh, fresh, local); });
    a_strangers_element();
    tbs_dbid_t existing = 1;
    {
        hvtest::Messages messages;
        // With the flag 0, elem_ok_to_create_branch passes even for a stranger's element.
        EXPECT_EQ(elem_ok_to_create_branch(vobh_, element_, v0_, fresh, 0, 0, 0, &existing), TBS_ST_OK);
    }
    hvtest::Messages messages;
    // With the flag 1, the access check runs and the stranger's element refuses the caller.
    EXPECT_EQ(elem_ok_to_create_branch(vobh_, element_, v0_, fresh, 1, 0, 0, &existing), TBS_ST_FAILED);
    EXPECT_THAT(messages.err, HasSubstr(kIdentityLine));
    EXPECT_EQ(map_db_trans_in_progress(vobh_), 0);
}

TEST_F(AccVtreeCalls, EveryLabelOfAVersionIsExaminedInBatches) {
    // More labels than one batch holds; the last one's type is locked.
    tbs_dbid_t last = 0;
    // Twenty labels go on dev0_. With the label it already carried, the total is 21, so batches of
    // 16 take two calls before the cursor comes back null.
    for (int i = 0; i < 20; ++i) {
        last = create(VOB_MTYPE_LABEL_TYPE, ("L" + std::to_string(i)).c_str());
        write([&](db_db_h_t dbh) { return db_label_apply(dbh, last, dev0_); });
    }
    ob_cursor_t *cursor = nullptr;
    int total = 0;
    do {
        tbs_dbid_t labels[16] = {};
        int count = 0;
        ASSERT_EQ(ver_next_labels(vobh_, dev0_, &cursor, 16, labels, &count), TBS_ST_OK);
        total += count;
    } while (cursor != nullptr);
    EXPECT_EQ(total, 21);

    not_the_vob_owner();
    // Only the last label's type is locked, and it falls in the second batch. The refusal
    // therefore shows that rmver examined every batch and not just the first.
    lock(last);
    hvtest::Messages messages;
    EXPECT_EQ(acc_check_rmver(vobh_, element_, dev0_), TBS_ST_OBJ_LOCKED);
    EXPECT_THAT(messages.err, HasSubstr(kLockedLabel));
}

TEST_F(AccVtreeCalls, MastershipKindOfTypes) {
    const tbs_dbid_t shared = create(VOB_MTYPE_ATTR_TYPE, "shared");
    write([&](db_db_h_t dbh) { return db_obj_set_info(dbh, shared, OBJ_FLAG_SHARED_MASTERSHIP); });
    ASSERT_EQ(map_objflags_cache_action(vobh_, MAP_CACHE_FLUSH), TBS_ST_OK);
    const struct {
        tbs_dbid_t type;
        int kind;
    } cases[] = {{shared, TYPE_MASTER_SHARED}, {rel1_, TYPE_MASTER_UNSHARED}, {dev_type_, TYPE_MASTER_NONE}};
    for (const auto &c : cases) {
        int kind = -1;
        EXPECT_EQ(type_get_master_kind(vobh_, c.type, &kind), TBS_ST_OK);
        EXPECT_EQ(kind, c.kind) << c.type;
    }
}

}  // namespace
