// Deleting an element, a branch with everything grown from it, versions, or only the data of
// versions: checks, the containers rewritten without them, their Change hyperlinks, the
// database write with its log entry, and the containers cleaned up after the commit.
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_derived_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_info.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_resolve.h"
#include "vobstorlib/vob_xfer.h"
#include "../replay_row.h"

namespace {

// Removes a file or directory element, one branch with the subtree below it, or a set of versions
// (optionally keeping the versions and dropping only their data), both for local calls and when a
// received log entry is replayed. One Deletion object carries each call through run(). The target
// comes from the request or the entry, is validated, and is described in a first elem_info record
// that is checked inside a read level. Outside any transaction, file containers are rewritten and
// Change hyperlinks removed; write() then checks again, compares a fresh record with the first,
// removes the objects and appends the log entry. On failure the new containers are dropped and the
// hyperlinks put back; after a commit clean_up() removes the old containers and cleartexts.
constexpr vob_read::Module kModule{"vob/elem", "lib/vob/elem_w"};
// Routine name given to every level, logged write and error report here, including the calls that
// arrive through the wrappers at the end.
constexpr const char *kRoutine = "elem_delete_ebv";

// Message numbers in the element message table, printed through refuse() or imsg_print(); each
// constant is used only by the check or note its name shows.
constexpr int kMsgDestroyedVersion = 9;
constexpr int kMsgDestroyedBranch = 19;
constexpr int kMsgDestroyedElement = 20;
constexpr int kMsgMovingDos = 32;
constexpr int kMsgElementCheckedOut = 21;
constexpr int kMsgMainBranch = 22;
constexpr int kMsgBranchCheckedOut = 23;
constexpr int kMsgUseUncheckout = 24;
constexpr int kMsgVersionZero = 25;
constexpr int kMsgPredefined = 27;
constexpr int kMsgWorkingDirectory = 34;
constexpr int kMsgCheckedOutPred = 37;
constexpr int kMsgDataRemoved = 38;
constexpr int kMsgModified = 41;
constexpr int kMsgMainVersionZero = 42;
constexpr int kMsgNoProcdefType = 43;
constexpr int kMsgProcdefInUse = 44;
constexpr int kMsgComponentRoot = 46;
constexpr int kMsgChangeHlinks = 47;
constexpr int kMsgRemovedByDbid = 48;
constexpr int kMsgRemoved = 49;
constexpr int kMsgModmaster = 52;

// Well-known object indices passed to obj_find_wkobj or map_get_wk_obj: the VOB object receives
// the element's destroy event, the root directory and lost+found cannot be removed, and lost+found
// also receives moved derived objects.
constexpr int kWkVobObject = 1;
constexpr int kWkRootDir = 2;
constexpr int kWkLostFound = 17;
constexpr int kWkChange = 25;
constexpr int kWkProcdefType = 53;

// Operation codes stored with the events: rmelem on the VOB object, rmbranch on a surviving parent
// branch, rmver on a surviving branch or on a version whose data went.
constexpr vob_op_t kOpRmelem = 14;
constexpr vob_op_t kOpRmbranch = 15;
constexpr vob_op_t kOpRmver = 16;
// Pool kind handed to elem_get_pool in clean_up() to find the element's cleartext pool.
constexpr int kPoolCleartext = 3;
// Used only for the second record built inside write(), which gathers neither branch and version
// oids, branch links nor version numbers.
constexpr unsigned kCompareOptions =
    ELEM_INFO_NO_BRANCH_OIDS | ELEM_INFO_NO_BRANCH_LINKS | ELEM_INFO_NO_VER_OIDS | ELEM_INFO_NO_VER_NUMS;
constexpr size_t kPathSize = 1024;
constexpr size_t kNameSize = 256;
// Rows fetched per cursor call; every cursor loop repeats until the cursor comes back null, so
// these only set the batch size.
constexpr int kCkoutBatch = 4;
constexpr int kDoBatch = 32;
constexpr int kViewBatch = 4;
constexpr int kActypeBatch = 4;

// Prints without arguments; callers return TBS_ST_FAILED themselves after it.
void refuse(int message) { imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), message); }

// A label rule of a replicated VOB that blocks the removal of object (elem_, branch_ or
// ver_check_modmaster) refuses it with message 52.
tbs_status_t check_modmaster(tbs_status_t (*blocks)(vob_vob_h_t, tbs_dbid_t, int *), vob_vob_h_t vobh,
                             tbs_dbid_t object) {
    int blocked = 0;
    // A failing lookup passes its own status on and prints nothing.
    if (const tbs_status_t status = blocks(vobh, object, &blocked); status != TBS_ST_OK) return status;
    if (blocked == 0) return TBS_ST_OK;
    refuse(kMsgModmaster);
    return TBS_ST_FAILED;
}

// A container rewritten without the deleted branches and versions.
struct Rewrite {
    // Read again in tree_write() to see whether the stored path name still matches old_pname.
    tbs_dbid_t container = 0;
    // Path name from the first record; empty when the record has none. tree_write() compares it
    // with the stored name, and clean_up() deletes or replaces the container under it.
    std::string old_pname;
    // Filled by the type manager; drop_new_containers() deletes it after a failure, and an empty
    // name is skipped there.
    std::string new_pname;
    // Outcome reported by the type manager, handed on to ver_del_data_write() and tested against
    // VER_CONT_UNCHANGED in clean_up().
    int result = 0;
};

// A derived object named in a deleted directory element, moved to lost+found.
struct MovedDo {
    tbs_dbid_t dbid = 0;
    // Kept so that drop_view_refs() can find the views' references after the commit, when only the
    // oid is asked for.
    tbs_oid_t oid{};
};

// A Change hyperlink removed before the write, with what puts it back.
struct RemovedLink {
    // Used only to name the version when the hyperlink cannot be put back.
    tbs_dbid_t version = 0;
    // Stays 0 when the activity lookup fails; the message then says "unknown".
    tbs_dbid_t activity = 0;
    // State captured by hlink_remember() before the delete and handed to hlink_restore().
    hlink_removed_t removed{};
};

// Holds one call from its request to the cleanup; run() drives all the other methods, and the set
// and vectors below are filled during that single run.
class Deletion {
public:
    // The request is copied so that from_entry() can overwrite delete_element and data_only;
    // write_ gets the entry pointer, which is null for local calls.
    explicit Deletion(const elem_delete_ebv_req_t &request)
        : request_(request), vobh_(request.vobh), write_(request.vobh, kModule, kRoutine, request.entry) {}
    // Frees both records whatever stage run() reached.
    ~Deletion() {
        elem_info_free(&info_);
        elem_info_free(&again_);
    }

    tbs_status_t run();

private:
    // In replay the modmaster and checkout checks are skipped, comments are left empty, and a
    // mismatch found in the write returns TBS_ST_RETRY instead of refusing.
    bool replaying() const { return request_.entry != nullptr; }
    bool whole() const { return request_.delete_element != 0; }
    bool data_only() const { return request_.data_only != 0; }
    // deleted_ is filled only after the first build in run(), so before that every object counts
    // as not deleted.
    bool deleted(tbs_dbid_t object) const { return deleted_.count(object) != 0; }

    tbs_status_t from_entry();
    tbs_status_t validate();
    tbs_status_t working_directory();
    tbs_status_t build(unsigned options, elem_info_t **info);
    tbs_status_t check();
    tbs_status_t check_checkouts();
    tbs_status_t check_process_definition();
    tbs_status_t rewrite_containers();
    void remove_change_hlinks();
    void restore_change_hlinks();
    tbs_status_t write();
    tbs_status_t tree_write(tbs_dbid_t *last_event);
    tbs_status_t move_derived_objects();
    tbs_status_t drop_view_refs();
    tbs_status_t data_write(tbs_dbid_t *last_event);
    tbs_status_t detach_do_data(tbs_dbid_t version);
    tbs_status_t append(tbs_dbid_t last_event);
    tbs_status_t clean_up();
    void drop_new_containers();

    elem_delete_ebv_req_t request_;
    vob_vob_h_t vobh_;
    vob_write::LoggedWrite write_;
    // The requested branch; for a whole element run() sets it to the main branch after validate().
    tbs_dbid_t branch_ = 0;
    std::vector<tbs_dbid_t> versions_;
    tbs_dbid_t element_ = 0;
    // Set by validate(); decides the working-directory check, container rewriting, derived-object
    // moves and whether clean_up() goes past the view references.
    vob_mtype_t kind_ = 0;
    // Taken from the request, or in replay from the admitted write in from_entry() and again in
    // write().
    const vob_event_info_t *event_ = nullptr;
    // First record, built in run(); it drives the checks, rewrites, hyperlinks, removal order, log
    // entry and cleanup, so everything uses the objects as they were before the write.
    elem_info_t *info_ = nullptr;
    // Second record, built inside write() only to be compared with the first.
    elem_info_t *again_ = nullptr;
    std::set<tbs_dbid_t> deleted_;  // every branch and version of the first record
    // One entry per container tried, the failing one included.
    std::vector<Rewrite> rewrites_;
    // Set once any rewrite was attempted, so a failure drops new containers only then.
    bool rewritten_ = false;
    std::vector<RemovedLink> links_;
    std::vector<MovedDo> moved_;
    // Name used in messages; stays "?" when the request gives no path name.
    std::string pname_ = "?";
};

// Replaces the request's target with the one named in the entry; the entry's oids are mapped to
// local dbids through write_.
tbs_status_t Deletion::from_entry() {
    // The entry must be admitted before its event and body are read.
    if (const tbs_status_t status = write_.admit(); status != TBS_ST_OK) return status;
    // Any flags in the request are ignored in replay: only the entry's operation sets them below.
    request_.delete_element = 0;
    request_.data_only = 0;
    event_ = write_.event();
    const vob_oplog_data_t &body = write_.body();
    switch (body.op) {
        case VOB_OPLOG_OP_RMELEM:
            request_.delete_element = 1;
            return write_.dbid_of(body.body.rmelem.elem_oid, &element_);
        case VOB_OPLOG_OP_RMBRANCH: {
            if (const tbs_status_t status = write_.dbid_of(body.body.rmbranch.branch_oid, &branch_);
                status != TBS_ST_OK) {
                return status;
            }
            // No write is open yet, so the branch's element is read in a level of its own.
            vob_read::Level level(vobh_, kModule, kRoutine);
            if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
            db_dbid_t element = 0;
            if (const db_status_t db_status = db_branch_get_elem(level.dbh(), branch_, &element); db_status != DB_OK) {
                return level.fail_db(db_status, __LINE__);
            }
            element_ = element;
            return level.end();
        }
        case VOB_OPLOG_OP_RMVER: {
            const vob_oplog_rmver_t &rmver = body.body.rmver;
            // Each oid becomes a local dbid in entry order; the first that fails to map ends the
            // call with its status.
            for (int i = 0; i < rmver.ver_count; ++i) {
                tbs_dbid_t version = 0;
                if (const tbs_status_t status = write_.dbid_of(rmver.ver_oids[i], &version); status != TBS_ST_OK) {
                    return status;
                }
                versions_.push_back(version);
            }
            request_.data_only = rmver.data_only;
            // An entry naming zero versions is treated as an internal error rather than as nothing
            // to do.
            if (versions_.empty()) return vob_read::internal_error(kModule, __LINE__);
            // The element is taken from the first version only.
            return map_ver_get_elem(vobh_, versions_.front(), &element_);
        }
        default: return vob_read::internal_error(kModule, __LINE__);
    }
}

// Exactly one of: the whole element, one branch, versions.
tbs_status_t Deletion::validate() {
    const bool has_branch = branch_ != 0;
    const bool has_versions = !versions_.empty();
    // Whole element: no branch, no versions, not data-only; one branch: no versions, not
    // data-only; otherwise at least one version. For example delete_element 0, no branch and no
    // versions fails. This runs before run() sets branch_ to the main branch for a whole element,
    // which is what lets the first case pass.
    const bool valid = element_ != 0 && (whole()      ? !has_branch && !has_versions && !data_only()
                                         : has_branch ? !has_versions && !data_only()
                                                      : has_versions);
    if (!valid) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__, TBS_ST_FAILED);
    }
    if (const tbs_status_t status = map_obj_get_mtype(vobh_, element_, &kind_); status != TBS_ST_OK) return status;
    // Any other object type is logged as unsupported with its type name.
    if (kind_ != VOB_MTYPE_FILE_ELEM && kind_ != VOB_MTYPE_DIR_ELEM) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__, 0,
                          kRoutine, utl_mtype_to_str(kind_));
        return TBS_ST_FAILED;
    }
    // A data-only deletion on a directory element is reported as an internal error.
    if (data_only() && kind_ == VOB_MTYPE_DIR_ELEM) return vob_read::internal_error(kModule, __LINE__);
    return TBS_ST_OK;
}

// A directory element that holds the current working directory stays.
tbs_status_t Deletion::working_directory() {
    // Also fixes pname_: the name built from the element and the given path, cut at the version
    // suffix when one is found (a suffix starting at index 10 puts a NUL at byte 10), or the given
    // path itself when the build fails.
    if (request_.pname != nullptr) {
        char pname[kPathSize] = "";
        if (obj_to_pname(vobh_, element_, request_.pname, 1, 0, 0, 0, sizeof pname, pname) == TBS_ST_OK) {
            int marker = -1;
            if (tbs_pname_contains_version_suffix_at_index(pname, &marker) && marker >= 0) pname[marker] = '\0';
            pname_ = pname;
        } else {
            pname_ = request_.pname;
        }
    }
    // Only a whole directory element can hold the working directory.
    if (!whole() || kind_ != VOB_MTYPE_DIR_ELEM) return TBS_ST_OK;
    vob_vob_h_t here = nullptr;
    tbs_dbid_t dir_version = 0;
    // When "." cannot be resolved or lies in another VOB the deletion goes on; failures to resolve
    // are not refusals.
    if (vob_resolve_nsdir(".", 1, 1, &here, &dir_version) != TBS_ST_OK || here != vobh_) return TBS_ST_OK;
    tbs_dbid_t element = 0;
    if (map_ver_get_elem(vobh_, dir_version, &element) != TBS_ST_OK || element != element_) return TBS_ST_OK;
    refuse(kMsgWorkingDirectory);
    return TBS_ST_FAILED;
}

tbs_status_t Deletion::build(unsigned options, elem_info_t **info) {
    // The branch is passed as a one-entry array when set and the versions when any are given; the
    // flag after the count is 0 only for data-only deletions, and the last says whether this is a
    // replay.
    const tbs_dbid_t *branches = branch_ != 0 ? &branch_ : nullptr;
    return elem_get_elem_info_ckouts(vobh_, element_, options, branches, branch_ != 0 ? 1 : 0,
                                     versions_.empty() ? nullptr : versions_.data(), static_cast<int>(versions_.size()),
                                     data_only() ? 0 : 1, replaying() ? 1 : 0, info);
}

// The refusals of both passes; each prints its message.
tbs_status_t Deletion::check() {
    if (whole()) {
        // Whole element: access, predefined objects, component root, modmaster rule, checkouts and
        // process definition, in that order, the first failure ending the check.
        if (const tbs_status_t status = acc_check_rmelem(vobh_, element_); status != TBS_ST_OK) return status;
        int wk_index = 0;
        if (const tbs_status_t status = obj_find_wkobj(vobh_, element_, &wk_index); status != TBS_ST_OK) return status;
        if (wk_index == kWkRootDir || wk_index == kWkLostFound) {
            refuse(kMsgPredefined);
            return TBS_ST_FAILED;
        }
        tbs_dbid_t crde = 0;
        if (const tbs_status_t status = elem_get_crde(vobh_, element_, &crde); status != TBS_ST_OK) return status;
        // An element that is its own component root element cannot be removed.
        if (crde == element_) {
            refuse(kMsgComponentRoot);
            return TBS_ST_FAILED;
        }
        if (!replaying()) {
            if (const tbs_status_t status = check_modmaster(elem_check_modmaster, vobh_, element_);
                status != TBS_ST_OK) {
                return status;
            }
        }
        if (const tbs_status_t status = check_checkouts(); status != TBS_ST_OK) return status;
        return check_process_definition();
    }
    // Branch or version deletion: every branch and version of the record is checked, then the
    // checkouts.
    tbs_dbid_t main = 0;
    if (const tbs_status_t status = elem_get_main_branch(vobh_, element_, &main); status != TBS_ST_OK) return status;
    // Every deleted branch is checked, not only one of them.
    for (int i = 0; i < info_->branch_count; ++i) {
        const tbs_dbid_t branch = info_->branches[i]->obj.dbid;
        if (const tbs_status_t status = acc_check_rmbranch(vobh_, element_, branch); status != TBS_ST_OK) {
            return status;
        }
        // The main branch is refused even when it is reached only as part of a subtree.
        if (branch == main) {
            refuse(kMsgMainBranch);
            return TBS_ST_FAILED;
        }
        if (!replaying()) {
            if (const tbs_status_t status = check_modmaster(branch_check_modmaster, vobh_, branch);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    for (int i = 0; i < info_->ver_count; ++i) {
        const elem_info_ver_t &version = *info_->vers[i];
        if (const tbs_status_t status = acc_check_rmver(vobh_, element_, version.obj.dbid); status != TBS_ST_OK) {
            return status;
        }
        const vob_ver_num_t number = version.ver_num;
        tbs_dbid_t branch = 0;
        if (const tbs_status_t status = map_ver_get_branch(vobh_, version.obj.dbid, &branch); status != TBS_ST_OK) {
            return status;
        }
        // Version 0 of the main branch is always refused. Elsewhere version 0 may go only with
        // data-only deletion or together with its branch: removing branch b takes b/0 with it
        // because deleted(b) holds, while asking for b/0 alone is refused.
        if (number == 0 && branch == main) {
            refuse(kMsgMainVersionZero);
            return TBS_ST_FAILED;
        }
        if (number == 0 && !data_only() && !deleted(branch)) {
            refuse(kMsgVersionZero);
            return TBS_ST_FAILED;
        }
        if (!replaying()) {
            if (const tbs_status_t status = check_modmaster(ver_check_modmaster, vobh_, version.obj.dbid);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    // Runs in both passes, with deleted_ still holding the first record's objects.
    return check_checkouts();
}

tbs_status_t Deletion::check_checkouts() {
    // Replay skips the checkouts entirely.
    if (replaying()) return TBS_ST_OK;
    ob_cursor_t *cursor = nullptr;
    tbs_status_t status = TBS_ST_OK;
    int refusal = 0;
    do {
        ver_ckout_info_t checkouts[kCkoutBatch] = {};
        int count = 0;
        status = elem_next_ckouts(vobh_, element_, &cursor, kCkoutBatch, checkouts, &count);
        // Each checkout is tested in the order shown, and the first one that matches ends both
        // loops: any checkout when deleting the whole element, one on a deleted branch when
        // deleting a branch, a deleted checked-out version, then a deleted predecessor.
        for (int i = 0; status == TBS_ST_OK && refusal == 0 && i < count; ++i) {
            const ver_ckout_info_t &checkout = checkouts[i];
            if (whole()) {
                refusal = kMsgElementCheckedOut;
            } else if (deleted(checkout.branch) && branch_ != 0) {
                refusal = kMsgBranchCheckedOut;
            } else if (deleted(checkout.version)) {
                refusal = kMsgUseUncheckout;
            } else if (deleted(checkout.pred_version)) {
                refusal = kMsgCheckedOutPred;
            }
        }
    } while (status == TBS_ST_OK && refusal == 0 && cursor != nullptr);
    // The cursor is closed whether the loop ended, stopped at a refusal or failed.
    ob_cursor_close(vobh_, &cursor);
    // A fetch error is returned ahead of any refusal found before it.
    if (status != TBS_ST_OK) return status;
    if (refusal != 0) {
        refuse(refusal);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

// In a process VOB a process definition element stays while an activity type names it.
tbs_status_t Deletion::check_process_definition() {
    int pvob = 0;
    if (const tbs_status_t status = map_is_pvob(vobh_, &pvob); status != TBS_ST_OK) return status;
    // Outside a process VOB nothing is checked.
    if (pvob == 0) return TBS_ST_OK;
    tbs_dbid_t procdef_type = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh_, kWkProcdefType, &procdef_type); status != TBS_ST_OK) {
        return status;
    }
    // Without the well-known type the check only warns and lets the deletion go on.
    if (procdef_type == 0) {
        imsg_print(IMSG_WARNING, _elem_vob_msg_table_adr(), kMsgNoProcdefType, map_get_any_vob_name(vobh_));
        return TBS_ST_OK;
    }
    // Only elements of the process definition element type are checked.
    if (info_->eltype != procdef_type) return TBS_ST_OK;
    ob_cursor_t *cursor = nullptr;
    tbs_status_t status = TBS_ST_OK;
    tbs_dbid_t user = 0;
    // Activity types are read four at a time until one names this element or the cursor ends.
    do {
        tbs_dbid_t types[kActypeBatch];
        int count = 0;
        status = ob_next_objs(vobh_, VOB_MTYPE_ACTIVITY_TYPE, &cursor, kActypeBatch, types, &count);
        for (int i = 0; status == TBS_ST_OK && user == 0 && i < count; ++i) {
            vob_actype_info_t actype{};
            status = actype_get_info(vobh_, types[i], STG_AREA_HEAP, &actype);
            if (status != TBS_ST_OK) break;
            if (actype.process_elem == element_) user = types[i];
            // The info is freed after each type; a failing free ends the scan with its status.
            status = actype_free_info(vobh_, &actype);
        }
    } while (status == TBS_ST_OK && user == 0 && cursor != nullptr);
    ob_cursor_close(vobh_, &cursor);
    if (status != TBS_ST_OK) return status;
    if (user == 0) return TBS_ST_OK;
    char name[kNameSize] = "";
    // A name that cannot be read is printed as "?".
    if (map_obj_get_name(vobh_, user, sizeof name, name) != TBS_ST_OK) std::strcpy(name, "?");
    imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), kMsgProcdefInUse, name);
    return TBS_ST_FAILED;
}

// Outside any transaction: each container written again without the deleted branches and
// versions by the type manager.
tbs_status_t Deletion::rewrite_containers() {
    // Fails when a transaction is open; the type manager writes containers on its own.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh_, kModule, kRoutine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    for (int c = 0; c < info_->cont_count; ++c) {
        const elem_info_cont_t &cont = *info_->conts[c];
        std::vector<tbs_oid_t> branch_oids;
        std::vector<tbs_oid_t> version_oids;
        for (int v = 0; v < cont.ver_count; ++v) {
            const elem_info_ver_t &version = *cont.vers[v];
            // Version 0 of a deleted branch is passed as the branch oid, everything else as
            // version oids: a container holding b/0 and b/1 with b deleted gives branch_oids [b]
            // and version_oids [b/1].
            if (version.ver_num == 0 && version.branch != nullptr && deleted(version.branch->obj.dbid)) {
                branch_oids.push_back(version.branch->obj.oid);
            } else {
                version_oids.push_back(version.obj.oid);
            }
        }
        Rewrite rewrite;
        rewrite.container = cont.dbid;
        rewrite.old_pname = cont.pname != nullptr ? cont.pname : "";
        char new_pname[kPathSize] = "";
        const tbs_status_t status = tsop_delete_branches_versions(
            vobh_, info_->eltype, info_->source_pool, &info_->element_oid, branch_oids.data(),
            static_cast<int>(branch_oids.size()), version_oids.data(), static_cast<int>(version_oids.size()),
            rewrite.old_pname.c_str(), &info_->fstat, sizeof new_pname, new_pname, &rewrite.result);
        rewrite.new_pname = new_pname;
        // Recorded before the status is tested, so a container whose rewrite failed is still in
        // rewrites_ for drop_new_containers().
        rewritten_ = true;
        rewrites_.push_back(rewrite);
        // The first failing container ends the rewrites; later ones are never tried.
        if (status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// Outside any transaction: the Change hyperlink of each version goes, remembered so that a
// failed deletion can put it back.
void Deletion::remove_change_hlinks() {
    tbs_dbid_t change = 0;
    // Without the well-known Change type no hyperlink is touched.
    if (map_get_wk_obj(vobh_, kWkChange, &change) != TBS_ST_OK) return;
    for (int i = 0; i < info_->ver_count; ++i) {
        const tbs_dbid_t version = info_->vers[i]->obj.dbid;
        ob_cursor_t *cursor = nullptr;
        tbs_dbid_t handle = 0;
        int count = 0;
        // One hyperlink per version is asked for and removed.
        tbs_status_t status = obj_next_hlinks(vobh_, version, change, OBJ_HLINK_TO_OBJ, &cursor, 1, &handle, &count);
        if (status == TBS_ST_OK && count == 1) {
            RemovedLink link;
            link.version = version;
            vob_vob_h_t home = nullptr;
            vob_vob_h_t activity_vobh = nullptr;
            tbs_dbid_t hlink = 0;
            status = hlink_remember(vobh_, handle, &link.removed);
            if (status == TBS_ST_OK) {
                (void)hlink_hlinkh_get_one_obj(vobh_, handle, 0, 1, 1, &activity_vobh, &link.activity, nullptr);
                // The hyperlink itself may live in another VOB; it is deleted through the handle
                // returned here.
                status = hlink_hlinkh_get_hlink(vobh_, handle, &home, &hlink);
            }
            if (status == TBS_ST_OK) status = hlink_delete(home, hlink, 0, 1, 0, 1, 0, event_, nullptr, 1);
            // Only hyperlinks actually deleted are remembered for restore.
            if (status == TBS_ST_OK) links_.push_back(link);
        }
        ob_cursor_close(vobh_, &cursor);
        // The rest stay: the version cannot then be deleted and the write fails.
        if (status != TBS_ST_OK) return;
    }
}

// After a failed deletion: the removed Change hyperlinks go back; those that cannot are named.
void Deletion::restore_change_hlinks() {
    std::vector<const RemovedLink *> lost;
    for (const RemovedLink &link : links_) {
        // Each link is tried; those that fail are collected for the report.
        if (hlink_restore(vobh_, &link.removed, nullptr) != TBS_ST_OK) lost.push_back(&link);
    }
    // Cleared so that a second call restores nothing.
    links_.clear();
    if (lost.empty()) return;
    imsg_print(IMSG_ERROR, _elem_vob_msg_table_adr(), kMsgChangeHlinks, pname_.c_str());
    for (const RemovedLink *link : lost) {
        char activity[kNameSize] = "unknown";
        // An activity of 0 is printed as "unknown" without a lookup.
        if (link->activity != 0 && map_obj_get_name(vobh_, link->activity, sizeof activity, activity) != TBS_ST_OK) {
            std::strcpy(activity, "unknown");
        }
        char idstr[kPathSize] = "";
        // The version is named by its id string, or by its dbid when that cannot be read.
        if (ver_get_idstr(vobh_, link->version, sizeof idstr, idstr) == TBS_ST_OK) {
            imsg_print(IMSG_PLAIN, _elem_vob_msg_table_adr(), kMsgRemoved, idstr, activity);
        } else {
            imsg_print(IMSG_PLAIN, _elem_vob_msg_table_adr(), kMsgRemovedByDbid, static_cast<int>(link->version),
                       activity);
        }
    }
}

// Branch and version deletions first apply each container rewrite, once the stored path name is
// seen to be unchanged. Versions and branches are then removed leaves first, in passes: a version
// goes when no sub-branch grows from it, a branch when it has no versions left. With b/0, b/1 and
// sub-branch c (holding c/0) grown from b/1, pass one removes c/0, b/0 and c, pass two b/1 and b.
tbs_status_t Deletion::tree_write(tbs_dbid_t *last_event) {
    // A whole element's containers are not rewritten; clean_up() deletes them after the commit.
    if (!whole()) {
        for (const Rewrite &rewrite : rewrites_) {
            char stored[kPathSize] = "";
            if (const db_status_t db_status =
                    db_container_get_pname(write_.dbh(), rewrite.container, static_cast<long>(sizeof stored), stored);
                db_status != DB_OK) {
                return write_.fail_db(db_status, __LINE__);
            }
            // A different name means the container changed after the first record was read.
            if (rewrite.old_pname != stored) {
                if (replaying()) return TBS_ST_RETRY;
                refuse(kMsgModified);
                return TBS_ST_FAILED;
            }
            if (const tbs_status_t status =
                    ver_del_data_write(vobh_, rewrite.container, rewrite.new_pname.c_str(), rewrite.result);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    std::vector<tbs_dbid_t> versions;
    std::vector<tbs_dbid_t> branches;
    for (int i = 0; i < info_->ver_count; ++i) versions.push_back(info_->vers[i]->obj.dbid);
    for (int i = 0; i < info_->branch_count; ++i) branches.push_back(info_->branches[i]->obj.dbid);
    while (!versions.empty() || !branches.empty()) {
        bool progress = false;
        // Each list is walked from the back, and an entry is skipped while it still has something
        // grown from it.
        for (auto it = versions.rbegin(); it != versions.rend();) {
            const tbs_dbid_t version = *it;
            ob_cursor_t *cursor = nullptr;
            tbs_dbid_t sub = 0;
            int count = 0;
            tbs_status_t status = ver_next_sub_branches(vobh_, version, &cursor, 1, &sub, &count);
            ob_cursor_close(vobh_, &cursor);
            if (status != TBS_ST_OK) return status;
            if (count > 0) {
                ++it;
                continue;
            }
            status = procdef_disassoc_with_ver(vobh_, version);
            // NOT_FOUND means no process definition was tied to the version, and removal goes on.
            if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
            tbs_dbid_t branch = 0;
            if (const tbs_status_t read = map_ver_get_branch(vobh_, version, &branch); read != TBS_ST_OK) return read;
            // The destroy event goes only to a surviving branch, so a whole element or a deleted
            // subtree records nothing per version; in replay the comment stays empty.
            if (!whole() && !deleted(branch)) {
                char idstr[kPathSize] = "";
                char comment[kPathSize] = "";
                if (!replaying()) {
                    (void)ver_get_idstr(vobh_, version, sizeof idstr, idstr);
                    imsg_snprintf(comment, sizeof comment, _elem_vob_msg_table_adr(), kMsgDestroyedVersion, idstr);
                }
                if (const tbs_status_t recorded = vob_write::record_event(vobh_, branch, VOB_EVKIND_DESTROY_SUBOBJ,
                                                                          kOpRmver, event_, comment, last_event);
                    recorded != TBS_ST_OK) {
                    return recorded;
                }
            }
            if (const tbs_status_t removed = obj_delete(vobh_, version, event_); removed != TBS_ST_OK) return removed;
            progress = true;
            // std::next(it).base() points at *it; erase returns the following element, and turning
            // that back gives the previous one in reverse order. With [v1, v2, v3] and it on v3,
            // erase returns end(), which becomes rbegin() on v2.
            it = std::make_reverse_iterator(versions.erase(std::next(it).base()));
        }
        for (auto it = branches.rbegin(); it != branches.rend();) {
            const tbs_dbid_t branch = *it;
            ob_cursor_t *cursor = nullptr;
            tbs_dbid_t version = 0;
            int count = 0;
            const tbs_status_t status = branch_next_vers(vobh_, branch, &cursor, 1, &version, &count);
            ob_cursor_close(vobh_, &cursor);
            if (status != TBS_ST_OK) return status;
            if (count > 0) {
                ++it;
                continue;
            }
            // For a branch deletion, a branch whose predecessor version lies on a surviving branch
            // is the root of the removed subtree, and only that parent gets an event and a lower
            // link count.
            if (!whole()) {
                db_dbid_t pred = 0;
                if (const db_status_t db_status = db_branch_get_pred_ver(write_.dbh(), branch, &pred);
                    db_status != DB_OK) {
                    return write_.fail_db(db_status, __LINE__);
                }
                tbs_dbid_t parent = 0;
                if (const tbs_status_t read = map_ver_get_branch(vobh_, pred, &parent); read != TBS_ST_OK) return read;
                if (!deleted(parent)) {
                    tbs_dbid_t branch_type = 0;
                    if (const tbs_status_t read = map_obj_get_type(vobh_, branch, &branch_type); read != TBS_ST_OK) {
                        return read;
                    }
                    char pname[kPathSize] = "";
                    char comment[kPathSize] = "";
                    if (!replaying()) {
                        (void)branch_get_pname(vobh_, branch, sizeof pname, pname);
                        imsg_snprintf(comment, sizeof comment, _elem_vob_msg_table_adr(), kMsgDestroyedBranch, pname);
                    }
                    if (const tbs_status_t recorded =
                            vob_write::record_event(vobh_, parent, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmbranch, event_,
                                                    comment, last_event, branch_type);
                        recorded != TBS_ST_OK) {
                        return recorded;
                    }
                    // The parent's count of sub-branches goes down; a branch without a stored
                    // status has none to keep.
                    tbs_fstat_db_t fstat{};
                    const tbs_status_t read = map_obj_get_fstat_db_no_perm(vobh_, parent, &fstat);
                    if (read != TBS_ST_OK && read != TBS_ST_NOT_FOUND) return read;
                    if (read == TBS_ST_OK) {
                        // The count never goes below 0; ctime becomes the current VOB time.
                        if (fstat.nlink > 0) --fstat.nlink;
                        if (const tbs_status_t now = ob_get_time(vobh_, &fstat.ctime); now != TBS_ST_OK) return now;
                        if (const tbs_status_t set = obj_set_fstat_db(vobh_, parent, &fstat); set != TBS_ST_OK) {
                            return set;
                        }
                    }
                }
            }
            if (const tbs_status_t removed = obj_delete(vobh_, branch, event_); removed != TBS_ST_OK) return removed;
            progress = true;
            it = std::make_reverse_iterator(branches.erase(std::next(it).base()));
        }
        // A pass that removes nothing would loop forever, for example when a version still has a
        // sub-branch missing from the list, so it ends as an internal error.
        if (!progress) {
            return vob_read::internal_error(kModule, __LINE__);
        }
    }
    // Everything after this applies only to a whole element, once all its versions and branches
    // are gone.
    if (!whole()) return TBS_ST_OK;
    if (const tbs_status_t status = obj_uncat_from_all(vobh_, element_, event_); status != TBS_ST_OK) return status;
    if (kind_ == VOB_MTYPE_DIR_ELEM) {
        // Derived objects are moved before the directory element itself is deleted.
        if (const tbs_status_t status = move_derived_objects(); status != TBS_ST_OK) return status;
    }
    if (const tbs_status_t status = obj_delete(vobh_, element_, event_); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh_, kWkVobObject, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    char comment[kPathSize] = "";
    if (!replaying()) {
        imsg_snprintf(comment, sizeof comment, _elem_vob_msg_table_adr(), kMsgDestroyedElement, pname_.c_str());
    }
    // The destroy event is recorded on the VOB object, since the element no longer exists.
    return vob_write::record_event(vobh_, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRmelem, event_, comment,
                                   last_event);
}

// The derived objects named in the directory element are named in lost+found instead.
tbs_status_t Deletion::move_derived_objects() {
    vob_read::Level level(vobh_, kModule, kRoutine);
    // A write level of its own, opened inside the logged write.
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    tbs_status_t status = TBS_ST_OK;
    do {
        tbs_dbid_t objects[kDoBatch];
        int count = 0;
        // Objects are read 32 at a time; each is kept with its oid so drop_view_refs() can still
        // find it after the commit.
        status = do_next_dos_in_dir(vobh_, element_, &cursor, kDoBatch, objects, &count);
        for (int i = 0; status == TBS_ST_OK && i < count; ++i) {
            MovedDo moved;
            moved.dbid = objects[i];
            status = map_obj_get_oid(vobh_, objects[i], &moved.oid);
            moved_.push_back(moved);
        }
    } while (status == TBS_ST_OK && cursor != nullptr);
    ob_cursor_close(vobh_, &cursor);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // With no derived objects nothing is printed or changed.
    if (moved_.empty()) return level.end();
    imsg_print(IMSG_WARNING, _elem_vob_msg_table_adr(), kMsgMovingDos);
    tbs_dbid_t lost_found = 0;
    if (status = map_get_wk_obj(vobh_, kWkLostFound, &lost_found); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    for (const MovedDo &moved : moved_) {
        db_dbid_t *directories = nullptr;
        ks_char_ptr_t *names = nullptr;
        int count = 0;
        tbs_boolean_t shared = 0;
        db_dbid_t location = 0;
        db_dbid_t pool = 0;
        db_dbid_t config_record = 0;
        db_status_t db_status = db_do_get_info(level.dbh(), moved.dbid, &directories, &names, &count, &shared,
                                               &location, &pool, &config_record);
        if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
        // Only entries naming this element change; their names stay, so each object appears under
        // the same name in lost+found.
        for (int i = 0; i < count; ++i) {
            if (directories[i] == element_) directories[i] = lost_found;
        }
        db_status = db_do_set_info(level.dbh(), moved.dbid, directories, names, count, shared, location, pool,
                                   config_record);
        (void)db_do_free_info(level.dbh(), directories, names, count);
        if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// After the commit: the views' references to the moved derived objects go.
tbs_status_t Deletion::drop_view_refs() {
    // Only directory elements that moved derived objects have anything to do here.
    if (moved_.empty()) return TBS_ST_OK;
    db_db_h_t token = nullptr;
    // A separate transaction on the derived-object link area, opened after the main write
    // committed.
    if (const tbs_status_t status = map_db_start_trans(vobh_, DB_AREA_DO_LINKS, DB_INTENT_WRITE, &token);
        status != TBS_ST_OK) {
        return status;
    }
    for (const MovedDo &moved : moved_) {
        // Every view first, then the changes: the rows change under an open cursor otherwise.
        std::vector<std::pair<tbs_uuid_t, int>> refs;
        ob_cursor_t *cursor = nullptr;
        tbs_status_t status = TBS_ST_OK;
        do {
            tbs_uuid_t views[kViewBatch];
            int counts[kViewBatch] = {};
            int count = 0;
            status = do_oid_next_ref_views(vobh_, &moved.oid, &cursor, kViewBatch, views, counts, &count);
            for (int i = 0; status == TBS_ST_OK && i < count; ++i) refs.emplace_back(views[i], counts[i]);
        } while (status == TBS_ST_OK && cursor != nullptr);
        ob_cursor_close(vobh_, &cursor);
        for (std::size_t i = 0; status == TBS_ST_OK && i < refs.size(); ++i) {
            // Each view's count is passed negated, so a view reported with 3 references gets an
            // update of -3.
            status = do_oid_update_ref(vobh_, &moved.oid, &refs[i].first, -refs[i].second);
        }
        if (status != TBS_ST_OK) {
            // Any failure aborts the whole transaction, undoing the updates made for earlier
            // objects too.
            map_db_abort_trans(vobh_, &token);
            return status;
        }
    }
    return map_db_end_trans(vobh_, &token);
}

// A derived-object version keeps its names and config record, and no longer says where data is.
tbs_status_t Deletion::detach_do_data(tbs_dbid_t version) {
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh_, version, &mtype); status != TBS_ST_OK) return status;
    // Versions of any other type are left as they are.
    if (mtype != VOB_MTYPE_DO_VERSION) return TBS_ST_OK;
    db_dbid_t *directories = nullptr;
    ks_char_ptr_t *names = nullptr;
    int count = 0;
    db_dbid_t config_record = 0;
    db_status_t db_status = db_do_get_info(write_.dbh(), version, &directories, &names, &count, nullptr, nullptr,
                                           nullptr, &config_record);
    if (db_status != DB_OK) return write_.fail_db(db_status, __LINE__);
    // Directories, names and config record are written back as read; shared, location and pool
    // become 0.
    db_status = db_do_set_info(write_.dbh(), version, directories, names, count, 0, 0, 0, config_record);
    (void)db_do_free_info(write_.dbh(), directories, names, count);
    if (db_status != DB_OK) return write_.fail_db(db_status, __LINE__);
    return TBS_ST_OK;
}

// Only the data of the versions: their containers detached, their statuses emptied.
tbs_status_t Deletion::data_write(tbs_dbid_t *last_event) {
    // A data-only record is not expected to hold branches.
    if (info_->branch_count != 0) return vob_read::internal_error(kModule, __LINE__);
    // Unlike tree_write(), the stored path names are not compared first.
    for (const Rewrite &rewrite : rewrites_) {
        if (const tbs_status_t status =
                ver_del_data_write(vobh_, rewrite.container, rewrite.new_pname.c_str(), rewrite.result);
            status != TBS_ST_OK) {
            return status;
        }
    }
    for (int i = 0; i < info_->ver_count; ++i) {
        const elem_info_ver_t &version = *info_->vers[i];
        // A version without a container only warns when called locally and is skipped; in replay
        // it still gets the status reset and the event below.
        if (version.cont == nullptr) {
            char idstr[kPathSize] = "";
            (void)ver_get_idstr(vobh_, version.obj.dbid, sizeof idstr, idstr);
            imsg_print(IMSG_WARNING, _elem_vob_msg_table_adr(), kMsgDataRemoved, idstr);
            if (!replaying()) continue;
        } else {
            // Container 0 leaves the version with no data.
            if (const db_status_t db_status = db_ver_set_container(write_.dbh(), version.obj.dbid, 0);
                db_status != DB_OK) {
                return write_.fail_db(db_status, __LINE__);
            }
            if (const tbs_status_t status = detach_do_data(version.obj.dbid); status != TBS_ST_OK) return status;
        }
        tbs_fstat_db_t fstat{};
        const tbs_status_t read = map_obj_get_fstat_db_no_perm(vobh_, version.obj.dbid, &fstat);
        // When no status is stored, the zeroed one is written instead.
        if (read != TBS_ST_OK && read != TBS_ST_NOT_FOUND) return read;
        // Mode and size become 0; first_time and ctime both take the current VOB time.
        fstat.mode = 0;
        fstat.size = 0;
        if (const tbs_status_t status = ob_get_time(vobh_, &fstat.first_time); status != TBS_ST_OK) return status;
        fstat.ctime = fstat.first_time;
        if (const tbs_status_t status = obj_set_fstat_db(vobh_, version.obj.dbid, &fstat); status != TBS_ST_OK) {
            return status;
        }
        // The event goes on the version itself as a modify, not on its branch.
        if (const tbs_status_t status =
                obj_add_event(vobh_, version.obj.dbid, VOB_EVKIND_MODIFY, kOpRmver, 0, event_, last_event);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

tbs_status_t Deletion::append(tbs_dbid_t last_event) {
    vob_oplog_data_t body{};
    // Declared outside the branches because ver_oids points into it until write_.append() returns.
    std::vector<tbs_oid_t> oids;
    if (whole()) {
        body.op = VOB_OPLOG_OP_RMELEM;
        body.body.rmelem.elem_oid = info_->element_oid;
    } else if (branch_ != 0) {
        body.op = VOB_OPLOG_OP_RMBRANCH;
        // The branch is gone by now: its oid comes from the record read before.
        elem_info_obj_t *record = nullptr;
        if (const tbs_status_t status = elem_info_get_branch(info_, branch_, &record); status != TBS_ST_OK) {
            return status;
        }
        body.body.rmbranch.branch_oid = record->oid;
    } else {
        body.op = VOB_OPLOG_OP_RMVER;
        // Oids come from the first record, since the versions may already be gone.
        for (int i = 0; i < info_->ver_count; ++i) oids.push_back(info_->vers[i]->obj.oid);
        body.body.rmver.ver_count = static_cast<int>(oids.size());
        body.body.rmver.ver_oids = oids.data();
        body.body.rmver.data_only = data_only() ? 1 : 0;
        // With more than one version, 0 goes to the log in place of the last event recorded.
        if (oids.size() > 1) last_event = 0;
    }
    // The log flag comes from the request; the wrappers and replay set it to 1, while elem_delete
    // passes the caller's value.
    return write_.append(body, last_event, request_.log != 0);
}

tbs_status_t Deletion::write() {
    // In replay the entry's sequence is admitted and its event taken again once the write has
    // started.
    if (const tbs_status_t status = write_.start(); status != TBS_ST_OK) return status;
    if (replaying()) {
        if (const tbs_status_t status = write_.admit_sequence(); status != TBS_ST_OK) return status;
        event_ = write_.event();
    }
    // The checks repeat inside the write, since the first pass ran in a read level that has ended.
    if (const tbs_status_t status = check(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = build(kCompareOptions, &again_); status != TBS_ST_OK) return status;
    // A nonzero result means the second record does not match the first: replay retries, a local
    // call is refused.
    if (elem_info_equal(info_, again_) != 0) {
        if (replaying()) return TBS_ST_RETRY;
        refuse(kMsgModified);
        return TBS_ST_FAILED;
    }
    tbs_dbid_t last_event = 0;
    // Data-only deletions keep versions and branches; everything else removes objects.
    const tbs_status_t written = data_only() ? data_write(&last_event) : tree_write(&last_event);
    if (written != TBS_ST_OK) return written;
    if (const tbs_status_t status = append(last_event); status != TBS_ST_OK) return status;
    return write_.end();
}

// After the commit: the moved derived objects' view references go; the old containers go or
// are replaced, then the versions' cleartext.
tbs_status_t Deletion::clean_up() {
    if (const tbs_status_t status = drop_view_refs(); status != TBS_ST_OK) return status;
    // Directory elements stop after the view references: their containers and cleartexts are not
    // touched.
    if (kind_ == VOB_MTYPE_DIR_ELEM) return TBS_ST_OK;
    // Container deletions run outside any transaction, like the rewrites.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh_, kModule, kRoutine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_status_t kept = TBS_ST_OK;
    if (whole()) {
        for (int c = 0; c < info_->cont_count; ++c) {
            const char *old = info_->conts[c]->pname;
            // Containers with no path name are skipped.
            if (old == nullptr || *old == '\0') continue;
            // Each failure is kept in kept and the loop goes on, so one bad container does not
            // stop the others.
            vob_read::keep_failure(ver_upd_cont_del_old(vobh_, info_->source_pool, old, VER_CONT_UNCHANGED, ""), &kept);
        }
    } else {
        for (const Rewrite &rewrite : rewrites_) {
            // Every result except VER_CONT_UNCHANGED is passed on as VER_CONT_REPLACED.
            int result = rewrite.result == VER_CONT_UNCHANGED ? VER_CONT_UNCHANGED : VER_CONT_REPLACED;
            if (result == VER_CONT_UNCHANGED) {
                // Another container may still be known under the old name.
                vob_read::Level level(vobh_, kModule, kRoutine);
                if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
                db_dbid_t found = 0;
                const db_status_t db_status = db_container_lookup(level.dbh(), rewrite.old_pname.c_str(), &found);
                if (db_status != DB_OK && db_status != DB_NOT_FOUND) return level.fail_db(db_status, __LINE__);
                if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
                // When a container is still found under the old name it is left alone.
                if (db_status == DB_OK) continue;
            }
            vob_read::keep_failure(ver_upd_cont_del_old(vobh_, info_->source_pool, rewrite.old_pname.c_str(), result,
                                                        rewrite.new_pname.c_str()),
                                   &kept);
        }
    }
    tbs_dbid_t cltxt_pool = 0;
    // No cleartext pool, or a failed lookup, skips the cleartext step without an error.
    if (elem_get_pool(vobh_, element_, kPoolCleartext, &cltxt_pool) != TBS_ST_OK || cltxt_pool == 0) {
        cltxt_pool = 0;
    }
    // A cleartext is looked for under the pool's directory: by path, or through the file
    // server when the VOB's data goes that way.
    int use_hvfs = 0;
    char pool_path[kPathSize] = "";
    if (cltxt_pool != 0) {
        tbs_status_t status = map_use_hvfs(vobh_, &use_hvfs);
        if (status == TBS_ST_OK) {
            status = pool_get_pname(vobh_, cltxt_pool, use_hvfs ? POOL_PNAME_RELATIVE : POOL_PNAME_CLIENT,
                                    sizeof pool_path, pool_path);
        }
        // A failure here is kept and the cleartext step is skipped.
        if (status != TBS_ST_OK) {
            vob_read::keep_failure(status, &kept);
            cltxt_pool = 0;
        }
    }
    for (int i = 0; cltxt_pool != 0 && i < info_->ver_count; ++i) {
        char pname[kPathSize] = "";
        char full[kPathSize] = "";
        // A version whose cleartext path cannot be built is skipped without an error.
        if (pool_gen_cltxt_container_pname(vobh_, cltxt_pool, &info_->vers[i]->obj.oid, nullptr, sizeof pname, pname) !=
                TBS_ST_OK ||
            utl_concat_pname(pool_path, pname, sizeof full, full) != TBS_ST_OK) {
            continue;
        }
        bool exists = false;
        if (use_hvfs) {
            tbs_fstat_db_t fstat{};
            const tbs_status_t status = vob_xfer_get_fstat(vobh_, full, 1, &fstat);
            // NO_PERMISSION counts as an existing file; other errors are kept and end the
            // cleartext loop.
            if (status != TBS_ST_OK && status != TBS_ST_NO_PERMISSION && status != TBS_ST_NO_SUCH_FILE) {
                vob_read::keep_failure(status, &kept);
                break;
            }
            exists = status != TBS_ST_NO_SUCH_FILE;
        } else {
            exists = unix_nt_access(full, F_OK) == 0;
        }
        // Only cleartexts found are deleted; each failure is kept and the loop goes on.
        if (exists) vob_read::keep_failure(pool_delete_container(vobh_, cltxt_pool, pname), &kept);
    }
    return kept;
}

void Deletion::drop_new_containers() {
    // Rewrites that produced no new container name are skipped.
    for (const Rewrite &rewrite : rewrites_) {
        if (!rewrite.new_pname.empty())
            (void)pool_delete_container(vobh_, info_->source_pool, rewrite.new_pname.c_str());
    }
    // Cleared so that a later call deletes nothing twice.
    rewrites_.clear();
}

tbs_status_t Deletion::run() {
    // Must start outside a transaction, because container rewrites and hyperlink removal run
    // outside one.
    if (map_db_trans_in_progress(vobh_)) {
        return vob_read::refuse_in_transaction(vobh_, kModule, kRoutine, __LINE__);
    }
    element_ = request_.element;
    event_ = request_.event;
    // A branch is taken only when exactly one is given; any other nonzero count leaves branch_ at
    // 0 and fails below, so two branches are refused.
    if (request_.branch != nullptr && request_.branch_count == 1) branch_ = *request_.branch;
    for (int i = 0; request_.versions != nullptr && i < request_.version_count; ++i) {
        versions_.push_back(request_.versions[i]);
    }
    if (replaying()) {
        // In replay the target comes wholly from the entry, and a failure is reported through the
        // write.
        if (const tbs_status_t status = from_entry(); status != TBS_ST_OK) return write_.fail(status, __LINE__);
    } else if (event_ == nullptr || (request_.branch_count != 0 && branch_ == 0)) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    if (const tbs_status_t status = validate(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = working_directory(); status != TBS_ST_OK) return status;
    if (whole()) {
        // Set after validate(), so the first build for a whole element gets its main branch.
        if (const tbs_status_t status = elem_get_main_branch(vobh_, element_, &branch_); status != TBS_ST_OK) {
            return status;
        }
    }
    {
        // The first record and first check share one read level; deleted_ must be filled before
        // check() uses it.
        vob_read::Level level(vobh_, kModule, kRoutine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = build(0, &info_); status != TBS_ST_OK) return level.fail(status, __LINE__);
        for (int i = 0; i < info_->branch_count; ++i) deleted_.insert(info_->branches[i]->obj.dbid);
        for (int i = 0; i < info_->ver_count; ++i) deleted_.insert(info_->vers[i]->obj.dbid);
        if (const tbs_status_t status = check(); status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    }
    tbs_status_t status = TBS_ST_OK;
    // Only branch and version deletions on file elements rewrite containers.
    if (!whole() && kind_ == VOB_MTYPE_FILE_ELEM) status = rewrite_containers();
    if (status == TBS_ST_OK) {
        // The hyperlinks go even when some cannot; those left in place make the write fail.
        remove_change_hlinks();
        status = write();
    }
    // On failure new containers are deleted and removed hyperlinks restored, so the element keeps
    // its old containers and links.
    if (status != TBS_ST_OK) {
        write_.fail(status, __LINE__);
        if (rewritten_) drop_new_containers();
        restore_change_hlinks();
        return status;
    }
    return clean_up();
}

}  // namespace

extern "C" tbs_status_t elem_delete_ebv(const elem_delete_ebv_req_t *request) {
    vob_read::trace_called(kModule, kRoutine);
    // A null request or VOB handle is refused before any work.
    if (request == nullptr || request->vobh == nullptr) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    // A fresh Deletion per call, freed with its records on return.
    Deletion deletion(*request);
    return deletion.run();
}

extern "C" tbs_status_t elem_delete(vob_vob_h_t vobh, tbs_dbid_t element, const char *pname,
                                    const vob_event_info_t *event, int log) {
    // Whole element: branch and version lists stay empty, as validate() requires.
    elem_delete_ebv_req_t request{};
    request.vobh = vobh;
    request.element = element;
    request.delete_element = 1;
    request.pname = pname;
    request.event = event;
    request.log = log;
    return elem_delete_ebv(&request);
}

extern "C" tbs_status_t elem_delete_vers(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_dbid_t *versions, int count,
                                         int data_only, const vob_event_info_t *event) {
    // Versions of one element, with or without data-only; such calls always log.
    elem_delete_ebv_req_t request{};
    request.vobh = vobh;
    request.element = element;
    request.versions = versions;
    request.version_count = count;
    request.data_only = data_only;
    request.event = event;
    request.log = 1;
    return elem_delete_ebv(&request);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({32, 34, 35}, {.write = [](const vob_replay::Call &call) {
                   // Only the VOB handle, entry and log flag are set; from_entry() supplies the
                   // target and flags from the entry.
                   elem_delete_ebv_req_t request{};
                   request.vobh = call.vobh;
                   request.entry = call.entry;
                   request.log = 1;
                   return elem_delete_ebv(&request);
               }});
