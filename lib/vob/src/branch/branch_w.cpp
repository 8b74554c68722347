// Branch writes: checkout with its reservation checks, uncheckout, and their replay.
#include <cstring>
#include <string>

#include "../utl/utl_vocab.h"
#include "branch_internal.h"
#include "../write_frame.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/credutl.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace branch_internal {

// The branch's path name for a message, "?" when it cannot be formed.
std::string pname_or_unknown(vob_vob_h_t vobh, tbs_dbid_t branch) {
    // The name is returned as a std::string copy, so callers can use it after this buffer is gone
    // and after their transaction has ended.
    char pname[BRANCH_PNAME_SIZE];
    // Any failure of branch_get_pname gives "?", so a refusal message still prints.
    if (branch_get_pname(vobh, branch, sizeof pname, pname) != TBS_ST_OK) return "?";
    return pname;
}

// The tag of the view with uuid, or the text of the uuid when no tag is found: a refusal
// names the view either way.
std::string view_name(const tbs_uuid_t &uuid) {
    constexpr size_t kViewTagSize = 256;
    char tag[kViewTagSize];
    // The tag lookup comes first; any status other than TBS_ST_OK falls back to the uuid text.
    if (utl_view_uuid_to_tag(&uuid, 0, sizeof tag, tag) == TBS_ST_OK) return tag;
    char text[TBS_ID_STR_SIZE];
    // The text buffer is copied into the returned std::string before it goes out of scope.
    return tbs_uuid_to_str(&uuid, text);
}

// Message 13, 14 or 15: a branch held by a checkout, named by its view.
void print_held(int message, const std::string &pname, const tbs_uuid_t &view_uuid, const char *host,
                const char *path) {
    // A null host or storage path prints as an empty string; the view name's temporary string
    // lives until imsg_print returns.
    imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), message, pname.c_str(), view_name(view_uuid).c_str(),
               host != nullptr ? host : "", path != nullptr ? path : "");
}

// Used by change_reservation and replayed_ckout when a replayed entry names a version this VOB
// cannot resolve to a checkout; the returned TBS_ST_OPLOG_NO_REPLICA is passed up as the failure.
tbs_status_t missing_checkout() {
    // The version is known but has no checkout: the missing object is remembered as the null
    // identifier with its last byte 1.
    tbs_oid_t marker{};
    marker.bytes[sizeof marker.bytes - 1] = 1;
    oplog_save_missing_oid(&marker);
    return TBS_ST_OPLOG_NO_REPLICA;
}

}  // namespace branch_internal

namespace {

using branch_internal::kModule;
using branch_internal::pname_or_unknown;
using branch_internal::print_held;
// Well-known object indexes handed to map_get_wk_obj: the lost+found element, refused as a
// checkout target, and the Change hyperlink type looked up by the uncheckout.
constexpr int kWkLostFound = 17;
constexpr int kWkChangeHltype = 25;
// Operation code put in the checkout event and passed to obj_add_event for the new version.
constexpr vob_op_t kOpCheckout = 10;
// Feature levels compared with map_get_feature_level: from 6 pending bits are read, replayed and
// written and uncheckouts log the newer entry kind; a non-mastered checkout needs 2 and a checkout
// from a given predecessor needs 1. For example, at level 1 a non-mastered checkout fails in
// from_caller through require_feature_level with 2.
constexpr int kLevelPending = 6;
constexpr int kLevelNonMastered = 2;
constexpr int kLevelNonLatest = 1;

// The checkout record holding branch's reservation into *info; *found 0 when none.
tbs_status_t read_locking_ckout(vob_vob_h_t vobh, vob_read::Level &level, tbs_dbid_t branch, ver_ckout_info_t *info,
                                bool *found) {
    *found = false;
    db_dbid_t locking = 0;
    const db_status_t db_status = db_branch_get_locking_ckout(level.dbh(), branch, &locking);
    // No locking checkout, by missing row or by dbid 0, is success with *found false and *info
    // untouched.
    if (db_status == DB_NOT_FOUND || (db_status == DB_OK && locking == 0)) return TBS_ST_OK;
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = ver_ckout_get_info(vobh, locking, info); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    *found = true;
    return TBS_ST_OK;
}

// The reservation test of a replayed reserved or pending checkout: a locking checkout that is
// pending itself (or a pending replay) sets *found, so the replay makes an unreserved,
// non-mastered checkout; with allow any holder passes; else message 13 and 1001.
tbs_status_t branch_check_srfm_replay(vob_vob_h_t vobh, tbs_dbid_t branch, int allow, int pending, int *found) {
    constexpr const char *routine = "branch_check_srfm_replay";
    vob_read::trace_called(kModule, routine);
    *found = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    ver_ckout_info_t holder{};
    bool held = false;
    if (const tbs_status_t status = read_locking_ckout(vobh, level, branch, &holder, &held); status != TBS_ST_OK) {
        return status;
    }
    // With nothing holding the branch, *found stays 0 and the replayed checkout keeps its own
    // reserved flag.
    if (!held) return level.end();
    int holder_pending = 0;
    if (const tbs_status_t status = obj_get_flag(vobh, holder.version, BRANCH_FLAG_PENDING_RESERVED, &holder_pending);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Example: the holder's version carries BRANCH_FLAG_PENDING_RESERVED, so *found becomes 1;
    // branch_checkout_loggable then makes the version non-mastered and writes its checkout record
    // unreserved.
    if (holder_pending != 0 || pending != 0) {
        *found = 1;
        return level.end();
    }
    // A nonzero allow lets any holder stand beside the replayed checkout; branch_checkout_loggable
    // passes 0.
    if (allow != 0) return level.end();
    const std::string pname = pname_or_unknown(vobh, branch);
    // The path name is read first, then the level is aborted, then the holder is printed.
    level.abort();
    print_held(BRANCH_MSG_CHECKED_OUT_RESERVED, pname, holder.view_uuid, holder.view_host, holder.view_stg_path);
    return TBS_ST_FAILED;
}

// What a checkout works with: the caller's arguments, or a replayed entry's.
struct Checkout {
    tbs_dbid_t branch = 0;
    const char *view_host = nullptr;
    const char *view_stg_path = nullptr;
    tbs_uuid_t view_uuid{};
    // 0 until branch_checkout_loggable replaces it with the branch's latest version.
    tbs_dbid_t from_ver = 0;
    vob_ver_num_t from_ver_num = 0;
    // True only from an entry, so the entry's predecessor number is used instead of being read
    // again from from_ver.
    bool have_ver_num = false;
    bool reserved = false;
    bool non_mastered = false;
    bool pending = false;
    // Set only from an entry at feature level 6 or above: pending_replay copies pending,
    // reserved_replay is reserved without pending; either sends the checkout through
    // branch_check_srfm_replay.
    bool pending_replay = false;
    bool reserved_replay = false;
    // The new version's oid: generated by from_caller, or the entry's, so a replayed version gets
    // the oid its originating call generated.
    tbs_oid_t oid{};
    // The entry's file status on replay; fresh_fstat's on a direct call.
    tbs_fstat_db_t fstat{};
    const vob_event_info_t *event = nullptr;
};

// The element's checkout to the same view stops the checkout when the branch checked out is
// mastered here or the checkout is pending: message 15 naming the held checkout's branch, 1001.
tbs_status_t check_not_checked_out(vob_vob_h_t vobh, vob_write::LoggedWrite &write, tbs_dbid_t element,
                                   tbs_dbid_t local, const Checkout &checkout) {
    ver_ckout_info_t held{};
    const tbs_status_t status = elem_get_ckout(vobh, element, &checkout.view_uuid, &held);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    tbs_dbid_t master = 0;
    if (const tbs_status_t read = obj_get_master(vobh, checkout.branch, 0, &master); read != TBS_ST_OK) {
        return write.fail(read, __LINE__);
    }
    // Example: the element is already checked out in this view; with the target branch mastered by
    // another replica and no pending state the checkout is allowed, but with master equal to
    // local, or pending, it is refused.
    if (master != local && !checkout.pending) return TBS_ST_OK;
    // The message names the held checkout's branch and view uuid but the host and storage path of
    // the checkout being attempted.
    const std::string pname = pname_or_unknown(vobh, held.branch);
    (void)write.fail(TBS_ST_FAILED, __LINE__);
    print_held(BRANCH_MSG_ALREADY_CHECKED_OUT, pname, held.view_uuid, checkout.view_host, checkout.view_stg_path);
    return TBS_ST_FAILED;
}

// The new version's file status when not replaying: a directory keeps its predecessor's with
// the caller as owner; any other version gets a fresh one of the caller.
tbs_status_t fresh_fstat(vob_vob_h_t vobh, vob_write::LoggedWrite &write, vob_mtype_t mtype, tbs_dbid_t from_ver,
                         tbs_fstat_db_t *fstat) {
    credutl_sid_credentials_t caller{};
    if (credutl_get_sid_credentials(&caller) != TBS_ST_OK) return write.fail(TBS_ST_FAILED, __LINE__);
    // Non-directory versions get a fresh status of their kind, owned by the caller.
    if (mtype != VOB_MTYPE_DIR_VERSION) {
        if (const tbs_status_t status = utl_fstat_init(vobh, mtype, &caller, 0, fstat); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        return TBS_ST_OK;
    }
    // A directory version starts from its predecessor's stored status, with only owner and group
    // replaced by the caller's.
    if (const db_status_t db_status = db_obj_get_fstat_db(write.dbh(), from_ver, fstat); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    fstat->owner = caller.user;
    fstat->group = caller.group;
    return TBS_ST_OK;
}

// The pending bits of a checkout from feature level 6; a failed set is only a warning.
void set_pending_bits(vob_vob_h_t vobh, const vob_write::LoggedWrite &write, tbs_dbid_t local, tbs_dbid_t origin,
                      const Checkout &checkout, tbs_dbid_t version) {
    tbs_status_t status = TBS_ST_OK;
    if (write.replaying() && checkout.pending && origin == local) {
        status = obj_set_flag(vobh, checkout.branch, BRANCH_FLAG_PENDING_RESERVED, 1);
    }
    // A failed branch set skips the version set; either failure only prints a warning and the
    // checkout goes on.
    if (status == TBS_ST_OK && checkout.pending) {
        vob_object_flags_t bits = BRANCH_FLAG_PENDING_RESERVED;
        if (!write.replaying() || origin == local) bits |= BRANCH_FLAG_PENDING_HERE;
        status = obj_set_flag(vobh, version, bits, 1);
    }
    if (status != TBS_ST_OK) imsg_print(IMSG_WARNING, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_SET);
}

// The checkout's values from a received entry.
tbs_status_t from_entry(vob_vob_h_t vobh, vob_write::LoggedWrite &write, int feature_level, Checkout *checkout) {
    if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
    oplog_checkout_args_t args{};
    if (const tbs_status_t status = oplog_get_checkout(vobh, &write.body(), &args); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    checkout->branch = args.branch;
    checkout->view_host = args.view_host;
    checkout->view_stg_path = args.view_stg_path;
    checkout->view_uuid = args.view_uuid;
    checkout->from_ver = args.pred_ver;
    checkout->from_ver_num = args.pred_ver_num;
    checkout->have_ver_num = true;
    checkout->reserved = args.reserved != 0;
    checkout->non_mastered = args.non_mastered != 0;
    checkout->oid = args.ckout_ver_oid;
    checkout->fstat = args.fstat;
    checkout->event = write.event();
    // Below feature level 6 the pending and replay fields stay false and the entry's pending value
    // is ignored.
    if (feature_level >= kLevelPending) {
        checkout->pending = args.pending != 0;
        checkout->pending_replay = checkout->pending;
        checkout->reserved_replay = checkout->reserved && !checkout->pending;
    }
    // A decoded branch of 0 fails as an internal error before anything is written.
    if (checkout->branch == 0) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    return TBS_ST_OK;
}

// The checkout's values from the caller.
tbs_status_t from_caller(vob_vob_h_t vobh, vob_write::LoggedWrite &write, int feature_level, Checkout *checkout) {
    // At level 6 or above a branch whose pending bit is set makes this checkout pending, which
    // later makes it non-mastered and passes it to the access check as unreserved.
    if (feature_level >= kLevelPending) {
        int pending = 0;
        if (const tbs_status_t status = obj_get_flag(vobh, checkout->branch, BRANCH_FLAG_PENDING_RESERVED, &pending);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        checkout->pending = pending != 0;
    }
    if (checkout->non_mastered && feature_level < kLevelNonMastered) {
        return write.fail(vob_write::require_feature_level(vobh, kLevelNonMastered,
                                                           utl_vocab::k_op_checkout_non_mastered),
                          __LINE__);
    }
    if (checkout->from_ver != 0 && feature_level < kLevelNonLatest) {
        return write.fail(
            vob_write::require_feature_level(vobh, kLevelNonLatest, utl_vocab::k_op_checkout_non_latest), __LINE__);
    }
    // The oid is generated only after every level check has passed.
    if (const tbs_status_t status = ob_gen_oid(vobh, &checkout->oid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// The log entry of a fresh checkout: built only when it will be appended.
tbs_status_t append_checkout(vob_vob_h_t vobh, vob_write::LoggedWrite &write, const Checkout &checkout,
                             tbs_dbid_t version, tbs_dbid_t event_dbid, int log) {
    // log 0 writes no entry at all.
    if (log == 0) return TBS_ST_OK;
    vob_oplog_data_t body{};
    if (!write.replaying()) {
        int replicated = 0;
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
        // A direct call on a VOB that is not replicated appends no entry.
        if (replicated == 0) return TBS_ST_OK;
        tbs_fstat_db_t stored{};
        // The status stored in the entry is read back from the new version, not taken from
        // checkout.fstat.
        if (const tbs_status_t status = map_obj_get_fstat_db(vobh, version, &stored); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = oplog_store_checkout(
                vobh, version, &stored, checkout.branch, checkout.from_ver, checkout.from_ver_num, checkout.view_host,
                checkout.view_stg_path, &checkout.view_uuid, checkout.pending, checkout.reserved,
                checkout.non_mastered, &body);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // On replay the value-initialized body is appended with the event's dbid; errors from this
    // helper are returned raw and the caller fails the write.
    return write.append(body, event_dbid);
}

// The activity's Change hyperlink on the checked-out version, removed outside any transaction
// (the hyperlink code opens its own). What was removed goes to *removed (type 0: nothing), so
// that a failed uncheckout can put it back.
tbs_status_t branch_unco_rm_change_hlink(vob_vob_h_t vobh, const ver_ckout_info_t *info,
                                         const vob_event_info_t *event, int quiet, hlink_removed_t *removed) {
    constexpr const char *routine = "branch_unco_rm_change_hlink";
    vob_read::trace_called(kModule, routine);
    *removed = hlink_removed_t{};
    if (info == nullptr || map_db_trans_in_progress(vobh) != 0) return vob_read::internal_error(kModule, __LINE__);
    tbs_dbid_t change = 0;
    tbs_status_t status = map_get_wk_obj(vobh, kWkChangeHltype, &change);
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t handle = 0;
    int count = 0;
    if (status == TBS_ST_OK) {
        status = obj_next_hlinks(vobh, info->version, change, OBJ_HLINK_TO_OBJ, &cursor, 1, &handle, &count);
    }
    // A failed lookup skips this block; a count of 0 leaves *removed empty and succeeds.
    if (status == TBS_ST_OK && count == 1) {
        hlink_removed_t found{};
        vob_vob_h_t home = nullptr;
        tbs_dbid_t hlink = 0;
        status = hlink_remember(vobh, handle, &found);
        if (status == TBS_ST_OK) status = hlink_hlinkh_get_hlink(vobh, handle, &home, &hlink);
        if (status == TBS_ST_OK) status = hlink_delete(home, hlink, 0, 1, 0, 1, 0, event, nullptr, 1);
        // *removed is set only after the delete succeeded, so the caller restores only what was
        // really removed.
        if (status == TBS_ST_OK) *removed = found;
    }
    // quiet suppresses the message but not the failing status.
    if (status != TBS_ST_OK && quiet == 0) imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_CHANGE_HLINK);
    // Reached by every path after the argument check, whether or not a cursor was opened.
    ob_cursor_close(vobh, &cursor);
    return status;
}

// What an uncheckout works with: the caller's arguments, or those a replayed entry leads to.
struct Uncheckout {
    tbs_dbid_t branch = 0;
    tbs_uuid_t view_uuid{};
    // Set only on a direct call, for branch_ok_to_uncheckout.
    const char *view_tag = nullptr;
    int srfm = 0;
    // The checked-out version's oid: the entry's on replay, read before the delete on a direct
    // call; it goes into the new entry.
    tbs_oid_t oid{};
    const vob_event_info_t *event = nullptr;
};

// The checkout a received uncheckout names, admitted and decoded by write: its record into
// *info, the branch, view and srfm flag into *uncheckout.
tbs_status_t replayed_ckout(vob_vob_h_t vobh, vob_write::LoggedWrite &write, Uncheckout *uncheckout,
                            ver_ckout_info_t *info) {
    if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return status;
    const vob_oplog_data_t &body = write.body();
    uncheckout->oid = body.body.uncheckout.ckout_ver_oid;
    // Only the newer entry kind carries srfm; any other kind gives 0.
    uncheckout->srfm = body.op == VOB_OPLOG_OP_UNCHECKOUT && body.body.uncheckout.srfm != 0 ? 1 : 0;
    uncheckout->event = write.event();
    tbs_dbid_t version = 0;
    if (const tbs_status_t status = write.dbid_of(uncheckout->oid, &version); status != TBS_ST_OK) return status;
    const tbs_status_t status = version != 0 ? ver_get_ckout_info(vobh, version, info) : TBS_ST_NOT_FOUND;
    // An oid unknown here, or a version with no checkout, ends in missing_checkout.
    if (status == TBS_ST_NOT_FOUND) return branch_internal::missing_checkout();
    if (status != TBS_ST_OK) return status;
    uncheckout->branch = info->branch;
    uncheckout->view_uuid = info->view_uuid;
    return TBS_ST_OK;
}

// The branch's pending bit cleared by an srfm uncheckout; *srfm 0 when it was not set. A
// failed clear is printed and the uncheckout goes on.
void clear_branch_pending(vob_vob_h_t vobh, tbs_dbid_t branch, int *srfm) {
    int pending = 0;
    tbs_status_t status = obj_get_flag(vobh, branch, BRANCH_FLAG_PENDING_RESERVED, &pending);
    // Example: the bit is already 0, so *srfm becomes 0 and the logged entry carries srfm 0.
    if (status == TBS_ST_OK && pending == 0) {
        *srfm = 0;
        return;
    }
    // A failed read of the bit also ends in the message below, with *srfm left as it was.
    if (status == TBS_ST_OK) status = obj_set_flag(vobh, branch, BRANCH_FLAG_PENDING_RESERVED, 0);
    if (status == TBS_ST_OK) return;
    char pname[BRANCH_PNAME_SIZE];
    // The message names the branch when its path can be formed, else the generic one is printed.
    if (branch_get_pname(vobh, branch, sizeof pname, pname) == TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_CLEAR_BRANCH, pname);
    } else {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_PENDING_CLEAR);
    }
}

// The write transaction of an uncheckout: the checkout found again (replaying: unchanged
// since the first reading, else message 23 and 1035 so that the replay is tried again), the
// version deleted with its checkout record, the branch's pending bit, the log entry.
tbs_status_t uncheckout_write(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, int log, int feature_level,
                              const ver_ckout_info_t &first, Uncheckout *uncheckout) {
    vob_write::LoggedWrite write(vobh, kModule, "branch_uncheckout_loggable", entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    ver_ckout_info_t info{};
    if (write.replaying()) {
        Uncheckout again;
        if (const tbs_status_t status = replayed_ckout(vobh, write, &again, &info); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // If branch or view uuid differ from the first reading, the warning names the first branch
        // and the write fails with TBS_ST_RETRY_2; the caller then restores any removed hyperlink.
        if (again.branch != first.branch || tbs_uuid_cmp(&again.view_uuid, &first.view_uuid) != 0) {
            imsg_print(IMSG_WARNING, _branch_vob_msg_table_adr(), BRANCH_MSG_UNCO_REFETCH,
                       static_cast<long>(first.branch));
            return write.fail(TBS_ST_RETRY_2, __LINE__);
        }
    } else if (const tbs_status_t status = branch_ok_to_uncheckout(vobh, uncheckout->branch, &uncheckout->view_uuid,
                                                                   uncheckout->view_tag, 0, &info);
               status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    const tbs_dbid_t version = info.version;
    // A version with no process-definition association is not an error here.
    if (const tbs_status_t status = procdef_disassoc_with_ver(vobh, version);
        status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) {
        return write.fail(status, __LINE__);
    }
    if (!write.replaying()) {
        // The oid must be read before obj_delete removes the version.
        if (const tbs_status_t status = map_obj_get_oid(vobh, version, &uncheckout->oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // The version is deleted with the event given by the caller or the entry.
    if (const tbs_status_t status = obj_delete(vobh, version, uncheckout->event); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The pending bit is cleared only at level 6 or above, for srfm, and only on a direct call or
    // a replay of this replica's own entry; elsewhere srfm is logged as it came.
    if (feature_level >= kLevelPending && uncheckout->srfm != 0) {
        tbs_dbid_t local = 0;
        if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (!write.replaying() || write.origin() == local) clear_branch_pending(vobh, uncheckout->branch, &uncheckout->srfm);
    }
    vob_oplog_data_t body{};
    // The entry kind follows the feature level; the older kind always logs srfm 0.
    body.op = feature_level >= kLevelPending ? VOB_OPLOG_OP_UNCHECKOUT : VOB_OPLOG_OP_UNCHECKOUT_V0;
    body.body.uncheckout.ckout_ver_oid = uncheckout->oid;
    body.body.uncheckout.srfm = body.op == VOB_OPLOG_OP_UNCHECKOUT ? uncheckout->srfm : 0;
    // The entry gets event dbid 0, and log decides whether it is written; a failure ends the
    // transaction.
    if (const tbs_status_t status = write.append(body, 0, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

}  // namespace

// Uses a read level, not a write level; with nothing holding the branch it succeeds with *reserved
// 0. When held, *view_uuid and *reserved are set first, then a nonzero quiet returns success and a
// zero quiet prints the holder and fails.
extern "C" tbs_status_t branch_check_reserved(vob_vob_h_t vobh, tbs_dbid_t branch, int quiet, int *reserved,
                                              tbs_uuid_t *view_uuid) {
    constexpr const char *routine = "branch_check_reserved";
    vob_read::trace_called(kModule, routine);
    if (reserved != nullptr) *reserved = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    ver_ckout_info_t holder{};
    bool held = false;
    if (const tbs_status_t status = read_locking_ckout(vobh, level, branch, &holder, &held); status != TBS_ST_OK) {
        return status;
    }
    if (!held) return level.end();
    if (view_uuid != nullptr) *view_uuid = holder.view_uuid;
    if (reserved != nullptr) *reserved = 1;
    if (quiet != 0) return level.end();
    const std::string pname = pname_or_unknown(vobh, branch);
    level.abort();
    print_held(BRANCH_MSG_CHECKED_OUT_RESERVED, pname, holder.view_uuid, holder.view_host, holder.view_stg_path);
    return TBS_ST_FAILED;
}

// Creates a checked-out version of the branch for a view, or replays a received checkout, all in
// one logged write: values from caller or entry, replica identities, lost+found refusal, access
// and reservation checks, then view record, version, checkout record, event, directory copy,
// merges, pending bits and log entry.
extern "C" tbs_status_t branch_checkout_loggable(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                                 const char *view_stg_path, const tbs_uuid_t *view_uuid,
                                                 tbs_dbid_t from_ver, tbs_boolean_t reserved,
                                                 const tbs_dbid_t *merge_from, int merge_count,
                                                 const vob_event_info_t *event, tbs_boolean_t non_mastered,
                                                 const vob_oplog_entry_t *entry, int log, int copy_dir,
                                                 tbs_dbid_t *ckout_ver) {
    constexpr const char *routine = "branch_checkout_loggable";
    vob_read::trace_called(kModule, routine);
    if (ckout_ver != nullptr) *ckout_ver = 0;
    // ckout_ver is required even on replay; the other arguments are checked only without an entry,
    // and a negative merge count or a missing merge list is refused.
    if (ckout_ver == nullptr ||
        (entry == nullptr && (branch == 0 || view_uuid == nullptr || event == nullptr ||
                              (merge_count > 0 && merge_from == nullptr) || merge_count < 0))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }

    Checkout checkout;
    if (write.replaying()) {
        if (const tbs_status_t status = from_entry(vobh, write, feature_level, &checkout); status != TBS_ST_OK) {
            return status;
        }
        // Merges are not replayed from the entry.
        merge_from = nullptr;
        merge_count = 0;
    } else {
        checkout.branch = branch;
        checkout.view_host = view_host;
        checkout.view_stg_path = view_stg_path;
        checkout.view_uuid = *view_uuid;
        checkout.from_ver = from_ver;
        checkout.reserved = reserved != 0;
        checkout.non_mastered = non_mastered != 0;
        checkout.event = event;
        if (const tbs_status_t status = from_caller(vobh, write, feature_level, &checkout); status != TBS_ST_OK) {
            return status;
        }
    }

    tbs_dbid_t local = 0;
    if (const tbs_status_t status = write.local_replica(&local); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The origin is the replica that wrote the entry, or this replica for a direct call; either
    // being 0 is an internal error.
    const tbs_dbid_t origin = write.replaying() ? write.origin() : local;
    if (local == 0 || origin == 0) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    bool preserve = false;
    // On replay without preserved identities the entry's owner and group are replaced by
    // CREDUTL_SID_NOBODY further down.
    if (const tbs_status_t status = write.preserves_identities(local, &preserve); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }

    db_dbid_t element = 0;
    if (const db_status_t db_status = db_branch_get_elem(write.dbh(), checkout.branch, &element); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    tbs_dbid_t lost_found = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkLostFound, &lost_found); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Checking out the lost+found element is refused with its own message.
    if (element == lost_found) {
        imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_LOST_FOUND_CHECKOUT);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }

    // A pending checkout is always made non-mastered, and the access check sees it as unreserved.
    checkout.non_mastered = checkout.non_mastered || checkout.pending;
    if (const tbs_status_t status = acc_check_checkout(vobh, element, checkout.branch,
                                                       checkout.reserved && !checkout.pending, checkout.non_mastered);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    int found = 0;
    // Replays of pending or reserved checkouts use the srfm test, which may set found instead of
    // failing; a direct reserved checkout uses branch_check_reserved; a direct unreserved one has
    // no reservation test.
    if (checkout.pending_replay || checkout.reserved_replay) {
        if (const tbs_status_t status = branch_check_srfm_replay(vobh, checkout.branch, 0, checkout.pending, &found);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    } else if (checkout.reserved) {
        if (const tbs_status_t status = branch_check_reserved(vobh, checkout.branch, 0, nullptr, nullptr);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // On failure the helper has already failed the write, so its status is returned as is.
    if (const tbs_status_t status = check_not_checked_out(vobh, write, element, local, checkout);
        status != TBS_ST_OK) {
        return status;
    }

    db_dbid_t view = 0;
    tbs_boolean_t created = 0;
    // Finds or creates the view's record from uuid, host and storage path; its dbid goes into the
    // event and the checkout record.
    if (const db_status_t db_status = db_view_create(write.dbh(), &checkout.view_uuid, checkout.view_host,
                                                     checkout.view_stg_path, &view, &created);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = elem_get_ver_mtype(vobh, element, &mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A from_ver of 0 means the branch's latest version becomes the predecessor.
    if (checkout.from_ver == 0) {
        if (const tbs_status_t status = branch_get_latest_ver(vobh, checkout.branch, &checkout.from_ver);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (!checkout.have_ver_num) {
        if (const tbs_status_t status = ver_get_ver_num(vobh, checkout.from_ver, &checkout.from_ver_num);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (!write.replaying()) {
        if (const tbs_status_t status = fresh_fstat(vobh, write, mtype, checkout.from_ver, &checkout.fstat);
            status != TBS_ST_OK) {
            return status;
        }
    } else if (!preserve) {
        // A replica that does not preserve identities stores the replayed version as owned by
        // nobody.
        checkout.fstat.owner = CREDUTL_SID_NOBODY;
        checkout.fstat.group = CREDUTL_SID_NOBODY;
    }

    // The event is copied so the caller's event is not changed; the view and the checkout
    // operation code are added to the copy.
    vob_event_info_t checkout_event = *checkout.event;
    checkout_event.further_dbid = view;
    checkout_event.op = kOpCheckout;
    // found from the srfm test turns the checkout non-mastered.
    if (found != 0) checkout.non_mastered = true;
    tbs_dbid_t version = 0;
    // A non-mastered version gets the origin replica as its master; otherwise 0 is passed.
    if (const tbs_status_t status = ver_create(vobh, &checkout.oid, element, mtype,
                                               checkout.non_mastered ? origin : 0, &checkout_event, &checkout.fstat,
                                               &version);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    db_dbid_t record = 0;
    // The record is reserved only when reservation was asked for and the srfm test found nothing;
    // e.g. a replayed reserved checkout whose holder is pending is recorded unreserved.
    if (const db_status_t db_status =
            db_ckout_create(write.dbh(), version, checkout.branch, checkout.from_ver_num, view,
                            found == 0 && checkout.reserved, 0, &record);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    if (const tbs_status_t status =
            obj_add_event(vobh, version, VOB_EVKIND_CHECKOUT, kOpCheckout, view, &checkout_event, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // With copy_dir set, a directory version gets the predecessor's entries.
    if (mtype == VOB_MTYPE_DIR_VERSION && copy_dir != 0) {
        if (const tbs_status_t status = nsdir_copy(vobh, checkout.from_ver, version); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (merge_count > 0) {
        if (const tbs_status_t status =
                ver_create_merges(vobh, version, merge_from, merge_count, 0, checkout.event, 0);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // Pending bits are written only from feature level 6; their failure does not stop the
    // checkout.
    if (feature_level >= kLevelPending) set_pending_bits(vobh, write, local, origin, checkout, version);
    if (const tbs_status_t status = append_checkout(vobh, write, checkout, version, event_dbid, log);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // *ckout_ver is set only once the transaction has ended successfully.
    if (const tbs_status_t status = write.end(); status != TBS_ST_OK) return status;
    *ckout_ver = version;
    return TBS_ST_OK;
}

// The usual entry point: logging on and directory entries copied.
extern "C" tbs_status_t branch_checkout(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_host,
                                        const char *view_stg_path, const tbs_uuid_t *view_uuid, tbs_dbid_t from_ver,
                                        tbs_boolean_t reserved, const tbs_dbid_t *merge_from, int merge_count,
                                        const vob_event_info_t *event, tbs_boolean_t non_mastered,
                                        const vob_oplog_entry_t *entry, tbs_dbid_t *ckout_ver) {
    return branch_checkout_loggable(vobh, branch, view_host, view_stg_path, view_uuid, from_ver, reserved, merge_from,
                                    merge_count, event, non_mastered, entry, 1, 1, ckout_ver);
}

// Three steps in order: a read transaction that finds the checkout, removal of the version's
// Change hyperlink outside any transaction, then the write transaction; if the write fails, a
// removed hyperlink is restored.
extern "C" tbs_status_t branch_uncheckout_loggable(vob_vob_h_t vobh, tbs_dbid_t branch, int srfm,
                                                   const tbs_uuid_t *view_uuid, const char *view_tag,
                                                   const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                                   int log) {
    constexpr const char *routine = "branch_uncheckout_loggable";
    vob_read::trace_called(kModule, routine);
    if (entry == nullptr && (branch == 0 || view_uuid == nullptr || event == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    Uncheckout uncheckout;
    ver_ckout_info_t first{};
    int feature_level = 0;
    // Admitted first in the read transaction (its event serves the hyperlink removal), then
    // again by the write transaction.
    vob_write::LoggedWrite admitted(vobh, kModule, routine, entry);
    {
        // The feature level is read once here and passed on to the write transaction.
        vob_read::Level read(vobh, kModule, routine);
        if (const tbs_status_t status = read.start(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
            return read.fail(status, __LINE__);
        }
        if (entry != nullptr) {
            // On replay the checkout is found from the entry's version oid; first keeps this
            // reading for the comparison in uncheckout_write.
            if (const tbs_status_t status = replayed_ckout(vobh, admitted, &uncheckout, &first); status != TBS_ST_OK) {
                return read.fail(status, __LINE__);
            }
        } else {
            uncheckout.branch = branch;
            uncheckout.view_uuid = *view_uuid;
            uncheckout.view_tag = view_tag;
            uncheckout.srfm = srfm != 0 ? 1 : 0;
            uncheckout.event = event;
            // A direct call checks that the view may uncheckout branch; first holds the checkout
            // found.
            if (const tbs_status_t status = branch_ok_to_uncheckout(vobh, branch, view_uuid, view_tag, 0, &first);
                status != TBS_ST_OK) {
                return read.fail(status, __LINE__);
            }
        }
        if (const tbs_status_t status = read.end(); status != TBS_ST_OK) return status;
    }
    // The removal is quiet and its status ignored; removed stays of type 0 when nothing was
    // deleted.
    hlink_removed_t removed{};
    (void)branch_unco_rm_change_hlink(vobh, &first, uncheckout.event, 1, &removed);
    const tbs_status_t status = uncheckout_write(vobh, entry, log, feature_level, first, &uncheckout);
    // Restore runs only when the write failed and a hyperlink was really removed; a failed restore
    // only warns, and the uncheckout's own status is returned.
    if (status != TBS_ST_OK && removed.type != 0) {
        // The version stays checked out: its Change hyperlink goes back.
        if (hlink_restore(vobh, &removed, nullptr) != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _branch_vob_msg_table_adr(), BRANCH_MSG_CHANGE_HLINK);
        }
    }
    return status;
}

// The usual entry point, with logging on.
extern "C" tbs_status_t branch_uncheckout(vob_vob_h_t vobh, tbs_dbid_t branch, int srfm, const tbs_uuid_t *view_uuid,
                                          const char *view_tag, const vob_event_info_t *event,
                                          const vob_oplog_entry_t *entry) {
    return branch_uncheckout_loggable(vobh, branch, srfm, view_uuid, view_tag, event, entry, 1);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({36, 113, 134, 171, 175}, {.write = [](const vob_replay::Call &call) {
                   // Several entry kinds replay through one checkout call; only the handle and
                   // entry are given, and the dbid of the version made is discarded.
                   tbs_dbid_t made = 0;
                   return branch_checkout(call.vobh, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0,
                                          call.entry, &made);
               }});
VOB_REPLAY_ROW({37, 176}, {.write = [](const vob_replay::Call &call) {
                   // Both entry kinds replay through the same uncheckout call, with logging on.
                   return branch_uncheckout(call.vobh, 0, 0, nullptr, nullptr, nullptr, call.entry);
               }});
