// Access checks of VOB-wide operations, ordinary objects, types, policies, role maps,
// mastership changes, the VOB's protection switches, event identities, the process engine
// override and the process-model objects, built from the lock, mastership, identity and ACL
// tests.
#include <initializer_list>

#include "acc_internal.h"
#include "kssvclib/credutl_init.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/nt_priv.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/type.h"

namespace {

// Operation codes that this file passes unchanged to the mastership, lock, identity and ACL
// checks, and that it compares with callers' op arguments. Only these codes are named here; the
// bare numbers in the one_of lists below are further codes of the same kind.
constexpr vob_op_t kOpModifyVob = 0;
constexpr vob_op_t kOpMktype = 5;
constexpr vob_op_t kOpRmtype = 6;
constexpr vob_op_t kOpMklabel = 19;
constexpr vob_op_t kOpRmlabel = 23;
constexpr vob_op_t kOpProtect = 30;
constexpr vob_op_t kOpRmdo = 31;
constexpr vob_op_t kOpMkdo = 34;
constexpr vob_op_t kOpModtype = 35;
constexpr vob_op_t kOpRmvob = 38;
constexpr vob_op_t kOpRmreplica = 46;
constexpr vob_op_t kOpChmaster = 49;
constexpr vob_op_t kOpMkactivity = 58;
constexpr vob_op_t kOpMkuser = 61;
constexpr vob_op_t kOpChactivity = 63;
constexpr vob_op_t kOpRename = 66;
constexpr vob_op_t kOpSetwork = 68;
constexpr vob_op_t kOpReconstruct = 70;
constexpr vob_op_t kOpModcheckpoint = 72;
constexpr vob_op_t kOpRmactivity = 75;
constexpr vob_op_t kOpRmcheckpoint = 76;
constexpr vob_op_t kOpModuser = 77;
constexpr vob_op_t kOpUnsetwork = 78;
constexpr vob_op_t kOpSetactivity = 95;
constexpr vob_op_t kOpChstream = 97;
constexpr vob_op_t kOpChbl = 100;
constexpr vob_op_t kOpSetactivityNone = 112;
constexpr vob_op_t kOpSetstream = 116;
constexpr vob_op_t kOpUnsetstream = 117;
constexpr vob_op_t kOpProtectvob = 120;
constexpr vob_op_t kOpMkpolicy = 123;
constexpr vob_op_t kOpRmpolicy = 124;
constexpr vob_op_t kOpMkrolemap = 125;
constexpr vob_op_t kOpRmrolemap = 126;
constexpr vob_op_t kOpSetrolemap = 127;
constexpr vob_op_t kOpModpolicy = 130;
constexpr vob_op_t kOpModrolemap = 131;

// Identity masks. kObjectOwner adds the object's owner to the VOB owner and privileged callers,
// and kObjectGroupOrOwner also adds the object's group. kElementOwner instead adds the object's
// creator and the element's owner to the VOB owner and privileged callers.
constexpr acc_identity_mask_t kVobOwnerOrPrivileged = ACC_ID_VOB_OWNER | ACC_ID_PRIVILEGED;
constexpr acc_identity_mask_t kObjectOwner = ACC_ID_OBJ_OWNER | kVobOwnerOrPrivileged;
constexpr acc_identity_mask_t kObjectGroupOrOwner = ACC_ID_OBJ_GROUP | kObjectOwner;
constexpr acc_identity_mask_t kElementOwner = ACC_ID_OBJ_CREATOR | ACC_ID_ELEM_OWNER | kVobOwnerOrPrivileged;

// Single-bit ACL permission sets that acl_grants asks for in the mkrolemap, setrolemap and
// chmaster checks.
constexpr tbs_acl_permission_set_t kMkrolemapRight = 0x2;
constexpr tbs_acl_permission_set_t kSetRolemapRight = 0x40000;
constexpr tbs_acl_permission_set_t kChmasterRight = 0x800000;

// kAclFeatureLevel is the VOB feature level from which mktype and mkrolemap take their ACL paths.
// kProcessVob is compared with the VOB type in the chmaster check. The two kWk values are keys
// given to map_get_wk_obj. kMostBaselineLinks sizes the hyperlink buffer of the modmaster check.
constexpr int kAclFeatureLevel = 8;
constexpr int kProcessVob = 2;
constexpr int kWkPredefinedUser = 60;
constexpr int kWkBaselineLbtype = 69;
constexpr int kMostBaselineLinks = 10;

// Scans a short literal list in order; an empty list yields false. It both validates op codes and
// picks meta-type cases, e.g. one_of(45, {28, 34, 45}) is true at the third member.
bool one_of(int value, std::initializer_list<int> set) {
    for (const int member : set) {
        if (member == value) return true;
    }
    return false;
}

// Module message table used by every ACC_MSG_* print in this file; separators and line ends come
// from the common TBS table instead.
const imsg_msg_table_t *acc() { return _acc_vob_msg_table_adr(); }

// Meta types whose objects have a master replica of their own to test.
bool has_own_master(vob_mtype_t mtype) {
    // A pure membership test with no lookup: a meta type passes if it is in the literal list or in
    // the range 27 through 44. So has_own_master(30) is true through the range, and
    // has_own_master(17) is false because 17 is in neither.
    return one_of(mtype, {1, 2, 5, 7, 10, 11, 13, 14, 15, 16, 18, 20, 24}) || (mtype >= 27 && mtype <= 44);
}

// The caller's whole credentials, freed on every path out of a check.
class Caller {
public:
    Caller() = default;
    Caller(const Caller &) = delete;
    Caller &operator=(const Caller &) = delete;
    // Frees only after a successful get, so a failed or never-attempted fetch is not freed a
    // second time.
    ~Caller() {
        if (held_) credutl_free_whole_credentials(&credentials_);
    }
    // 1001 when they cannot be had.
    tbs_status_t get() {
        // A second call within the same check reuses the credentials already held instead of
        // fetching them again.
        if (held_) return TBS_ST_OK;
        if (credutl_get_complete_whole_credentials(&credentials_) != TBS_ST_OK) {
            // A failed fetch may have filled part of the structure, so it is freed and zeroed
            // here. held_ stays false, which keeps the destructor from freeing it again.
            credutl_free_whole_credentials(&credentials_);
            credentials_ = credutl_whole_credentials_t{};
            return TBS_ST_FAILED;
        }
        held_ = true;
        return TBS_ST_OK;
    }
    // Overloads unary &, so &caller_ inside Check yields the credentials pointer the lower checks
    // expect rather than the Caller object. Copying is deleted because the destructor owns the
    // free.
    const credutl_whole_credentials_t *operator&() const { return &credentials_; }

private:
    credutl_whole_credentials_t credentials_{};
    // True only between a successful get and destruction.
    bool held_ = false;
};

// The building blocks as one check uses them on one handle.
class Check {
public:
    // The lock and identity helpers pass &caller_, so credentials() must have succeeded before
    // they run; otherwise they see the zeroed structure.
    explicit Check(vob_vob_h_t vobh) : vobh_(vobh) {}

    tbs_status_t credentials() { return caller_.get(); }
    const credutl_whole_credentials_t *caller() const { return &caller_; }
    // Passes 0 as the master replica. The set_rolemap and chmaster checks instead call
    // acc_check_master directly with a replica they have looked up.
    tbs_status_t master(tbs_dbid_t object, vob_op_t op) const { return acc_check_master(0, op, object, vobh_); }
    // Static because acc_reset_lock_objs takes no handle, so the list it empties is not held in
    // this Check. collect, add_vob_object and acc_add_lock_obj append to that same list, and locks
    // tests it as a whole. The checks here reset before building a list so objects from an earlier
    // check are not tested again.
    static void reset() { acc_reset_lock_objs(); }
    // pool_flag is passed straight through; acc_check_referenced_objs is the only caller here that
    // gives 1.
    tbs_status_t collect(tbs_dbid_t object, int pool_flag = 0) const {
        return acc_collect_lock_objs(vobh_, object, pool_flag);
    }
    // Resolves the VOB's well-known object and appends only that object, without collecting what
    // governs it. A failed lookup returns before the list changes.
    tbs_status_t add_vob_object() const {
        tbs_dbid_t vob_object = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
            return status;
        }
        return acc_add_lock_obj(vob_object);
    }
    tbs_status_t locks(vob_op_t op) const { return acc_check_locks(vobh_, &caller_, op, 0, nullptr, nullptr); }
    // remote_owner is passed as the address of this parameter, so anything the callee writes to it
    // is not seen by the caller of identity. quiet is passed straight through; only
    // acc_check_sum_permission sets it here.
    tbs_status_t identity(tbs_dbid_t object, tbs_dbid_t element, acc_identity_mask_t mask, vob_op_t op,
                          int remote_owner = 1, int quiet = 0) const {
        return acc_check_identity(&remote_owner, vobh_, object, element, 0, mask, op, &caller_, quiet);
    }
    // Mastership of object, then the locks of what governs it.
    tbs_status_t master_and_locks(tbs_dbid_t object, vob_op_t op) const {
        // A mastership refusal returns before the lock list is touched.
        if (const tbs_status_t status = master(object, op); status != TBS_ST_OK) return status;
        return collect_and_lock(object, op);
    }
    tbs_status_t collect_and_lock(tbs_dbid_t object, vob_op_t op) const {
        // Resetting first drops any objects added before this call, so only object's own
        // collection is tested.
        reset();
        if (const tbs_status_t status = collect(object); status != TBS_ST_OK) return status;
        return locks(op);
    }
    tbs_status_t feature_level(int *level) const { return map_get_feature_level(vobh_, level); }
    tbs_status_t vob_type(int *type) const { return map_get_vob_type(vobh_, type); }
    tbs_status_t vob_object(tbs_dbid_t *dbid) const { return map_get_wk_obj(vobh_, MAP_WKOBJ_VOB, dbid); }

private:
    vob_vob_h_t vobh_;
    Caller caller_;
};

// Starts a check: a null handle or object is refused; replay passes (*done set).
tbs_status_t enter(vob_vob_h_t vobh, std::initializer_list<tbs_dbid_t> required, int line, bool *done) {
    *done = false;
    // line is the caller's __LINE__ through ACC_ENTER, so the invalid-argument report names the
    // check that was entered rather than this helper.
    if (vobh == nullptr) return vob_read::invalid_arg(acc_internal::kIntError, "acc", line);
    // Only the ids listed are tested for zero. Ids left out of a check's ACC_ENTER list, such as
    // governing in acc_check_rmdo, are not.
    for (const tbs_dbid_t dbid : required) {
        if (dbid == 0) return vob_read::invalid_arg(acc_internal::kIntError, "acc", line);
    }
    *done = map_is_replaying(vobh) != 0;
    // Argument errors are reported before the replay test, so a null handle or a zero id fails
    // even while replaying; replay can only pass a valid call.
    return TBS_ST_OK;
}

// Returns from the enclosing check on a bad argument. During replay it returns TBS_ST_OK without
// getting credentials or testing anything. The do/while lets it stand as one statement before a
// semicolon.
#define ACC_ENTER(vobh, ...)                                                                         \
    do {                                                                                             \
        bool replaying_ = false;                                                                     \
        if (const tbs_status_t status_ = enter((vobh), {__VA_ARGS__}, __LINE__, &replaying_);       \
            status_ != TBS_ST_OK) {                                                                  \
            return status_;                                                                          \
        }                                                                                            \
        if (replaying_) return TBS_ST_OK;                                                            \
    } while (0)

// The lock of the VOB object alone, for op.
tbs_status_t vob_wide_locks(vob_vob_h_t vobh, vob_op_t op) {
    // Used when making change-set process objects: the only lock tested is the VOB object's, under
    // the make op from kPflOps.
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    Check::reset();
    if (const tbs_status_t status = check.add_vob_object(); status != TBS_ST_OK) return status;
    return check.locks(op);
}

// Whether the caller is the VOB owner (no remote test, no message) or holds privileged
// credentials on the VOB's server.
tbs_status_t owner_or_privileged(vob_vob_h_t vobh, const credutl_whole_credentials_t *caller, bool *passes) {
    *passes = map_has_priv_creds_on_server(vobh) != 0;
    // Privileged credentials on the VOB's server decide without the owner lookup. If
    // acc_is_vob_owner fails, *passes keeps the false it already holds and the error is returned.
    if (*passes) return TBS_ST_OK;
    int is_owner = 0;
    if (const tbs_status_t status = acc_is_vob_owner(vobh, kOpModifyVob, nullptr, caller, 1, 0, &is_owner);
        status != TBS_ST_OK) {
        return status;
    }
    *passes = is_owner != 0;
    return TBS_ST_OK;
}

// "VOB owner", the separator, the privileged class and the line end, with kind.
void print_owner_or_privileged(int kind, vob_vob_h_t vobh) {
    // Callers print the leading message and the final line end themselves, and choose the message
    // kind for each part.
    imsg_print(kind, acc(), ACC_MSG_VOB_OWNER);
    imsg_print(kind, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_SEPARATOR);
    acc_print_privileged_class(kind, vobh);
}

// A mastership kind of 2: instances carry their own master.
tbs_status_t unshared(vob_vob_h_t vobh, tbs_dbid_t type, bool *answer) {
    int kind = 0;
    // *answer is written only when the mastership kind could be read, so callers start their flag
    // at false.
    if (const tbs_status_t status = type_get_master_kind(vobh, type, &kind); status != TBS_ST_OK) return status;
    *answer = kind == TYPE_MASTER_UNSHARED;
    return TBS_ST_OK;
}

// The caller's right on object (or on the VOB object with ACC_ACL_VOB), asked for op.
tbs_status_t acl_grants(vob_vob_h_t vobh, vob_op_t op, uint32_t mask, tbs_dbid_t object,
                        tbs_acl_permission_set_t rights, int quiet, int *granted) {
    // Builds a one-entry list whose two permission fields both carry rights. *granted is filled by
    // acc_check_acl_objs, and quiet is passed straight through.
    const acc_acl_objs_t list{op, object, 0, 0, 0, mask, rights, rights, granted};
    return acc_check_acl_objs(vobh, quiet, &list);
}

// The operation kinds of the change-set process objects by meta type: make, remove, modify.
struct PflOps {
    vob_mtype_t mtype;
    vob_op_t make;
    vob_op_t remove;
    vob_op_t modify;
};
// One row per meta type with its make, remove and modify op codes; the row for 38 carries
// kOpMkactivity, kOpRmactivity and kOpChactivity. The rows are read by the mk, rm and mod
// change-set checks and by acc_check_sum_permission.
constexpr PflOps kPflOps[] = {
    {35, 105, 106, 115}, {36, 107, 109, 108}, {37, 102, 104, 103}, {38, 58, 75, 63},
    {39, 96, 98, 97},    {40, 118, 119, 114}, {41, 99, 101, 100},
};

const PflOps *pfl_ops(vob_mtype_t mtype) {
    // Linear scan. A meta type without a row returns nullptr, which every caller here turns into
    // TBS_ST_FAILED.
    for (const PflOps &ops : kPflOps) {
        if (ops.mtype == mtype) return &ops;
    }
    return nullptr;
}

// Shared by the three protectvob switch checks. Only kOpProtectvob adds a mastership test of the
// VOB object; kOpModifyVob goes straight to the locks.
tbs_status_t protectvob_switch(vob_vob_h_t vobh, vob_op_t op) {
    ACC_ENTER(vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // Server privilege is required before anything else is looked up, so a caller without it fails
    // here whatever the locks would say.
    if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = check.vob_object(&vob_object); status != TBS_ST_OK) return status;
    if (op == kOpProtectvob) {
        if (const tbs_status_t status = check.master(vob_object, op); status != TBS_ST_OK) return status;
    }
    // Unlike add_vob_object, this also collects what governs the VOB object.
    return check.collect_and_lock(vob_object, op);
}

// Shared by mkvermap and rmvermap, with kOpMklabel and kOpRmlabel.
tbs_status_t vermap(vob_vob_h_t vobh, tbs_dbid_t label_type, vob_op_t op) {
    ACC_ENTER(vobh, label_type);
    bool own_master = false;
    if (const tbs_status_t status = unshared(vobh, label_type, &own_master); status != TBS_ST_OK) return status;
    // A label type whose instances share mastership is reported as an invalid argument, not as a
    // permission refusal.
    if (!own_master) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    return check.master_and_locks(label_type, op);
}

}  // namespace

// ---- VOB-wide operations and ordinary objects ----

extern "C" tbs_status_t acc_check_simple(vob_op_t op, vob_vob_h_t vobh) {
    // The op is tested before ACC_ENTER, so a wrong op is refused even during replay.
    if (!one_of(op, {kOpModifyVob, kOpRmvob, kOpReconstruct})) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    ACC_ENTER(vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // kOpRmvob skips the VOB-object lock test and goes straight to the identity test. kOpModifyVob
    // and kOpReconstruct test the lock first.
    if (op != kOpRmvob) {
        Check::reset();
        if (const tbs_status_t status = check.add_vob_object(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check.locks(op); status != TBS_ST_OK) return status;
    }
    // kOpModifyVob needs only the lock. kOpRmvob and kOpReconstruct also need the VOB owner or a
    // privileged caller.
    if (op == kOpModifyVob) return TBS_ST_OK;
    return check.identity(0, 0, kVobOwnerOrPrivileged, op);
}

namespace {

tbs_status_t simple_create_subr(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type, const tbs_fstat_db_t *identity) {
    // The accepted op codes. acc_check_do_create supplies kOpMkdo with type 0;
    // acc_check_simple_create supplies a type.
    if (!one_of(op, {28, kOpMkdo, 45, 59, 60, 64, 79})) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    ACC_ENTER(vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // With type 0 there is no meta type to read and no mastership test, but the lock collection
    // below still runs with object 0.
    if (type != 0) {
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) return status;
        bool own_master = false;
        // The mastership kind is read only for these meta types; for any other type own_master
        // stays false and no mastership test is made. Example: a type of meta type 15 whose kind
        // is unshared gets check.master(type, op).
        if (one_of(mtype, {15, 20, 16, 27, 29})) {
            if (const tbs_status_t status = unshared(vobh, type, &own_master); status != TBS_ST_OK) return status;
        }
        if (own_master) {
            if (const tbs_status_t status = check.master(type, op); status != TBS_ST_OK) return status;
        }
    }
    if (const tbs_status_t status = check.collect_and_lock(type, op); status != TBS_ST_OK) return status;
    // Ops 28, 45 and 64 require the VOB owner or a privileged caller. The other accepted ops end
    // after the locks, apart from the group test below.
    if (one_of(op, {28, 45, 64})) return check.identity(0, 0, kVobOwnerOrPrivileged, op);
    // Only a kOpMkdo call that carries an identity goes further; kOpMkdo without one passes once
    // the locks have passed.
    if (op != kOpMkdo || identity == nullptr) return TBS_ST_OK;
    credutl_sid_credentials_t made{};
    // Builds credentials from the new object's owner and group so the group can be compared with
    // the VOB owner's groups.
    if (credutl_init_sid_credentials(&made, &identity->owner, &identity->group) != TBS_ST_OK) return TBS_ST_FAILED;
    const credutl_sid_credentials_t *owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &owner); status != TBS_ST_OK) return status;
    // The new object's group must be one of the VOB owner's groups; otherwise its name is printed
    // and the check fails.
    if (credutl_has_group_sid(owner, &made.group)) return TBS_ST_OK;
    // Starts as "?" so the message still has text if the name cannot be resolved; the result of
    // sysutl_gsid_to_group is not tested.
    char group[256] = "?";
    sysutl_gsid_to_group(&made.group, 3, sizeof group, group);
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_CREATE_GROUP_NOT_IN_LIST, group);
    return TBS_ST_FAILED;
}

}  // namespace

extern "C" tbs_status_t acc_check_simple_create(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type) {
    return simple_create_subr(op, vobh, type, nullptr);
}

extern "C" tbs_status_t acc_check_do_create(vob_op_t op, vob_vob_h_t vobh, const tbs_fstat_db_t *identity) {
    return simple_create_subr(op, vobh, 0, identity);
}

extern "C" tbs_status_t acc_check_simple_modify_perm_opt_master_opt_int(vob_op_t op, vob_vob_h_t vobh,
                                                                        tbs_dbid_t object, vob_mtype_t mtype,
                                                                        int no_priv_test, int skip_identity,
                                                                        int skip_master, int remote_owner,
                                                                        int keep_list, int checked) {
    // 74: replacing the process definition of a version.
    if (!one_of(op, {6, 35, 36, 40, 47, 66, 67, 74, 106, 109, 120, 124, 126, 130, 131}) && !(op >= 80 && op <= 87)) {
        // The accepted ops are the listed codes plus the range 80 through 87. Any other op is an
        // internal error, found before the replay test.
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    // The steps run in this order: mastership, then the lock list, then the owner test, then a
    // privilege test for remote-owner ops. no_priv_test, skip_identity, skip_master and keep_list
    // each switch one part off, and checked counts a skipped owner test as done.
    ACC_ENTER(vobh, object);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // For these ops acc_check_predefined screens the object before mastership or locks are looked
    // at.
    if (one_of(op, {35, 67, 82, 83, 130, 131})) {
        if (const tbs_status_t status = acc_check_predefined(vobh, object, op); status != TBS_ST_OK) return status;
    }
    // Mastership is tested only for meta types that carry their own master; mtype 17 and types
    // outside has_own_master get no test.
    if (!skip_master && has_own_master(mtype) && mtype != 17) {
        if (const tbs_status_t status = check.master(object, op); status != TBS_ST_OK) return status;
    }
    // keep_list leaves the list as the caller built it, so the policy objects added by
    // acc_check_modify_rolemap are tested together with the role map's own locks.
    if (!keep_list) Check::reset();
    if (const tbs_status_t status = check.collect(object); status != TBS_ST_OK) return status;
    // For these op codes the locks of the role map that controls the object are collected too, so
    // a lock on that role map also refuses the op.
    if (one_of(op, {6, 40, 106, 109, 124, 126})) {
        if (const tbs_status_t status = acc_collect_controlling_rolemap_locks(vobh, object, mtype, 0, 0);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if (const tbs_status_t status = check.locks(op); status != TBS_ST_OK) return status;
    bool marked = false;
    int applies = 0;
    // acc_identity_applies decides whether an owner test is made for this meta type and object.
    // When it yields 0, neither the identity test nor checked sets marked.
    if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
        return status;
    }
    if (applies) {
        if (!skip_identity) {
            if (const tbs_status_t status = check.identity(object, 0, kObjectOwner, op, remote_owner);
                status != TBS_ST_OK) {
                return status;
            }
            // marked records that the owner question was settled, either by the test here or by
            // the caller through checked.
            marked = true;
        } else if (checked) {
            marked = true;
        }
    }
    // Remote-owner ops whose owner question was not settled fall back to this privilege test.
    // Example: skip_identity 1, checked 0 and applies 1 leave marked false, so unless no_priv_test
    // is set such an op needs map_is_privileged to pass.
    if (!no_priv_test && !marked && acc_internal::is_remote_owner_op(op)) return map_is_privileged(vobh, 0);
    return TBS_ST_OK;
}

namespace {

tbs_status_t simple_modify(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, int skip_identity, int skip_master,
                           int checked) {
    // Tested here as well as in the shared check because the meta type has to be read before that
    // check runs.
    if (vobh == nullptr || object == 0) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // Fixes the arguments for the three wrappers below: privilege fallback on, remote_owner 1,
    // lock list reset. The wrappers differ only in skip_master and checked.
    return acc_check_simple_modify_perm_opt_master_opt_int(op, vobh, object, mtype, 0, skip_identity, skip_master, 1,
                                                           0, checked);
}

}  // namespace

extern "C" tbs_status_t acc_check_simple_modify(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object,
                                                int skip_identity) {
    return simple_modify(op, vobh, object, skip_identity, 0, 0);
}

extern "C" tbs_status_t acc_check_simple_modify_perm_opt_master_opt(vob_op_t op, vob_vob_h_t vobh,
                                                                    tbs_dbid_t object, int skip_identity,
                                                                    int skip_master) {
    return simple_modify(op, vobh, object, skip_identity, skip_master, 0);
}

extern "C" tbs_status_t acc_check_simple_modify_no_root(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object,
                                                        int skip_identity, int checked) {
    // A nonzero checked counts a skipped owner test as done, so the privilege fallback is not
    // applied.
    return simple_modify(op, vobh, object, skip_identity, 0, checked);
}

// ---- types, policies and role maps ----

extern "C" tbs_status_t acc_check_mktype(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t rolemap) {
    // The meta type is validated before the replay test, so an unknown type fails even during
    // replay.
    if (vobh == nullptr) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    const bool acls = level >= kAclFeatureLevel;
    // Meta type 44 is accepted only below the ACL feature level. Example: at level 7 with mtype
    // 44, the first test is true but (acls || mtype != 44) is false, so the call is accepted; at
    // level 8 the same call is an internal error.
    if (!one_of(mtype, {13, 14, 15, 16, 17, 18, 20, 27, 29, 43}) && (acls || mtype != 44)) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (map_is_replaying(vobh)) return TBS_ST_OK;
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    const bool policy = mtype == VOB_MTYPE_POLICY;
    // A policy is created under kOpMkpolicy and any other type under kOpMktype; the chosen op is
    // used for the locks and for the ACL or identity test.
    const vob_op_t op = policy ? kOpMkpolicy : kOpMktype;
    Check::reset();
    if (const tbs_status_t status = check.add_vob_object(); status != TBS_ST_OK) return status;
    // Creating a policy on an ACL-level VOB also collects the locks of the given role map,
    // alongside the VOB object.
    if (acls && policy) {
        if (const tbs_status_t status = acc_collect_controlling_rolemap_locks(vobh, 0, VOB_MTYPE_ROLEMAP, rolemap, 0);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if (const tbs_status_t status = check.locks(op); status != TBS_ST_OK) return status;
    int enforced = 0;
    // Enforcement is asked only for non-policy types at the ACL level; policies at that level
    // always take the ACL path.
    if (acls && !policy) {
        if (const tbs_status_t status = acc_check_acls_enforced(vobh, mtype, &enforced); status != TBS_ST_OK) {
            return status;
        }
    }
    if ((acls && policy) || enforced) {
        int granted = 0;
        if (const tbs_status_t status = acc_check_type_operation_acl(vobh, mtype, &granted, 0, op);
            status != TBS_ST_OK) {
            return status;
        }
        // A refused ACL gives TBS_ST_NO_PERMISSION here, while the modify checks below return
        // TBS_ST_FAILED for the same outcome.
        return granted ? TBS_ST_OK : TBS_ST_NO_PERMISSION;
    }
    // Without an ACL decision, only trigger types need the VOB owner or a privileged caller; other
    // types pass after the locks.
    if (mtype == VOB_MTYPE_TRIGGER_TYPE) return check.identity(0, 0, kVobOwnerOrPrivileged, op);
    return TBS_ST_OK;
}

extern "C" tbs_status_t acc_check_modify_type(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type, int skip_identity,
                                              int remote_owner) {
    // Covers modifying and removing a type; which path runs depends on whether ACLs are enforced
    // for the type's meta type.
    if (op != kOpModtype && op != kOpRmtype) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    ACC_ENTER(vobh, type);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) return status;
    int enforced = 0;
    if (const tbs_status_t status = acc_check_acls_enforced(vobh, mtype, &enforced); status != TBS_ST_OK) {
        return status;
    }
    // Without enforced ACLs, the ordinary owner and privilege rules of the shared check decide.
    if (!enforced) {
        return acc_check_simple_modify_perm_opt_master_opt_int(op, vobh, type, mtype, 0, skip_identity, 0,
                                                               remote_owner, 0, 0);
    }
    // With ACLs enforced, the shared check runs with the privilege fallback and the owner test
    // both off, so it only tests mastership and locks; the type's ACL then gives the answer.
    if (const tbs_status_t status =
            acc_check_simple_modify_perm_opt_master_opt_int(op, vobh, type, mtype, 1, 1, 0, remote_owner, 0, 0);
        status != TBS_ST_OK) {
        return status;
    }
    int granted = 0;
    if (const tbs_status_t status = acc_check_type_operation_acl(vobh, mtype, &granted, type, op);
        status != TBS_ST_OK) {
        return status;
    }
    return granted ? TBS_ST_OK : TBS_ST_FAILED;
}

extern "C" tbs_status_t acc_check_modify_policy(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t policy, int remote_owner,
                                                int check_master) {
    if (op != kOpModpolicy && op != kOpRmpolicy) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    ACC_ENTER(vobh, policy);
    // Mastership is tested here when asked for, and the shared check below is told to skip it, so
    // it never runs twice.
    if (check_master) {
        if (const tbs_status_t status = acc_check_master(0, op, policy, vobh); status != TBS_ST_OK) return status;
    }
    // The owner, privilege and mastership tests are all off in this shared call. Only its
    // predefined screen (for kOpModpolicy) and its locks apply before the policy's ACL decides.
    if (const tbs_status_t status = acc_check_simple_modify_perm_opt_master_opt_int(op, vobh, policy, VOB_MTYPE_POLICY,
                                                                                    1, 1, 1, remote_owner, 0, 0);
        status != TBS_ST_OK) {
        return status;
    }
    int granted = 0;
    if (const tbs_status_t status = acc_check_type_operation_acl(vobh, VOB_MTYPE_POLICY, &granted, policy, op);
        status != TBS_ST_OK) {
        return status;
    }
    return granted ? TBS_ST_OK : TBS_ST_FAILED;
}

extern "C" tbs_status_t acc_check_modify_rolemap(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t ignored,
                                                 tbs_dbid_t rolemap, tbs_dbid_t new_policy, tbs_dbid_t policy,
                                                 int remote_owner, int check_master) {
    (void)ignored;
    // Here the replay test comes before the op test, so during replay any op passes once a handle
    // and a nonzero role map are given.
    if (vobh == nullptr || rolemap == 0) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    if (map_is_replaying(vobh)) return TBS_ST_OK;
    // kOpModrolemap must name the policy the role map moves to; kOpRmrolemap needs no new policy.
    if ((op != kOpModrolemap && op != kOpRmrolemap) || (op == kOpModrolemap && new_policy == 0)) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    // No credentials are fetched on this Check, because the lock and identity tests run inside the
    // shared check, which gets its own.
    Check check(vobh);
    if (check_master) {
        if (const tbs_status_t status = check.master(rolemap, op); status != TBS_ST_OK) return status;
    }
    // The shared check keeps this list (keep_list 1), so the policy objects added below are tested
    // together with the role map's own locks.
    Check::reset();
    // Removing a role map adds its policy's lock object, with no mastership test of the policy.
    if (op == kOpRmrolemap) {
        if (const tbs_status_t status = acc_add_lock_obj(policy); status != TBS_ST_OK) return status;
    } else if (new_policy != policy) {
        if (const tbs_status_t status = acc_add_lock_obj(policy); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = acc_add_lock_obj(new_policy); status != TBS_ST_OK) return status;
        if (policy != 0) {
            if (const tbs_status_t status = check.master(policy, op); status != TBS_ST_OK) return status;
        }
        if (const tbs_status_t status = check.master(new_policy, op); status != TBS_ST_OK) return status;
    }
    // The owner, privilege and mastership tests are all off; the role map's ACL below decides once
    // the locks pass.
    if (const tbs_status_t status = acc_check_simple_modify_perm_opt_master_opt_int(
            op, vobh, rolemap, VOB_MTYPE_ROLEMAP, 1, 1, 1, remote_owner, 1, 0);
        status != TBS_ST_OK) {
        return status;
    }
    int granted = 0;
    if (const tbs_status_t status = acc_check_type_operation_acl(vobh, VOB_MTYPE_ROLEMAP, &granted, rolemap, op);
        status != TBS_ST_OK) {
        return status;
    }
    return granted ? TBS_ST_OK : TBS_ST_FAILED;
}

extern "C" tbs_status_t acc_check_mkrolemap(vob_vob_h_t vobh, tbs_dbid_t policy, tbs_dbid_t rolemap, int quiet,
                                            int *granted) {
    if (vobh == nullptr || granted == nullptr) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    // During replay the answer is a grant, so *granted reads 1 without any test.
    if (map_is_replaying(vobh)) {
        *granted = 1;
        return TBS_ST_OK;
    }
    *granted = 0;
    // *granted is already 0, so every early return leaves a refusal.
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    Check::reset();
    // A role map made under a policy needs that policy's mastership and locks; with policy 0
    // neither is tested.
    if (policy != 0) {
        if (const tbs_status_t status = check.master(policy, kOpMkrolemap); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check.collect(policy); status != TBS_ST_OK) return status;
    }
    int level = 0;
    if (const tbs_status_t status = check.feature_level(&level); status != TBS_ST_OK) return status;
    // At the ACL feature level the locks of the controlling role map are collected; below it, the
    // VOB object's lock is used instead.
    if (level >= kAclFeatureLevel) {
        if (const tbs_status_t status = acc_collect_controlling_rolemap_locks(vobh, 0, VOB_MTYPE_ROLEMAP, rolemap, 0);
            status != TBS_ST_OK) {
            return status;
        }
    } else if (const tbs_status_t status = check.add_vob_object(); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = check.locks(kOpMkrolemap); status != TBS_ST_OK) return status;
    // The answer is the caller's mkrolemap right on the VOB object; quiet is passed through to the
    // ACL check.
    return acl_grants(vobh, kOpMkrolemap, ACC_ACL_VOB, 0, kMkrolemapRight, quiet, granted);
}

extern "C" tbs_status_t acc_check_set_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                              tbs_dbid_t rolemap, int preserve, int *granted) {
    if (vobh == nullptr || object == 0 || rolemap == 0 || granted == nullptr) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    if (map_is_replaying(vobh)) {
        *granted = 1;
        return TBS_ST_OK;
    }
    *granted = 0;
    Check check(vobh);
    // preserve 1 asks for a mastership test of objects that carry their own master. Any other
    // preserve value, or a meta type without its own master, skips it.
    if (preserve == 1 && has_own_master(mtype) && mtype != 17) {
        tbs_dbid_t master = 0;
        if (const tbs_status_t status = obj_get_master(vobh, object, 0, &master); status != TBS_ST_OK) return status;
        tbs_dbid_t local = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
            return status;
        }
        // Starts at 1, so an object mastered by the local replica is always tested. For a remote
        // master, that replica's preserve mode is read and the test runs only when it is 1.
        int mode = 1;
        if (master != local) {
            if (const tbs_status_t status = map_replica_get_fk_preserve(vobh, master, &mode); status != TBS_ST_OK) {
                return status;
            }
        }
        if (mode == 1) {
            // The master replica found above is passed in, so the test is made against that
            // replica.
            if (const tbs_status_t status = acc_check_master(master, kOpSetrolemap, object, vobh);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    Check::reset();
    // The list gets the object, its current role map when it has one, and the new role map, so a
    // lock on any of the three refuses the change.
    if (const tbs_status_t status = check.collect(object); status != TBS_ST_OK) return status;
    tbs_dbid_t current = 0;
    if (const tbs_status_t status = obj_get_rolemap(vobh, object, 0, 0, 0, &current); status != TBS_ST_OK) {
        return status;
    }
    if (current != 0) {
        if (const tbs_status_t status = check.collect(current); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = check.collect(rolemap); status != TBS_ST_OK) return status;
    // Credentials are fetched only now, just before the lock test that needs them.
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // The locks are tested under kOpProtect, while the ACL is asked under kOpSetrolemap.
    if (const tbs_status_t status = check.locks(kOpProtect); status != TBS_ST_OK) return status;
    // The right is asked of the object itself (ACC_ACL_FIRST).
    return acl_grants(vobh, kOpSetrolemap, ACC_ACL_FIRST, object, kSetRolemapRight, 0, granted);
}

// ---- mastership ----

extern "C" tbs_status_t acc_check_chmaster_int(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t new_master,
                                               int process_vob) {
    // A nonzero process_vob lets a process VOB skip the identity and ACL tests after mastership
    // and locks; acc_check_chmaster passes 0.
    ACC_ENTER(vobh, object);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    if (const tbs_status_t status = obj_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
    tbs_dbid_t master = 0;
    if (const tbs_status_t status = obj_get_master(vobh, object, 0, &master); status != TBS_ST_OK) return status;
    // When the current master replica is flagged as deleted, neither mastership nor locks are
    // tested.
    int deleted = 0;
    if (const tbs_status_t status = obj_get_flag(vobh, master, OBJ_FLAG_REPLICA_DELETE, &deleted);
        status != TBS_ST_OK) {
        return status;
    }
    if (!deleted) {
        if (const tbs_status_t status = acc_check_master(master, kOpChmaster, object, vobh); status != TBS_ST_OK) {
            return status;
        }
        Check::reset();
        // The list holds the new master and the object, so a lock on either refuses the change.
        if (const tbs_status_t status = check.collect(new_master); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check.collect(object); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = check.locks(kOpChmaster); status != TBS_ST_OK) return status;
    }
    if (process_vob) {
        int type = 0;
        if (const tbs_status_t status = check.vob_type(&type); status != TBS_ST_OK) return status;
        // A process VOB passes here; for any other VOB type the identity or ACL test still runs.
        if (type == kProcessVob) return TBS_ST_OK;
    }
    int enforced = 0;
    if (const tbs_status_t status = acc_check_acls_enforced(vobh, mtype, &enforced); status != TBS_ST_OK) {
        return status;
    }
    if (!enforced) {
        // Without ACLs, a replica needs the VOB owner or a privileged caller. An object of an
        // element also accepts the element's owner or the object's creator, and any other object
        // accepts its own owner.
        const acc_identity_mask_t mask =
            mtype == VOB_MTYPE_REPLICA ? kVobOwnerOrPrivileged : element != 0 ? kElementOwner : kObjectOwner;
        return check.identity(object, element, mask, kOpChmaster);
    }
    // For meta types 3, 6 and 8 the chmaster right is asked of the VOB object (ACC_ACL_VOB); for
    // all others it is asked of the object (ACC_ACL_FIRST).
    const bool version = mtype == 3 || mtype == 6 || mtype == 8;
    int granted = 0;
    if (const tbs_status_t status = acl_grants(vobh, kOpChmaster, version ? ACC_ACL_VOB : ACC_ACL_FIRST, object,
                                               kChmasterRight, 0, &granted);
        status != TBS_ST_OK) {
        return status;
    }
    return granted ? TBS_ST_OK : TBS_ST_NO_PERMISSION;
}

extern "C" tbs_status_t acc_check_chmaster(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t new_master) {
    return acc_check_chmaster_int(vobh, object, new_master, 0);
}

extern "C" tbs_status_t acc_check_modmaster_blocked(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                                    vob_op_t op) {
    ACC_ENTER(vobh, object);
    // Only renames of a checkpoint or of meta type 41 can be blocked; every other op or type
    // returns TBS_ST_OK at once.
    if (op != kOpRename || (mtype != VOB_MTYPE_CHECKPOINT && mtype != 41)) return TBS_ST_OK;
    int enabled = 0;
    if (const tbs_status_t status = ob_is_mod_master_enabled(vobh, &enabled); status != TBS_ST_OK) return status;
    int replicated = 0;
    // Replication is asked only when mod-master is enabled; with it disabled, replicated stays 0
    // and the rename passes.
    if (enabled) {
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    }
    if (!replicated) return TBS_ST_OK;
    tbs_dbid_t hltype = 0;
    // Fetches the well-known object under key kWkBaselineLbtype and uses it as the hyperlink type
    // for the read below.
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkBaselineLbtype, &hltype); status != TBS_ST_OK) {
        return status;
    }
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t hlinks[kMostBaselineLinks] = {};
    int count = 0;
    // Reads at most kMostBaselineLinks links leading from the object. More than one link already
    // refuses the rename, so the cap does not change the answer.
    tbs_status_t status =
        obj_next_hlinks(vobh, object, hltype, OBJ_HLINK_FROM_OBJ, &cursor, kMostBaselineLinks, hlinks, &count);
    // The cursor is closed whether or not the read succeeded. A close error is returned only when
    // the read itself succeeded, so the first error is the one reported.
    if (cursor != nullptr) {
        const tbs_status_t closed = ob_cursor_close(vobh, &cursor);
        if (status == TBS_ST_OK) status = closed;
    }
    if (status != TBS_ST_OK) return status;
    // With no link the rename passes; with two or more it is refused. Example: count 3 returns
    // TBS_ST_FAILED.
    if (count == 0) return TBS_ST_OK;
    if (count > 1) return TBS_ST_FAILED;
    vob_vob_h_t label_vobh = nullptr;
    tbs_dbid_t label_type = 0;
    int unavailable = 0;
    if (const tbs_status_t read =
            hlink_hlinkh_get_one_obj(vobh, hlinks[0], 1, 0, 0, &label_vobh, &label_type, &unavailable);
        read != TBS_ST_OK) {
        return read;
    }
    // If the link's other end gives no handle or label type, the rename is not blocked.
    if (label_vobh == nullptr || label_type == 0) return TBS_ST_OK;
    int elsewhere = 0;
    if (const tbs_status_t read = lbtype_check_modmaster(label_vobh, label_type, &elsewhere); read != TBS_ST_OK) {
        return read;
    }
    // A nonzero result from lbtype_check_modmaster refuses the rename.
    return elsewhere ? TBS_ST_FAILED : TBS_ST_OK;
}

// ---- the VOB's protection, event identities, process override ----

extern "C" tbs_status_t acc_check_protectvob(vob_vob_h_t vobh) {
    ACC_ENTER(vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    Check::reset();
    if (const tbs_status_t status = check.add_vob_object(); status != TBS_ST_OK) return status;
    // Changing the switches is tested against the VOB object's lock under kOpModifyVob.
    if (const tbs_status_t status = check.locks(kOpModifyVob); status != TBS_ST_OK) return status;
    // An administrator of the client host may change the switches without being the VOB owner.
    if (nt_is_privileged() || nt_is_administrators()) return TBS_ST_OK;
    return check.identity(0, 0, kVobOwnerOrPrivileged, kOpModifyVob);
}

extern "C" tbs_status_t acc_check_protectvob_atomic_checkin(vob_vob_h_t vobh) {
    // The atomic-checkin and srfm switches use kOpModifyVob, so protectvob_switch makes no
    // mastership test for them.
    return protectvob_switch(vobh, kOpModifyVob);
}

extern "C" tbs_status_t acc_check_protectvob_srfm(vob_vob_h_t vobh) { return protectvob_switch(vobh, kOpModifyVob); }

extern "C" tbs_status_t acc_check_protectvob_evil_twin(vob_vob_h_t vobh) {
    // Only this switch uses kOpProtectvob, which adds a mastership test of the VOB object.
    return protectvob_switch(vobh, kOpProtectvob);
}

extern "C" tbs_status_t acc_check_setevent(vob_vob_h_t vobh) {
    ACC_ENTER(vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // No locks are tested; only the caller's identity decides.
    bool passes = false;
    if (const tbs_status_t status = owner_or_privileged(vobh, check.caller(), &passes); status != TBS_ST_OK) {
        return status;
    }
    if (passes) return TBS_ST_OK;
    // The refusal message names the identities allowed and ends the line before TBS_ST_FAILED is
    // returned.
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_ARTIFICIAL_EVENT);
    imsg_print(IMSG_ERROR, acc(), ACC_MSG_MUST_BE_ONE_OF);
    print_owner_or_privileged(IMSG_FOLLOW_ON, vobh);
    imsg_print(IMSG_FOLLOW_ON, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
    return TBS_ST_FAILED;
}

extern "C" tbs_status_t acc_check_proceng_override(vob_vob_h_t vobh) {
    // There is no ACC_ENTER: a null handle is accepted, and replay does not pass the check on its
    // own.
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // A caller with privileged credentials passes whether or not a VOB is given.
    if (credutl_is_privileged(check.caller())) return TBS_ST_OK;
    if (vobh != nullptr) {
        bool passes = false;
        if (const tbs_status_t status = owner_or_privileged(vobh, check.caller(), &passes); status != TBS_ST_OK) {
            return status;
        }
        if (passes) return TBS_ST_OK;
        // With a VOB, the warning names it and the allowed identities follow as notes.
        imsg_print(IMSG_WARNING, acc(), ACC_MSG_NO_OVERRIDE_IN_VOB, map_get_any_vob_name(vobh));
        imsg_print(IMSG_WARNING, acc(), ACC_MSG_MUST_BE_ONE_OF);
        print_owner_or_privileged(IMSG_NOTE, vobh);
    } else {
        // Without a VOB only the privileged-credential test applies, so the warning asks for root.
        imsg_print(IMSG_WARNING, acc(), ACC_MSG_NO_OVERRIDE);
        imsg_print(IMSG_WARNING, acc(), ACC_MSG_MUST_BE_ROOT);
    }
    imsg_print(IMSG_NOTE, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
    // A refusal returns TBS_ST_NOT_FOUND rather than TBS_ST_FAILED, so callers can tell it apart
    // from an error inside the tests.
    return TBS_ST_NOT_FOUND;
}

// ---- replicas, pools, version maps, derived objects ----

extern "C" tbs_status_t acc_check_rmreplica(vob_vob_h_t vobh, tbs_dbid_t replica) {
    ACC_ENTER(vobh, replica);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // The replica being removed must be mastered here and unlocked, and then the VOB owner or a
    // privileged caller is required.
    if (const tbs_status_t status = check.master_and_locks(replica, kOpRmreplica); status != TBS_ST_OK) return status;
    return check.identity(0, 0, kVobOwnerOrPrivileged, kOpRmreplica);
}

extern "C" tbs_status_t acc_check_modpool_data(vob_vob_h_t vobh, tbs_dbid_t pool) {
    ACC_ENTER(vobh, pool);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    vob_poolkind_t kind = 0;
    if (const tbs_status_t status = pool_get_poolkind(vobh, pool, &kind); status != TBS_ST_OK) return status;
    Check::reset();
    // For a pool of kind 3 only the pool's own lock object is added; for any other kind, what
    // governs it is collected too.
    const tbs_status_t added = kind == 3 ? acc_add_lock_obj(pool) : check.collect(pool);
    if (added != TBS_ST_OK) return added;
    // The locks are tested under kOpModifyVob.
    return check.locks(kOpModifyVob);
}

extern "C" tbs_status_t acc_check_mkvermap(vob_vob_h_t vobh, tbs_dbid_t label_type) {
    return vermap(vobh, label_type, kOpMklabel);
}

extern "C" tbs_status_t acc_check_rmvermap(vob_vob_h_t vobh, tbs_dbid_t label_type) {
    return vermap(vobh, label_type, kOpRmlabel);
}

extern "C" tbs_status_t acc_check_rmdo(vob_vob_h_t vobh, tbs_dbid_t derived, tbs_dbid_t governing, int strict) {
    ACC_ENTER(vobh, derived);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // The locks tested are those of governing, while the owner test is of derived; governing is
    // not among ACC_ENTER's required ids.
    if (const tbs_status_t status = check.collect_and_lock(governing, kOpRmdo); status != TBS_ST_OK) return status;
    // A nonzero strict limits removal to the VOB owner or a privileged caller; otherwise the
    // object's owner or group may also remove it.
    return check.identity(derived, 0, strict ? kVobOwnerOrPrivileged : kObjectGroupOrOwner, kOpRmdo);
}

// ---- process model ----

extern "C" tbs_status_t acc_check_mkactivity(vob_vob_h_t vobh, tbs_dbid_t activity_type) {
    ACC_ENTER(vobh, activity_type);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    bool own_master = false;
    if (const tbs_status_t status = unshared(vobh, activity_type, &own_master); status != TBS_ST_OK) return status;
    // The activity type's mastership is tested only when its instances carry their own master.
    if (own_master) {
        if (const tbs_status_t status = check.master(activity_type, kOpMkactivity); status != TBS_ST_OK) {
            return status;
        }
    }
    return check.collect_and_lock(activity_type, kOpMkactivity);
}

namespace {

// Mastership and locks of the object, then its owner where the identity test applies to it.
tbs_status_t remove_process_obj(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, vob_op_t op) {
    ACC_ENTER(vobh, object);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = check.master_and_locks(object, op); status != TBS_ST_OK) return status;
    // Starts at 1, so meta types other than activity and checkpoint always get the owner test; for
    // those two, acc_identity_applies may waive it.
    int applies = 1;
    if (mtype == VOB_MTYPE_ACTIVITY || mtype == VOB_MTYPE_CHECKPOINT) {
        if (const tbs_status_t status = acc_identity_applies(vobh, mtype, object, &applies); status != TBS_ST_OK) {
            return status;
        }
    }
    return applies ? check.identity(object, 0, kObjectOwner, op) : TBS_ST_OK;
}

// Mastership (unless skipped) and locks of the object.
tbs_status_t modify_process_obj(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, bool check_master = true) {
    ACC_ENTER(vobh, object);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // With check_master false only the lock test runs; acc_check_chstream_int always uses that,
    // and acc_check_modpvar does when its flag is zero.
    if (check_master) {
        if (const tbs_status_t status = check.master(object, op); status != TBS_ST_OK) return status;
    }
    return check.collect_and_lock(object, op);
}

}  // namespace

extern "C" tbs_status_t acc_check_rmactivity(vob_vob_h_t vobh, tbs_dbid_t activity) {
    return remove_process_obj(vobh, activity, VOB_MTYPE_ACTIVITY, kOpRmactivity);
}

extern "C" tbs_status_t acc_check_modactivity_int(vob_vob_h_t vobh, tbs_dbid_t activity, int is_activity,
                                                  int skip_master) {
    // is_activity 0 falls back to the VOB-wide check under kOpModifyVob, and the activity is not
    // looked at.
    if (!is_activity) return acc_check_simple(kOpModifyVob, vobh);
    return modify_process_obj(vobh, activity, kOpChactivity, !skip_master);
}

extern "C" tbs_status_t acc_check_modactivity(vob_vob_h_t vobh, tbs_dbid_t activity) {
    return acc_check_modactivity_int(vobh, activity, 1, 0);
}

extern "C" tbs_status_t acc_check_mkuser(vob_vob_h_t vobh, const tbs_dbid_t *objects, int count) {
    // A count of 0 with a null list is allowed; only the VOB object's lock is then tested.
    if (count < 0 || (count > 0 && objects == nullptr)) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    ACC_ENTER(vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // Every mastership test is done before the lock list is reset and filled, so the first
    // unmastered object refuses the call before any lock is considered.
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = check.master(objects[i], kOpMkuser); status != TBS_ST_OK) return status;
    }
    Check::reset();
    if (const tbs_status_t status = check.add_vob_object(); status != TBS_ST_OK) return status;
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = check.collect(objects[i]); status != TBS_ST_OK) return status;
    }
    return check.locks(kOpMkuser);
}

extern "C" tbs_status_t acc_check_moduser(vob_vob_h_t vobh, tbs_dbid_t user, tbs_dbid_t second, int check_master) {
    ACC_ENTER(vobh, user);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // Predefined users are screened before mastership.
    if (const tbs_status_t status = acc_check_predefined(vobh, user, kOpModuser); status != TBS_ST_OK) return status;
    // check_master governs only the user's mastership test; second, when nonzero, is always
    // tested.
    if (check_master) {
        if (const tbs_status_t status = check.master(user, kOpModuser); status != TBS_ST_OK) return status;
    }
    if (second != 0) {
        if (const tbs_status_t status = check.master(second, kOpModuser); status != TBS_ST_OK) return status;
    }
    Check::reset();
    if (const tbs_status_t status = check.collect(user); status != TBS_ST_OK) return status;
    if (second != 0) {
        if (const tbs_status_t status = check.collect(second); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = check.locks(kOpModuser); status != TBS_ST_OK) return status;
    // The owner test is of user alone, not of second.
    return check.identity(user, 0, kObjectOwner, kOpModuser);
}

extern "C" tbs_status_t acc_check_mkcheckpoint(vob_vob_h_t vobh, tbs_dbid_t checkpoint) {
    (void)vobh;
    (void)checkpoint;
    // Always passes: no handle, replay, lock or identity test runs.
    return TBS_ST_OK;
}

extern "C" tbs_status_t acc_check_rmcheckpoint(vob_vob_h_t vobh, tbs_dbid_t checkpoint) {
    return remove_process_obj(vobh, checkpoint, VOB_MTYPE_CHECKPOINT, kOpRmcheckpoint);
}

extern "C" tbs_status_t acc_check_modcheckpoint(vob_vob_h_t vobh, tbs_dbid_t checkpoint) {
    return modify_process_obj(vobh, checkpoint, kOpModcheckpoint);
}

extern "C" tbs_status_t acc_check_setwork(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t user,
                                          const tbs_dbid_t *activities, int count) {
    // The op is tested before the counts and before the replay test.
    if (op != kOpSetwork && op != kOpUnsetwork) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    if (count < 0 || (count > 0 && activities == nullptr)) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    ACC_ENTER(vobh, user);
    tbs_dbid_t predefined = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkPredefinedUser, &predefined); status != TBS_ST_OK) {
        return status;
    }
    // The well-known object under kWkPredefinedUser is handled as a VOB-wide change under
    // kOpModifyVob instead of the per-activity tests below.
    if (user == predefined) return acc_check_simple(kOpModifyVob, vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    Check::reset();
    if (const tbs_status_t status = check.collect(user); status != TBS_ST_OK) return status;
    // Every activity must be mastered here for both ops, but only kOpSetwork adds the activities'
    // locks; kOpUnsetwork tests the user's locks alone.
    for (int i = 0; i < count; ++i) {
        if (const tbs_status_t status = check.master(activities[i], op); status != TBS_ST_OK) return status;
        if (op == kOpSetwork) {
            if (const tbs_status_t status = check.collect(activities[i]); status != TBS_ST_OK) return status;
        }
    }
    return check.locks(op);
}

extern "C" tbs_status_t acc_check_modpvar(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, int check_master) {
    // Any nonzero check_master asks for the mastership test.
    return modify_process_obj(vobh, object, op, check_master != 0);
}

extern "C" tbs_status_t acc_check_independent_guard(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op) {
    ACC_ENTER(vobh, object);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // Only the owner test runs; there is no mastership or lock test.
    return check.identity(object, 0, kObjectOwner, op);
}

extern "C" tbs_status_t acc_check_referenced_objs(vob_vob_h_t vobh, vob_op_t op, int count,
                                                  const tbs_dbid_t *objects) {
    // count 0 is allowed; the lock test then runs on the list just reset.
    if (count < 0 || (count > 0 && objects == nullptr)) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    ACC_ENTER(vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    Check::reset();
    for (int i = 0; i < count; ++i) {
        // Each object is collected with pool_flag 1.
        if (const tbs_status_t status = check.collect(objects[i], 1); status != TBS_ST_OK) return status;
    }
    return check.locks(op);
}

extern "C" tbs_status_t acc_check_elem_set_crde(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t crde) {
    (void)crde;
    ACC_ENTER(vobh, element);
    // crde is not used; the only test is that the element is mastered here, under kOpModifyVob.
    return acc_check_master(0, kOpModifyVob, element, vobh);
}

// ---- change-set process objects ----

extern "C" tbs_status_t acc_check_mk_pfl_vob_obj(vob_vob_h_t vobh, vob_mtype_t mtype) {
    ACC_ENTER(vobh);
    // ACC_ENTER runs before the table lookup, so during replay even a meta type without a row
    // passes.
    const PflOps *ops = pfl_ops(mtype);
    // A meta type with no row is refused with TBS_ST_FAILED, not reported as an invalid argument.
    if (ops == nullptr) return TBS_ST_FAILED;
    return vob_wide_locks(vobh, ops->make);
}

extern "C" tbs_status_t acc_check_rm_pfl_vob_obj(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype) {
    ACC_ENTER(vobh, object);
    const PflOps *ops = pfl_ops(mtype);
    if (ops == nullptr) return TBS_ST_FAILED;
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // Mastership and locks use the row's remove op, and then the object's owner, the VOB owner or
    // a privileged caller is required.
    if (const tbs_status_t status = check.master_and_locks(object, ops->remove); status != TBS_ST_OK) return status;
    return check.identity(object, 0, kObjectOwner, ops->remove);
}

extern "C" tbs_status_t acc_check_mod_pfl_vob_obj(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype) {
    ACC_ENTER(vobh, object);
    const PflOps *ops = pfl_ops(mtype);
    if (ops == nullptr) return TBS_ST_FAILED;
    // Mastership and locks under the row's modify op, with no owner test.
    return modify_process_obj(vobh, object, ops->modify);
}

extern "C" tbs_status_t acc_check_modbaseline(vob_vob_h_t vobh, tbs_dbid_t baseline) {
    // Mastership and locks under kOpChbl.
    return modify_process_obj(vobh, baseline, kOpChbl);
}

extern "C" tbs_status_t acc_check_setstream(vob_op_t op, vob_vob_h_t vobh) {
    if (op != kOpSetstream && op != kOpUnsetstream) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    // The op is only validated; both ops are checked as a VOB-wide change under kOpModifyVob.
    return acc_check_simple(kOpModifyVob, vobh);
}

extern "C" tbs_status_t acc_check_setactivity(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t activity) {
    if (op != kOpSetactivity && op != kOpSetactivityNone) {
        return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    }
    ACC_ENTER(vobh, activity);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // The activity's mastership is tested for both ops, so a nonzero activity is required even
    // under kOpSetactivityNone.
    if (const tbs_status_t status = check.master(activity, op); status != TBS_ST_OK) return status;
    Check::reset();
    // kOpSetactivityNone tests the VOB object's lock; kOpSetactivity tests the activity's
    // collected locks.
    const tbs_status_t added = op == kOpSetactivityNone ? check.add_vob_object() : check.collect(activity);
    if (added != TBS_ST_OK) return added;
    return check.locks(op);
}

extern "C" tbs_status_t acc_check_chstream_int(vob_vob_h_t vobh, tbs_dbid_t stream, int is_stream) {
    if (!is_stream) return acc_check_simple(kOpModifyVob, vobh);
    // Streams skip the mastership test and check only their locks under kOpChstream.
    return modify_process_obj(vobh, stream, kOpChstream, false);
}

extern "C" tbs_status_t acc_check_chstream(vob_vob_h_t vobh, tbs_dbid_t stream) {
    return acc_check_chstream_int(vobh, stream, 1);
}

extern "C" tbs_status_t acc_check_sum_permission(vob_vob_h_t vobh, int count, const tbs_dbid_t *objects) {
    // An empty list is the caller's fault, not a reason to end the process.
    if (count <= 0 || objects == nullptr) return vob_read::invalid_arg(acc_internal::kIntError, "acc", __LINE__);
    ACC_ENTER(vobh);
    Check check(vobh);
    if (const tbs_status_t status = check.credentials(); status != TBS_ST_OK) return status;
    // Keeps the last owner-test result so it can be returned after the loop. If every entry is 0
    // no test runs and TBS_ST_FAILED comes back.
    tbs_status_t refused = TBS_ST_FAILED;
    for (int i = 0; i < count; ++i) {
        const tbs_dbid_t object = objects[i];
        // Zero entries are skipped rather than refused.
        if (object == 0) continue;
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
        vob_op_t op = 0;
        // Meta types 28, 38 and 42 take kOpChactivity, checkpoints take kOpModcheckpoint, and
        // other kPflOps rows take their modify op. Meta type 35 and any unlisted type end the
        // whole check with TBS_ST_FAILED.
        if (mtype == 28 || mtype == 38 || mtype == 42) {
            op = kOpChactivity;
        } else if (mtype == VOB_MTYPE_CHECKPOINT) {
            op = kOpModcheckpoint;
        } else if (const PflOps *ops = pfl_ops(mtype); ops != nullptr && mtype != 35) {
            op = ops->modify;
        } else {
            return TBS_ST_FAILED;
        }
        // A mastership or lock failure ends the check at once; only the owner test may fail and
        // move on. Each call resets the lock list, so each object's locks are tested alone.
        if (const tbs_status_t status = check.master_and_locks(object, op); status != TBS_ST_OK) return status;
        // Owner tests are quiet except for the last index, so at most one refusal is printed.
        // Example: with three objects the caller does not own, the first two are tested quietly
        // and only the third prints; if the last entry is 0, every test that ran was quiet.
        refused = check.identity(object, 0, kObjectOwner, op, 1, i == count - 1 ? 0 : 1);
        // The caller passes as soon as they own any one of the objects.
        if (refused == TBS_ST_OK) return TBS_ST_OK;
    }
    return refused;
}
