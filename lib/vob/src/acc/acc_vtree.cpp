// Access checks of the version-tree and metadata writes, each a recipe of mastership, lock,
// identity and ACL tests.
#include <initializer_list>

#include "../read_frame.h"
#include "acc_internal.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/type.h"
#include "vobstorlib/ver.h"

namespace {

// Implements the access checks that guard writes to the version tree and its metadata. Each
// exported check builds a Check frame, validates its arguments and loads the caller's credentials.
// It then runs its own steps in a fixed order: an optional mastership test, then collecting lock
// objects into the shared list and testing them, then an identity or ACL test. That last test is
// chosen by the object's kind and by whether ACLs are enforced. A failing step usually ends the
// check at once, and the frame frees the credentials on every return path.
constexpr vob_read::Module kAcc{"vob/acc", "lib/vob/acc_vtree"};

// Operation codes handed to the mastership, lock, identity and ACL tests; an entry point that
// takes op accepts only the codes it lists and reports an invalid argument for any other.
constexpr vob_op_t kOpLock = 8;
constexpr vob_op_t kOpUnlock = 9;
constexpr vob_op_t kOpCheckout = 10;
constexpr vob_op_t kOpMkelem = 11;
constexpr vob_op_t kOpMkbranch = 12;
constexpr vob_op_t kOpCheckin = 13;
constexpr vob_op_t kOpRmelem = 14;
constexpr vob_op_t kOpRmbranch = 15;
constexpr vob_op_t kOpRmver = 16;
constexpr vob_op_t kOpRmname = 17;
constexpr vob_op_t kOpChtype = 18;
constexpr vob_op_t kOpMklabel = 19;
constexpr vob_op_t kOpMkattr = 20;
constexpr vob_op_t kOpMkhlink = 21;
constexpr vob_op_t kOpMktrigger = 22;
constexpr vob_op_t kOpRmlabel = 23;
constexpr vob_op_t kOpRmattr = 24;
constexpr vob_op_t kOpRmhlink = 25;
constexpr vob_op_t kOpRmtrigger = 26;
constexpr vob_op_t kOpUncheckout = 27;
constexpr vob_op_t kOpChpool = 29;
constexpr vob_op_t kOpProtect = 30;
constexpr vob_op_t kOpLnname = 32;
constexpr vob_op_t kOpMkslink = 33;
constexpr vob_op_t kOpReserve = 37;
constexpr vob_op_t kOpUnreserve = 41;
constexpr vob_op_t kOpChevent = 44;
constexpr vob_op_t kOpRmslink = 55;
constexpr vob_op_t kOpMktask = 121;

// Indexes of well-known objects, compared against or looked up through map_get_wk_obj and
// map_find_wk_obj.
constexpr int kWkBranchType = 3;
constexpr int kWkDirElem = 17;
constexpr int kWkHlinkType35 = 35;
constexpr int kWkHlinkType66 = 66;

// ACL rights asked of an element, except kVobRmelem, which is asked of the VOB object; kModBranch
// and kVobRmelem share a bit but are always asked of different objects.
constexpr tbs_acl_permission_set_t kModCheckout = 0x1;
constexpr tbs_acl_permission_set_t kModTrig = 0x2;
constexpr tbs_acl_permission_set_t kModBranch = 0x4;
constexpr tbs_acl_permission_set_t kVobRmelem = 0x4;
constexpr tbs_acl_permission_set_t kRmver = 0x8;
constexpr tbs_acl_permission_set_t kModLabel = 0x10;
constexpr tbs_acl_permission_set_t kModTask = 0x20;
constexpr tbs_acl_permission_set_t kModProps = 0x8000;
constexpr tbs_acl_permission_set_t kRemove = 0x10000;
constexpr tbs_acl_permission_set_t kModAttr = 0x1000000;
constexpr tbs_acl_permission_set_t kModHlink = 0x2000000;
constexpr tbs_acl_permission_set_t kLockRight = 0x4000000;

// Identity masks passed to acc_check_identity, which reads their bits; each check picks one by the
// kind of object it tests.
constexpr acc_identity_mask_t kVobOwnerPriv = 384;
constexpr acc_identity_mask_t kElemGroupPriv = 392;
constexpr acc_identity_mask_t kObjOwnerPriv = 416;
constexpr acc_identity_mask_t kEventObjPriv = 418;
constexpr acc_identity_mask_t kObjGroupOwnerPriv = 420;
constexpr acc_identity_mask_t kElemOwnerPriv = 448;
constexpr acc_identity_mask_t kElemGroupOwnerPriv = 456;
constexpr acc_identity_mask_t kCreatorElemOwnerPriv = 464;
constexpr acc_identity_mask_t kEventElemPriv = 482;

// Set-ID bits of an element's stored file mode, read by check_setid.
constexpr tbs_fmode_t kSetUid = 0x800;
constexpr tbs_fmode_t kSetGid = 0x400;
// Preserve modes as returned by map_replica_get_fk_preserve, tested in acc_check_protect.
constexpr int kPreserveAlways = 1;
constexpr int kPreserveOnRequest = 3;
// Labels are read kLabelBatch at a time in acc_check_rmver; kGroupNameSize bounds the group name
// printed by check_group_list.
constexpr int kLabelBatch = 16;
constexpr size_t kGroupNameSize = 256;

const imsg_msg_table_t *acc() { return _acc_vob_msg_table_adr(); }

bool is_element(vob_mtype_t mtype) { return mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_FILE_ELEM; }
bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}
// Linear scan used to restrict an entry point's op argument to the codes it serves.
bool one_of(vob_op_t op, std::initializer_list<vob_op_t> ops) {
    for (const vob_op_t candidate : ops) {
        if (candidate == op) return true;
    }
    return false;
}

// The frame of one check: its trace, the caller's credentials held until the check ends, and
// the building blocks bound to the handle and the operation.
class Check {
public:
    // The trace is written on construction, before argument validation, so calls rejected as
    // invalid are traced as well.
    Check(vob_vob_h_t vobh, vob_op_t op, const char *routine) : vobh_(vobh), op_(op) {
        vob_read::trace_called(kAcc, routine);
    }
    // Copying is deleted so the credentials are freed once, by the one frame that holds them.
    Check(const Check &) = delete;
    Check &operator=(const Check &) = delete;
    // Only credentials that start actually obtained are freed; a frame rejected at validation or
    // failing start frees nothing.
    ~Check() {
        if (have_caller_) credutl_free_whole_credentials(&caller_);
    }

    // The caller's whole credentials; 1001 when they cannot be had.
    tbs_status_t start() {
        // On failure have_caller_ stays false, which is what keeps the destructor from freeing an
        // unfilled record.
        if (credutl_get_complete_whole_credentials(&caller_) != TBS_ST_OK) return TBS_ST_FAILED;
        have_caller_ = true;
        return TBS_ST_OK;
    }
    const credutl_whole_credentials_t *caller() const { return &caller_; }
    vob_op_t op() const { return op_; }

    // Passes the replica and the frame's operation through to acc_check_master; replica is 0
    // whenever a check names none.
    tbs_status_t master(tbs_dbid_t object, tbs_dbid_t replica = 0) const {
        return acc_check_master(replica, op_, object, vobh_);
    }
    // Empties the objects to lock-test, then collects what governs each object (0: only the
    // VOB object).
    tbs_status_t collect_first(tbs_dbid_t object, int pool = 0) const {
        acc_reset_lock_objs();
        return collect(object, pool);
    }
    // Adds to the list without emptying it, so within one check it must follow collect_first and
    // precede locks.
    tbs_status_t collect(tbs_dbid_t object, int pool = 0) const { return acc_collect_lock_objs(vobh_, object, pool); }
    // No room is given to hand back locked objects, so a lock found here fails the check outright.
    tbs_status_t locks() const { return acc_check_locks(vobh_, &caller_, op_, 0, nullptr, nullptr); }
    // The identity test with the remote-owner flag at 1 (or the caller's flag), not quiet.
    tbs_status_t identity(tbs_dbid_t object, tbs_dbid_t element, acc_identity_mask_t mask, tbs_dbid_t event = 0,
                          int *remote_owner = nullptr) const {
        // When the caller passes no flag, a local one at 1 is used, so each such call starts from
        // 1 and whatever is left in it is dropped.
        int fresh = 1;
        return acc_check_identity(remote_owner != nullptr ? remote_owner : &fresh, vobh_, object, element, event, mask,
                                  op_, &caller_, 0);
    }
    // Whether the objects of the list grant (refusals printed); 1001 when none does.
    tbs_status_t acl(const acc_acl_objs_t &list, int quiet = 0) const {
        // An error from the ACL walk is returned as is; only a walk that succeeds looks at the
        // granted flag the list points to.
        if (const tbs_status_t status = acc_check_acl_objs(vobh_, quiet, &list); status != TBS_ST_OK) return status;
        return *list.granted ? TBS_ST_OK : TBS_ST_FAILED;
    }
    // The object's ACL must grant the rights, asked for operation op.
    tbs_status_t acl_of(tbs_dbid_t object, tbs_acl_permission_set_t rights, vob_op_t op) const {
        int granted = 0;
        // A single object is asked, selected by ACC_ACL_FIRST; granted lives in this frame for as
        // long as the call needs it.
        return acl({op, object, 0, 0, 0, ACC_ACL_FIRST, rights, 0, &granted});
    }
    tbs_status_t acl_of(tbs_dbid_t object, tbs_acl_permission_set_t rights) const {
        return acl_of(object, rights, op_);
    }
    // Whether ACLs govern the meta type (elements when not given).
    tbs_status_t acls_on(bool *on, vob_mtype_t mtype = VOB_MTYPE_FILE_ELEM) const {
        // on is set even when the query fails; every caller returns the status before reading it.
        int enforced = 0;
        const tbs_status_t status = acc_check_acls_enforced(vobh_, mtype, &enforced);
        *on = enforced != 0;
        return status;
    }

private:
    // vobh_ and op_ are fixed for the frame's life and passed into every building block.
    vob_vob_h_t vobh_;
    vob_op_t op_;
    // Filled by start and owned by the frame until its destructor.
    credutl_whole_credentials_t caller_{};
    bool have_caller_ = false;
};

// The element's set-ID bits: a set-user-ID element admits its owner, a set-group-ID element
// its group's members, each besides the VOB owner and privileged users; a refusal adds text
// 17. *setid: either bit was set (and every test passed).
tbs_status_t check_setid(vob_vob_h_t vobh, const Check &check, tbs_dbid_t element, bool *setid) {
    *setid = false;
    // Only the mode of the stored file status is read.
    tbs_fstat_db_t fstat{};
    if (const tbs_status_t status = obj_get_fstat_db(vobh, element, OBJ_LINE_COUNT_STORED, &fstat);
        status != TBS_ST_OK) {
        return status;
    }
    // The bits are tested in turn, owner first, so an element with both must pass both identity
    // tests. Example: a mode with only 0x400 skips the owner test and takes only the group test.
    for (const auto &[bit, mask] : {std::pair{kSetUid, kElemOwnerPriv}, std::pair{kSetGid, kElemGroupPriv}}) {
        if ((fstat.mode & bit) == 0) continue;
        *setid = true;
        // *setid is set before the test, so on a refusal it is true alongside the failing status.
        if (const tbs_status_t status = check.identity(0, element, mask); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, acc(), ACC_MSG_SETID);
            return status;
        }
    }
    return TBS_ST_OK;
}

// The group must be one of the VOB owner's groups: else the message (text 35 or 36) with the
// group's name, and 1001.
tbs_status_t check_group_list(vob_vob_h_t vobh, const credutl_sid_t *group, int message) {
    const credutl_sid_credentials_t *owner = nullptr;
    // The VOB owner's credentials carry the group list that the given group must belong to.
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    if (credutl_has_group_sid(owner, group)) return TBS_ST_OK;
    char name[kGroupNameSize] = "";
    sysutl_gsid_to_group(group, 3, sizeof name, name);
    imsg_print(IMSG_ERROR, acc(), message, name);
    return TBS_ST_FAILED;
}

// Wrapper so the well-known lookups in this file read alike.
tbs_status_t wk_obj(vob_vob_h_t vobh, int index, tbs_dbid_t *dbid) { return map_get_wk_obj(vobh, index, dbid); }

// The mastership test of an attribute or label on the object: the type's own master for types
// mastered with the type, else the object its occurrence rule attaches the instance to.
tbs_status_t check_md_master(vob_vob_h_t vobh, const Check &check, tbs_dbid_t object, vob_mtype_t mtype,
                             tbs_dbid_t element, tbs_dbid_t branch, tbs_dbid_t type) {
    int kind = 0;
    if (const tbs_status_t status = type_get_master_kind(vobh, type, &kind); status != TBS_ST_OK) return status;
    tbs_dbid_t governing = 0;
    // A master kind other than the two named leaves governing at 0, and then no mastership test is
    // made.
    if (kind == TYPE_MASTER_UNSHARED) {
        governing = type;
    } else if (kind == TYPE_MASTER_SHARED) {
        int occurs = 0;
        if (const tbs_status_t status = type_get_occurs(vobh, type, &occurs); status != TBS_ST_OK) return status;
        // With TYPE_OCCURS_NONE the choice follows the object's kind: an element is tested itself,
        // a version or branch through its branch, anything else itself. Example: a shared type
        // with per-element occurrence, used on a version, tests the version's element.
        if (occurs == TYPE_OCCURS_NONE) {
            if (is_element(mtype)) governing = element;
            else if (is_version(mtype) || mtype == VOB_MTYPE_BRANCH) governing = branch;
            else governing = object;
        } else {
            // Any occurrence rule other than per element goes to the branch.
            governing = occurs == TYPE_OCCURS_PER_ELEMENT ? element : branch;
        }
    }
    if (governing != 0) {
        if (const tbs_status_t status = check.master(governing); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// For a version that is not checked out, the mastership test of its branch.
tbs_status_t check_version_branch_master(vob_vob_h_t vobh, const Check &check, tbs_dbid_t object,
                                         vob_mtype_t mtype) {
    // Non-versions pass, and so do checked-out versions; only a checked-in version needs its
    // branch mastered.
    if (!is_version(mtype)) return TBS_ST_OK;
    int checked_out = 0;
    if (const tbs_status_t status = ver_is_checked_out(vobh, object, &checked_out); status != TBS_ST_OK) {
        return status;
    }
    if (checked_out) return TBS_ST_OK;
    tbs_dbid_t branch = 0;
    if (const tbs_status_t status = map_ver_get_branch(vobh, object, &branch); status != TBS_ST_OK) return status;
    return check.master(branch);
}

}  // namespace

extern "C" tbs_status_t acc_check_checkout(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch, int reserved,
                                           int non_mastered_allowed) {
    Check check(vobh, kOpCheckout, "acc_check_checkout");
    // No credentials are held yet at this point, so an invalid call returns without anything to
    // free.
    if (vobh == nullptr || element == 0 || branch == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    // The branch must be mastered for a reserved checkout, or when non-mastered checkouts are not
    // allowed; an unreserved checkout with the allowance skips the test.
    if (reserved || !non_mastered_allowed) {
        if (const tbs_status_t status = check.master(branch); status != TBS_ST_OK) return status;
    }
    // Locks are collected from the branch, not the element, with the pool argument at 0.
    if (const tbs_status_t status = check.collect_first(branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    bool setid = false;
    // A set-ID element that passed its set-ID tests is admitted here without the ACL or identity
    // test; only elements with neither bit go on.
    if (const tbs_status_t status = check_setid(vobh, check, element, &setid); status != TBS_ST_OK || setid) {
        return status;
    }
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    // With ACLs enforced on elements, the element's ACL must grant the checkout right; otherwise
    // the element identity test decides.
    return acls ? check.acl_of(element, kModCheckout) : check.identity(0, element, kElemGroupOwnerPriv);
}

extern "C" tbs_status_t acc_check_checkin(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch,
                                          tbs_dbid_t version) {
    Check check(vobh, kOpCheckin, "acc_check_checkin");
    if (vobh == nullptr || element == 0 || branch == 0 || version == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    // Any mastership failure is reported as TBS_ST_NOT_MASTER, whatever status the test itself
    // returned.
    if (check.master(branch) != TBS_ST_OK) return TBS_ST_NOT_MASTER;
    if (const tbs_status_t status = check.collect_first(branch, 1); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    bool setid = false;
    // Unlike checkout, a set-ID element is not admitted early; it still faces the identity and ACL
    // tests that follow.
    if (const tbs_status_t status = check_setid(vobh, check, element, &setid); status != TBS_ST_OK) return status;
    // The identity test names the version as well as the element and always runs; with ACLs on,
    // the ACL test must pass in addition.
    if (const tbs_status_t status = check.identity(version, element, kCreatorElemOwnerPriv); status != TBS_ST_OK) {
        return status;
    }
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    // With ACLs off, the identity test above is the whole decision.
    return acls ? check.acl_of(element, kModCheckout) : TBS_ST_OK;
}

extern "C" tbs_status_t acc_check_uncheckout(vob_vob_h_t vobh, tbs_dbid_t version) {
    Check check(vobh, kOpUncheckout, "acc_check_uncheckout");
    if (vobh == nullptr || version == 0) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t branch = 0;
    tbs_dbid_t element = 0;
    ver_ckout_info_t checkout{};
    if (const tbs_status_t status = map_ver_get_branch(vobh, version, &branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = map_ver_get_elem(vobh, version, &element); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = ver_get_ckout_info(vobh, version, &checkout); status != TBS_ST_OK) return status;
    // The mastership test is given the replica that the version's checkout info records.
    if (const tbs_status_t status = check.master(branch, checkout.ckout_replica); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    // No ACL test is made; the identity test on the version and its element decides.
    return check.identity(version, element, kCreatorElemOwnerPriv);
}

extern "C" tbs_status_t acc_check_modcheckout(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t branch) {
    Check check(vobh, op, "acc_check_modcheckout");
    // Only the reserve and unreserve codes are served.
    if (!one_of(op, {kOpReserve, kOpUnreserve}) || vobh == nullptr || branch == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.master(branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = branch_get_elem(vobh, branch, &element); status != TBS_ST_OK) return status;
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    // The element's ACL is asked for the checkout right under the checkout operation, not under
    // the op passed in.
    return acls ? check.acl_of(element, kModCheckout, kOpCheckout) : check.identity(0, element, kElemGroupOwnerPriv);
}

extern "C" tbs_status_t acc_check_mkelem(vob_vob_h_t vobh, tbs_dbid_t element_type, tbs_dbid_t pool,
                                         tbs_dbid_t rolemap, const credutl_sid_t *group) {
    Check check(vobh, kOpMkelem, "acc_check_mkelem");
    if (vobh == nullptr || element_type == 0 || group == nullptr) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    // No mastership test is made; locks are gathered from the element type, then the pool, then
    // the controlling rolemap.
    if (const tbs_status_t status = check.collect_first(element_type); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect(pool); status != TBS_ST_OK) return status;
    // Rolemap locks go into the same shared list, so this call must sit between collect_first and
    // the lock test.
    if (const tbs_status_t status = acc_collect_controlling_rolemap_locks(vobh, 0, 0, rolemap, 0);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    // The new element's group must be among the VOB owner's groups.
    return check_group_list(vobh, group, ACC_MSG_CREATE_GROUP_NOT_IN_LIST);
}

extern "C" tbs_status_t acc_check_mkbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch_type,
                                           int skip_mastership) {
    Check check(vobh, kOpMkbranch, "acc_check_mkbranch");
    if (vobh == nullptr || element == 0 || branch_type == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t predefined = 0;
    if (const tbs_status_t status = wk_obj(vobh, kWkBranchType, &predefined); status != TBS_ST_OK) return status;
    // The predefined branch type at kWkBranchType needs no mastership test, nor does any type when
    // skip_mastership is set.
    if (branch_type != predefined && !skip_mastership) {
        if (const tbs_status_t status = check.master(branch_type); status != TBS_ST_OK) return status;
    }
    // The element's and the branch type's locks are tested together in the one lock test.
    if (const tbs_status_t status = check.collect_first(element, 1); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect(branch_type, 1); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    return acls ? check.acl_of(element, kModBranch) : check.identity(0, element, kElemGroupOwnerPriv);
}

extern "C" tbs_status_t acc_check_rmelem(vob_vob_h_t vobh, tbs_dbid_t element) {
    Check check(vobh, kOpRmelem, "acc_check_rmelem");
    if (vobh == nullptr || element == 0) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.master(element); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(element, 1); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &mtype); status != TBS_ST_OK) return status;
    // The controlling rolemap locks for this element and its meta type are added before the lock
    // test.
    if (const tbs_status_t status = acc_collect_controlling_rolemap_locks(vobh, element, mtype, 0, 1);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    // Without ACLs, the element identity test alone decides.
    if (!acls) return check.identity(0, element, kElemOwnerPriv);
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) return status;
    int granted = 0;
    // One list asks two things, selected by ACC_ACL_FIRST and ACC_ACL_SECOND: the element must
    // grant kRemove and the VOB object kVobRmelem.
    return check.acl({kOpRmelem, element, mtype, vob_object, VOB_MTYPE_VOB, ACC_ACL_FIRST | ACC_ACL_SECOND, kRemove,
                      kVobRmelem, &granted});
}

extern "C" tbs_status_t acc_check_rmbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch) {
    Check check(vobh, kOpRmbranch, "acc_check_rmbranch");
    if (vobh == nullptr || element == 0 || branch == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.master(branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(branch, 1); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    // Without ACLs, the identity test names the branch as the object, together with its element.
    return acls ? check.acl_of(element, kModBranch) : check.identity(branch, element, kCreatorElemOwnerPriv);
}

extern "C" tbs_status_t acc_check_rmver(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version) {
    Check check(vobh, kOpRmver, "acc_check_rmver");
    if (vobh == nullptr || element == 0 || version == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t branch = 0;
    // A version's mastership is tested through its branch, while its locks are collected from the
    // version itself.
    if (const tbs_status_t status = map_ver_get_branch(vobh, version, &branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.master(branch); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(version, 1); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    // Unless the caller is privileged, every label on the version must itself be removable, so
    // acc_check_modify_md runs for each label with kOpRmver.
    if (map_is_privileged(vobh, 1) != TBS_ST_OK) {
        ob_cursor_t *cursor = nullptr;
        // Labels come in batches of up to kLabelBatch; the loop ends once ver_next_labels leaves
        // the cursor null.
        do {
            tbs_dbid_t labels[kLabelBatch] = {};
            int count = 0;
            if (const tbs_status_t status = ver_next_labels(vobh, version, &cursor, kLabelBatch, labels, &count);
                status != TBS_ST_OK) {
                return status;
            }
            for (int i = 0; i < count; ++i) {
                // acc_check_modify_md builds its own frame and empties the shared lock list, which
                // is why the version's own lock test runs before this loop.
                if (const tbs_status_t status = acc_check_modify_md(kOpRmver, vobh, version, labels[i]);
                    status != TBS_ST_OK) {
                    if (cursor != nullptr) ob_cursor_close(vobh, &cursor);
                    // The cursor is closed on this early return so a partly read label list is not
                    // left open.
                    imsg_print(IMSG_ERROR, acc(), ACC_MSG_LOCKED_TYPE_LABEL);
                    return status;
                }
            }
        } while (cursor != nullptr);
    }
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    return acls ? check.acl_of(element, kRmver) : check.identity(version, element, kCreatorElemOwnerPriv);
}

extern "C" tbs_status_t acc_check_chpool(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t old_pool,
                                         tbs_dbid_t new_pool) {
    Check check(vobh, kOpChpool, "acc_check_chpool");
    if (vobh == nullptr || element == 0 || new_pool == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(element); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, element, &mtype); status != TBS_ST_OK) return status;
    // For a directory element the old pool's locks are not collected; for any other element both
    // pools' locks are.
    if (mtype != VOB_MTYPE_DIR_ELEM) {
        if (const tbs_status_t status = check.collect(old_pool); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = check.collect(new_pool); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    // The identity test names neither element nor object, only the VOB owner mask.
    return check.identity(0, 0, kVobOwnerPriv);
}

extern "C" tbs_status_t acc_check_chtype(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t new_type, int pool_flag) {
    Check check(vobh, kOpChtype, "acc_check_chtype");
    if (vobh == nullptr || object == 0 || new_type == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // A branch, or any object whose new type is mastered unshared, must have the new type mastered
    // before its own mastership is tested.
    bool type_master = mtype == VOB_MTYPE_BRANCH;
    if (!type_master) {
        int kind = 0;
        if (const tbs_status_t status = type_get_master_kind(vobh, new_type, &kind); status != TBS_ST_OK) {
            return status;
        }
        type_master = kind == TYPE_MASTER_UNSHARED;
    }
    if (type_master) {
        if (const tbs_status_t status = check.master(new_type); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = check.master(object); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(object, pool_flag); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect(new_type); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    // Elements take the kModProps ACL right or the element identity test. Branches take identity
    // on the branch and its element. Any other object takes identity only where
    // acc_identity_applies says it applies.
    if (is_element(mtype)) {
        bool acls = false;
        if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
        return acls ? check.acl_of(object, kModProps) : check.identity(0, object, kElemOwnerPriv);
    }
    if (mtype == VOB_MTYPE_BRANCH) {
        tbs_dbid_t element = 0;
        if (const tbs_status_t status = branch_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
        return check.identity(object, element, kCreatorElemOwnerPriv);
    }
    int applies = 0;
    if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
        return status;
    }
    return applies ? check.identity(object, 0, kObjOwnerPriv) : TBS_ST_OK;
}

extern "C" tbs_status_t acc_check_moddir(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t dir_version, int writable,
                                         int master) {
    Check check(vobh, op, "acc_check_moddir");
    if (!one_of(op, {kOpLnname, kOpRmname}) || vobh == nullptr || dir_version == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    ver_ckout_info_t checkout{};
    bool checked_out = true;
    // TBS_ST_NOT_FOUND means the directory version is not checked out: the checkout replica passed
    // on is 0, and the element's locks are collected below.
    if (const tbs_status_t status = ver_get_ckout_info(vobh, dir_version, &checkout); status == TBS_ST_NOT_FOUND) {
        checked_out = false;
        checkout.ckout_replica = 0;
    } else if (status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = map_ver_get_elem(vobh, dir_version, &element); status != TBS_ST_OK) {
        return status;
    }
    int replicated = 0;
    // replicated stays 0 unless master is set, so without master no mastership test is made at
    // all.
    if (master) {
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    }
    if (replicated) {
        tbs_dbid_t lost_found = 0;
        if (const tbs_status_t status = wk_obj(vobh, kWkDirElem, &lost_found); status != TBS_ST_OK) return status;
        // The well-known directory element at kWkDirElem is exempt from the branch mastership
        // test.
        if (element != lost_found) {
            tbs_dbid_t branch = 0;
            if (const tbs_status_t status = map_ver_get_branch(vobh, dir_version, &branch); status != TBS_ST_OK) {
                return status;
            }
            if (const tbs_status_t status = check.master(branch, checkout.ckout_replica); status != TBS_ST_OK) {
                return status;
            }
        }
    }
    // Locks come from the VOB object, plus the element when the version is not checked out.
    if (const tbs_status_t status = check.collect_first(0); status != TBS_ST_OK) return status;
    if (!checked_out) {
        if (const tbs_status_t status = check.collect(element); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    // A writable directory passes; otherwise the version must pass the identity test with the VOB
    // owner mask.
    return writable ? TBS_ST_OK : check.identity(dir_version, 0, kVobOwnerPriv);
}

extern "C" tbs_status_t acc_check_mkslink(vob_vob_h_t vobh, const credutl_sid_t *group) {
    Check check(vobh, kOpMkslink, "acc_check_mkslink");
    if (vobh == nullptr || group == nullptr) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    // Only the VOB object's locks are tested before the group check.
    if (const tbs_status_t status = check.collect_first(0); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    return check_group_list(vobh, group, ACC_MSG_CREATE_GROUP_NOT_IN_LIST);
}

extern "C" tbs_status_t acc_check_rmslink(vob_vob_h_t vobh, tbs_dbid_t slink) {
    Check check(vobh, kOpRmslink, "acc_check_rmslink");
    if (vobh == nullptr || slink == 0) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.master(slink); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(0); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    // With ACLs on, the VOB's kVobRmelem right is required and the identity test still follows;
    // both must pass.
    if (acls) {
        int granted = 0;
        if (const tbs_status_t status = check.acl({kOpRmslink, 0, 0, 0, 0, ACC_ACL_VOB, kVobRmelem, 0, &granted});
            status != TBS_ST_OK) {
            return status;
        }
    }
    return check.identity(slink, 0, kObjOwnerPriv);
}

extern "C" tbs_status_t acc_check_protect(vob_vob_h_t vobh, tbs_dbid_t object, const credutl_sid_t *group,
                                          int preserve) {
    Check check(vobh, kOpProtect, "acc_check_protect");
    if (vobh == nullptr || object == 0 || group == nullptr) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    // A mode preserves when it is kPreserveAlways, or kPreserveOnRequest with the caller's
    // preserve flag set. Example: mode 3 with preserve 0 does not preserve.
    const auto preserving = [&](int mode) { return mode == kPreserveAlways || (mode == kPreserveOnRequest && preserve); };
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) return status;
    int mode = 0;
    if (const tbs_status_t status = map_replica_get_fk_preserve(vobh, local, &mode); status != TBS_ST_OK) {
        return status;
    }
    // When the object's master differs from the local replica, the master's mode replaces the
    // local one, and mastership is tested only if that mode preserves as well.
    if (preserving(mode)) {
        tbs_dbid_t master = 0;
        if (const tbs_status_t status = obj_get_master(vobh, object, 0, &master); status != TBS_ST_OK) return status;
        if (master != local) {
            if (const tbs_status_t status = map_replica_get_fk_preserve(vobh, master, &mode); status != TBS_ST_OK) {
                return status;
            }
        }
        if (preserving(mode)) {
            if (const tbs_status_t status = check.master(object, master); status != TBS_ST_OK) return status;
        }
    }
    if (const tbs_status_t status = check.collect_first(object, 1); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    int applies = 0;
    if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
        return status;
    }
    if (applies) {
        if (const tbs_status_t status = check.identity(object, 0, kObjOwnerPriv); status != TBS_ST_OK) return status;
    }
    // A group of one sub-authority leaves the group as it is.
    if (group->bytes[1] == 1) return TBS_ST_OK;
    // The group may change for privileged callers, for members of the new group, or during replay;
    // for the listed meta types it must also be in the VOB owner's list.
    if (credutl_is_privileged(check.caller()) || credutl_has_group_whole(check.caller(), group) ||
        map_is_replaying(vobh)) {
        switch (mtype) {
        case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 11: case 26:
            return check_group_list(vobh, group, ACC_MSG_GROUP_NOT_IN_LIST);
        default:
            return TBS_ST_OK;
        }
    }
    // Two messages are printed: the refused operation, then the reason concerning the new group.
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_NO_PERMISSION, acc_internal::op_text(kOpProtect).c_str());
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_NEW_GROUP);
    return TBS_ST_FAILED;
}

extern "C" tbs_status_t acc_check_lock_unlock(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, int master) {
    Check check(vobh, op, "acc_check_lock_unlock");
    if (!one_of(op, {kOpLock, kOpUnlock}) || vobh == nullptr || object == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // With master set, the object's mastership is tested before anything else.
    if (master) {
        if (const tbs_status_t status = check.master(object); status != TBS_ST_OK) return status;
    }
    // The object's own lock is not tested; unlocking the VOB object tests none.
    if (op == kOpLock || mtype != VOB_MTYPE_VOB) {
        if (const tbs_status_t status = check.collect_first(0); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    }
    int applies = 0;
    if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
        return status;
    }
    // Objects for which identity does not apply pass once the lock test is done.
    if (!applies) return TBS_ST_OK;
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls, mtype); status != TBS_ST_OK) return status;
    if (!acls) {
        // Without ACLs the identity test follows the kind: VOB and pool use the VOB owner mask,
        // elements the element mask, branches the branch with its element, and anything else the
        // object mask.
        if (mtype == VOB_MTYPE_VOB || mtype == VOB_MTYPE_POOL) return check.identity(0, 0, kVobOwnerPriv);
        if (is_element(mtype)) return check.identity(0, object, kElemOwnerPriv);
        if (mtype == VOB_MTYPE_BRANCH) {
            tbs_dbid_t element = 0;
            if (const tbs_status_t status = branch_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
            return check.identity(object, element, kCreatorElemOwnerPriv);
        }
        return check.identity(object, 0, kObjOwnerPriv);
    }
    if (mtype == VOB_MTYPE_VOB) {
        int privileged = 0;
        // The privileged test is quiet. TBS_ST_OK or any error ends the check here. Only
        // TBS_ST_FAILED, not granted, falls through to the VOB ACL test, which does print its
        // refusals.
        if (const tbs_status_t status =
                check.acl({op, 0, 0, 0, 0, ACC_ACL_PRIVILEGED, 0, 0, &privileged}, 1);
            status != TBS_ST_FAILED) {
            return status;
        }
        int granted = 0;
        return check.acl({op, 0, 0, 0, 0, ACC_ACL_VOB, kLockRight, 0, &granted});
    }
    tbs_dbid_t governing = object;
    // A version's lock right is asked of its element's ACL.
    if (is_version(mtype)) {
        if (const tbs_status_t status = map_ver_get_elem(vobh, object, &governing); status != TBS_ST_OK) return status;
    }
    return check.acl_of(governing, kLockRight);
}

extern "C" tbs_status_t acc_check_modify_hlink(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object,
                                               tbs_dbid_t hlink_type, tbs_dbid_t hlink, int skip_mastership,
                                               int locks_done, int other_vob, int vob_object, int *remote_owner) {
    Check check(vobh, op, "acc_check_modify_hlink");
    if (!one_of(op, {kOpMkhlink, kOpRmhlink}) || vobh == nullptr || object == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = obj_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
    int type_index = 0;
    // type_index stays 0 without a hyperlink type, so neither well-known index below can match.
    if (hlink_type != 0) {
        if (const tbs_status_t status = map_find_wk_obj(vobh, hlink_type, VOB_MTYPE_HLINK_TYPE, &type_index);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // For a hyperlink to another VOB only mastership can be tested: only when removing one of the
    // two well-known types without skip_mastership, against the hyperlink when given, else the
    // object. No lock or identity test runs.
    if (other_vob) {
        if (op == kOpRmhlink && !skip_mastership && (type_index == kWkHlinkType66 || type_index == kWkHlinkType35)) {
            return check.master(hlink != 0 ? hlink : object);
        }
        return TBS_ST_OK;
    }
    if (!skip_mastership) {
        // Removal asks the hyperlink's master; creation asks the type's master, and only for types
        // mastered unshared.
        if (op == kOpRmhlink && hlink != 0) {
            if (const tbs_status_t status = check.master(hlink); status != TBS_ST_OK) return status;
        } else if (op == kOpMkhlink && hlink_type != 0) {
            int kind = 0;
            if (const tbs_status_t status = type_get_master_kind(vobh, hlink_type, &kind); status != TBS_ST_OK) {
                return status;
            }
            if (kind == TYPE_MASTER_UNSHARED) {
                if (const tbs_status_t status = check.master(hlink_type); status != TBS_ST_OK) return status;
            }
        }
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check_version_branch_master(vobh, check, object, mtype); status != TBS_ST_OK) {
        return status;
    }
    // The element governs locks and ACLs when the object belongs to one; otherwise the object
    // itself does.
    const tbs_dbid_t governing = element != 0 ? element : object;
    // locks_done lets a caller that already ran the lock test skip it; with hlink_type 0,
    // collect_first gathers only the VOB object.
    if (!locks_done) {
        if (const tbs_status_t status = check.collect_first(hlink_type); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check.collect(governing); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    }
    int applies = 0;
    if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
        return status;
    }
    if (!applies) return TBS_ST_OK;
    // On the VOB object, the well-known type at index 35 passes without an identity test unless
    // vob_object is set.
    if (mtype == VOB_MTYPE_VOB && !vob_object && type_index == kWkHlinkType35) return TBS_ST_OK;
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls, mtype); status != TBS_ST_OK) return status;
    if (acls) return check.acl_of(governing, kModHlink);
    // remote_owner is passed through, so the caller sees what acc_check_identity leaves in it.
    if (element != 0) return check.identity(0, element, kElemGroupOwnerPriv, 0, remote_owner);
    if (mtype == VOB_MTYPE_VOB) return check.identity(object, 0, kVobOwnerPriv, 0, remote_owner);
    return check.identity(object, 0, kObjGroupOwnerPriv, 0, remote_owner);
}

extern "C" tbs_status_t acc_check_modify_md(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t type) {
    Check check(vobh, op, "acc_check_modify_md");
    // kOpRmver is accepted because acc_check_rmver checks each label of a version through here.
    if (!one_of(op, {kOpRmver, kOpMklabel, kOpMkattr, kOpMktrigger, kOpRmlabel, kOpRmattr, kOpRmtrigger}) ||
        vobh == nullptr || object == 0 || type == 0) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    tbs_dbid_t branch = 0;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = obj_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
    // A branch is looked up only for objects inside an element; otherwise it stays 0.
    if (element != 0) {
        if (const tbs_status_t status = obj_get_branch(vobh, object, &branch); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // Mastership is tested only for label and attribute changes; triggers and kOpRmver go straight
    // to the lock test.
    if (one_of(op, {kOpMklabel, kOpMkattr, kOpRmlabel, kOpRmattr})) {
        if (const tbs_status_t status = check_md_master(vobh, check, object, mtype, element, branch, type);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = check_version_branch_master(vobh, check, object, mtype);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // The type's locks and the object's own locks are tested together.
    if (const tbs_status_t status = check.collect_first(type); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect(object); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    int applies = 0;
    if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
        return status;
    }
    if (!applies) return TBS_ST_OK;
    const bool trigger = op == kOpMktrigger || op == kOpRmtrigger;
    // A trigger on an object outside any element is decided by identity alone, without asking
    // ACLs.
    if (trigger && element == 0) return check.identity(object, 0, kObjGroupOwnerPriv);
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls, mtype); status != TBS_ST_OK) return status;
    if (acls) {
        // The right follows the operation: triggers ask kModTrig, attributes kModAttr, and labels
        // and kOpRmver kModLabel. Example: kOpMkattr on a version, with ACLs on, asks the
        // version's element for kModAttr.
        const tbs_acl_permission_set_t right =
            trigger ? kModTrig : (op == kOpMkattr || op == kOpRmattr ? kModAttr : kModLabel);
        return check.acl_of(element != 0 ? element : object, right);
    }
    return element != 0 ? check.identity(0, element, kElemGroupOwnerPriv)
                        : check.identity(object, 0, kObjGroupOwnerPriv);
}

extern "C" tbs_status_t acc_check_modtask(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op) {
    Check check(vobh, op, "acc_check_modtask");
    if (vobh == nullptr || object == 0) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.master(object); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(object); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = obj_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    int applies = 0;
    if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
        return status;
    }
    if (!applies) return TBS_ST_OK;
    // Objects outside any element take the object identity test; ACLs are consulted only for
    // elements.
    if (element == 0) return check.identity(object, 0, kObjGroupOwnerPriv);
    bool acls = false;
    if (const tbs_status_t status = check.acls_on(&acls); status != TBS_ST_OK) return status;
    // The element's ACL is asked under kOpMktask, whatever op was passed in.
    return acls ? check.acl_of(element, kModTask, kOpMktask) : check.identity(0, element, kElemGroupOwnerPriv);
}

extern "C" tbs_status_t acc_check_chevent(vob_vob_h_t vobh, tbs_dbid_t event) {
    Check check(vobh, kOpChevent, "acc_check_chevent");
    if (vobh == nullptr || event == 0) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    if (const tbs_status_t status = check.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t object = 0;
    tbs_dbid_t second = 0;
    // Mastership, locks and identity all concern the object the event is recorded on, not the
    // event itself.
    if (const tbs_status_t status = event_get_obj(vobh, event, &object, &second); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = obj_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.master(object); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.collect_first(object); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.locks(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    int applies = 0;
    if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
        return status;
    }
    if (!applies) return TBS_ST_OK;
    // The identity test also names the event, and the mask differs for objects inside an element.
    return check.identity(object, element, element != 0 ? kEventElemPriv : kEventObjPriv, event);
}
