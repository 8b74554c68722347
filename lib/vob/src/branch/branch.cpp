// Branch reads.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../read_batch.h"
#include "../read_frame.h"
#include "../ver/ver_internal.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/strutl.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/ver.h"

namespace {

// Module identity given to vob_read for this file's entry checks, levels and error reports.
constexpr vob_read::Module kModule{"vob/branch", "lib/vob/branch"};
constexpr size_t kNameSize = 256;
// Buffer for the view id built by print_not_checked_out; when the id cannot be built, "?" is
// printed instead.
constexpr size_t kViewIdSize = 1024;
// Well-known object index given to map_get_wk_obj. A label type equal to the object it names is
// answered with the latest version instead of a label lookup.
constexpr int kWkLatestLabel = 9;
// Branches per database call in branch_get_elems_crdes: 50 when crdes are wanted and 100 when they
// are not.
constexpr int kChunkWithCrdes = 50;
constexpr int kChunkWithoutCrdes = 100;
// Versions fetched per branch_next_vers call while branch_check_modmaster walks a branch.
constexpr int kModmasterBatch = 50;

// Both a null pointer and an all-zero timeval mean there is no limit. In either case
// db_branch_get_latest_ver is given null.
bool no_limit(const struct timeval *limit) { return limit == nullptr || (limit->tv_sec == 0 && limit->tv_usec == 0); }

// The version a branch sprouted from, 0 for a main branch: servers answer that as status 0
// with version 0 or as status 2.
db_status_t read_pred_ver(db_db_h_t dbh, tbs_dbid_t branch, db_dbid_t *pred) {
    *pred = 0;
    // DB_NOT_FOUND becomes DB_OK with 0, so callers handle both server answers for a main branch
    // in the same way.
    const db_status_t db_status = db_branch_get_pred_ver(dbh, branch, pred);
    if (db_status == DB_NOT_FOUND) {
        *pred = 0;
        return DB_OK;
    }
    return db_status;
}

// Appends the path name of branch to what buffer holds.
tbs_status_t append_pname(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t branch, size_t size, char *buffer) {
    // Recurses through the predecessor version's branch before appending this branch. Names are
    // therefore written root first: a branch b sprouted from main branch a leaves "\a\b" in an
    // empty buffer.
    db_dbid_t pred = 0;
    if (const db_status_t db_status = read_pred_ver(dbh, branch, &pred); db_status != DB_OK) {
        return map_db_report_error(vobh, db_status);
    }
    if (pred != 0) {
        tbs_dbid_t parent = 0;
        if (const tbs_status_t status = map_ver_get_branch(vobh, pred, &parent); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = append_pname(vobh, dbh, parent, size, buffer); status != TBS_ST_OK) {
            return status;
        }
    }
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, branch, &type); status != TBS_ST_OK) return status;
    char name[kNameSize] = "";
    if (const tbs_status_t status = map_obj_get_name(vobh, type, sizeof name, name); status != TBS_ST_OK) {
        return status;
    }
    // A branch whose type has an empty name adds nothing, not even the separator.
    if (name[0] == '\0') return TBS_ST_OK;
    const size_t length = std::strlen(buffer);
    const size_t name_length = std::strlen(name);
    // The 2 covers the backslash and the terminator. For example, with size 10, a buffer holding
    // "\a" (length 2) and the name "abcdefg" (length 7), 2 + 7 + 2 = 11 > 10, so the call fails
    // and buffer is left as it was.
    if (length + name_length + 2 > size) {
        (void)vob_read::too_long(kModule, __LINE__);  // a path name that does not fit is 1001 here
        return TBS_ST_FAILED;
    }
    // The backslash overwrites the old terminator, and the memcpy copies name_length + 1 bytes so
    // the new end is terminated too.
    buffer[length] = '\\';
    std::memcpy(buffer + length + 1, name, name_length + 1);
    return TBS_ST_OK;
}

// One procedure on a branch in the read frame: read(dbh, &answer). With not_found_is_1002 a
// database status 2 ends the level normally and answers 1002.
template <class T, class Read>
tbs_status_t branch_read(vob_vob_h_t vobh, const char *routine, tbs_dbid_t branch, T *out, bool not_found_is_1002,
                         Read read) {
    // Shared shape of the single-answer reads: check out, start a level that accepts only a
    // branch, call read with the level's database handle, then end the level while writing the
    // answer to out.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, out); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    T answer = 0;
    const db_status_t db_status = read(frame.dbh(), &answer);
    // Without not_found_is_1002, DB_NOT_FOUND is an ordinary database failure through fail_db, as
    // for any status other than DB_OK.
    if (db_status == DB_NOT_FOUND && not_found_is_1002) return frame.not_found();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    return frame.end_with(out, answer);
}

// The error of a branch the view has not checked out: its path name and the view's id, "?"
// for what cannot be read.
void print_not_checked_out(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag, const char *view_host,
                           const char *view_path, const tbs_uuid_t *view_uuid) {
    // Parts that cannot be read become "?", so the error is still printed with whatever could be
    // read.
    char pname[BRANCH_PNAME_SIZE];
    if (branch_get_pname(vobh, branch, sizeof pname, pname) != TBS_ST_OK) std::strcpy(pname, "?");
    char view_id[kViewIdSize];
    if (utl_view_info_to_view_id(view_tag, view_host, view_path, view_uuid, sizeof view_id, view_id) != TBS_ST_OK) {
        std::strcpy(view_id, "?");
    }
    imsg_print(IMSG_ERROR, _branch_vob_msg_table_adr(), BRANCH_MSG_NOT_CHECKED_OUT, pname, view_id);
}

// The checkout of branch by the view, read with its record: 0 when the view has none.
tbs_status_t read_ckout_info(vob_vob_h_t vobh, vob_read::Level &frame, tbs_dbid_t branch,
                             const tbs_uuid_t *view_uuid, tbs_dbid_t *checkout, ver_ckout_info_t *info) {
    // Every answer is read into locals first. info and checkout are written only when a checkout
    // was found, so both keep the zeros the caller set otherwise.
    ver_ckout_info_t answer{};
    db_dbid_t found = 0;
    db_dbid_t version = 0;
    db_dbid_t branch_out = 0;
    db_dbid_t view = 0;
    tbs_boolean_t reserved = 0;
    vob_object_flags_t flags = 0;
    db_dbid_t pred = 0;
    vob_ver_num_t pred_num = 0;
    const db_status_t db_status =
        db_ckout_get_view_info(frame.dbh(), branch, view_uuid, &found, &version, &branch_out, &view, &reserved, &flags,
                               &pred, &pred_num, sizeof answer.view_host, answer.view_host,
                               sizeof answer.view_stg_path, answer.view_stg_path);
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return frame.fail_db(db_status, __LINE__);
    // DB_NOT_FOUND with no view means no checkout. DB_NOT_FOUND with a view set keeps found as the
    // server returned it.
    if (db_status == DB_NOT_FOUND && view == 0) found = 0;
    // Without a checkout the record holds nothing worth a mastership read.
    if (found == 0) return TBS_ST_OK;
    answer.reserved = reserved;
    // When the server gives no branch, the branch that was asked about is recorded.
    answer.branch = branch_out != 0 ? branch_out : branch;
    answer.version = version;
    answer.pred_version = pred;
    answer.pred_ver_num = pred_num;
    answer.view_uuid = *view_uuid;
    // ckout_replica is the master of the checked-out version, and a failed read of it fails the
    // level.
    if (const tbs_status_t status = map_get_master(vobh, version, &answer.ckout_replica); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    *info = answer;
    *checkout = found;
    return TBS_ST_OK;
}

// The checkout of branch by the view, found through the view's dbid: 0 when none.
tbs_status_t find_ckout(vob_read::Level &frame, tbs_dbid_t branch, const tbs_uuid_t *view_uuid,
                        tbs_dbid_t *checkout) {
    // Two lookups: the view's dbid from its uuid, then the checkout of branch by that view. An
    // unknown view or a missing checkout returns TBS_ST_OK with checkout untouched.
    db_dbid_t view = 0;
    db_status_t db_status = db_view_find(frame.dbh(), view_uuid, &view);
    if (db_status == DB_NOT_FOUND || (db_status == DB_OK && view == 0)) return TBS_ST_OK;
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    db_dbid_t found = 0;
    db_status = db_ckout_find(frame.dbh(), branch, view, &found);
    if (db_status == DB_NOT_FOUND) return TBS_ST_OK;
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    *checkout = found;
    return TBS_ST_OK;
}

}  // namespace

// The element owning the branch; here DB_NOT_FOUND is a failure, not a not-found answer.
extern "C" tbs_status_t branch_get_elem(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *element) {
    return branch_read(vobh, "branch_get_elem", branch, element, false,
                       [&](db_db_h_t dbh, tbs_dbid_t *answer) { return db_branch_get_elem(dbh, branch, answer); });
}

// Answers 0 for a main branch, through read_pred_ver.
extern "C" tbs_status_t branch_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version) {
    return branch_read(vobh, "branch_get_pred_ver", branch, version, false,
                       [&](db_db_h_t dbh, tbs_dbid_t *answer) { return read_pred_ver(dbh, branch, answer); });
}

extern "C" tbs_status_t branch_get_next_ver_num(vob_vob_h_t vobh, tbs_dbid_t branch, vob_ver_num_t *number) {
    return branch_read(vobh, "branch_get_next_ver_num", branch, number, false, [&](db_db_h_t dbh, vob_ver_num_t *answer) {
        return db_branch_get_next_ver_num(dbh, branch, answer);
    });
}

// A version number the branch does not have answers not_found instead of failing.
extern "C" tbs_status_t branch_get_ver(vob_vob_h_t vobh, tbs_dbid_t branch, vob_ver_num_t number,
                                       tbs_dbid_t *version) {
    return branch_read(vobh, "branch_get_ver", branch, version, true, [&](db_db_h_t dbh, tbs_dbid_t *answer) {
        return db_branch_get_ver(dbh, branch, number, answer);
    });
}

// branch_type is checked before the level starts. If it is not a branch type, sub_branch is
// cleared and the check's status is returned.
extern "C" tbs_status_t branch_get_sub_branch(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t branch_type,
                                              tbs_dbid_t *sub_branch) {
    constexpr const char *routine = "branch_get_sub_branch";
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, branch_type, {VOB_MTYPE_BRANCH_TYPE});
        status != TBS_ST_OK) {
        if (sub_branch != nullptr) *sub_branch = 0;
        return status;
    }
    return branch_read(vobh, routine, branch, sub_branch, true, [&](db_db_h_t dbh, tbs_dbid_t *answer) {
        return db_branch_lookup_sub_branch(dbh, branch, branch_type, answer);
    });
}

// The parent is the branch of the predecessor version, so a main branch answers 0.
extern "C" tbs_status_t branch_get_parent_branch(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *parent) {
    constexpr const char *routine = "branch_get_parent_branch";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, parent); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t pred = 0;
    if (const db_status_t db_status = read_pred_ver(frame.dbh(), branch, &pred); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    tbs_dbid_t answer = 0;
    if (pred != 0) {
        if (const tbs_status_t status = map_ver_get_branch(vobh, pred, &answer); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    return frame.end_with(parent, answer);
}

// Both outputs are checked and cleared before the level starts, so every failure leaves version
// and flag at 0.
extern "C" tbs_status_t branch_get_time_latest_ver(vob_vob_h_t vobh, tbs_dbid_t branch,
                                                   const struct timeval *time_limit, tbs_dbid_t *version, int *flag) {
    constexpr const char *routine = "branch_get_time_latest_ver";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, version, flag);
        status != TBS_ST_OK) {
        return status;
    }
    *version = 0;
    *flag = 0;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t answer = 0;
    tbs_boolean_t server_flag = 0;
    // A copy of the limit is passed only when no_limit is false.
    struct timeval limit = time_limit != nullptr ? *time_limit : timeval{};
    const db_status_t db_status =
        db_branch_get_latest_ver(frame.dbh(), branch, no_limit(time_limit) ? nullptr : &limit, &answer, &server_flag);
    // A missing answer and a zero answer are both not_found, with flag set to 1.
    if (db_status == DB_NOT_FOUND || (db_status == DB_OK && answer == 0)) {
        *flag = 1;
        return frame.not_found();
    }
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    *version = answer;
    *flag = server_flag == 0 ? 1 : 0;
    return TBS_ST_OK;
}

// The same read with no time limit; the flag is discarded.
extern "C" tbs_status_t branch_get_latest_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t *version) {
    int flag = 0;
    return branch_get_time_latest_ver(vobh, branch, nullptr, version, &flag);
}

// Checks the branch and the label type, then picks one of two lookups, and writes version only
// after the level ends cleanly.
extern "C" tbs_status_t branch_get_time_label_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t label_type,
                                                  const struct timeval *time_limit, tbs_dbid_t *version, int *flag) {
    constexpr const char *routine = "branch_get_time_label_ver";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, version, flag);
        status != TBS_ST_OK) {
        return status;
    }
    *version = 0;
    *flag = 0;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, label_type, {VOB_MTYPE_LABEL_TYPE});
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    tbs_dbid_t latest = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkLatestLabel, &latest); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    tbs_dbid_t answer = 0;
    // The latest label is answered by branch_get_time_latest_ver, which honours time_limit and
    // sets flag. Any other label uses db_label_lookup, which ignores time_limit and leaves flag at
    // 0.
    if (label_type == latest) {
        const tbs_status_t status = branch_get_time_latest_ver(vobh, branch, time_limit, &answer, flag);
        if (status == TBS_ST_NOT_FOUND) return frame.not_found();
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    } else {
        tbs_boolean_t more = 0;
        // Asks for a single answer; whether there are more is not used.
        const db_status_t db_status = db_label_lookup(frame.dbh(), label_type, branch, 1, &answer, &more);
        if (db_status == DB_NOT_FOUND) return frame.not_found();
        if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    }
    // When ending the level fails, flag is reset, so both outputs stay 0.
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) {
        *flag = 0;
        return status;
    }
    *version = answer;
    return TBS_ST_OK;
}

extern "C" tbs_status_t branch_get_label_ver(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t label_type,
                                             tbs_dbid_t *version) {
    int flag = 0;
    return branch_get_time_label_ver(vobh, branch, label_type, nullptr, version, &flag);
}

// Builds the path name of branch from the root down into buffer through append_pname.
extern "C" tbs_status_t branch_get_pname(vob_vob_h_t vobh, tbs_dbid_t branch, size_t size, char *buffer) {
    constexpr const char *routine = "branch_get_pname";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, buffer); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    // buffer is emptied before the level starts, so early failures leave an empty string. A size
    // of 0 cannot even hold the terminator, so it is reported as too long.
    if (size > 0) buffer[0] = '\0';
    if (const tbs_status_t status = frame.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    if (size == 0) {
        (void)vob_read::too_long(kModule, __LINE__);  // a path name that does not fit is 1001 here
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    if (const tbs_status_t status = append_pname(vobh, frame.dbh(), branch, size, buffer); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

// Steps through a path name one branch name per call. Separators at *position are skipped,
// strutl_ccpy_buf fills buffer with the separators "/\\", and *position moves past what was
// copied. For example, if one separator at 0 is skipped and buffer gets "a", position becomes 2.
extern "C" tbs_status_t branch_pname_next_brname(const char *pname, size_t *position, size_t size, char *buffer) {
    constexpr const char *routine = "branch_pname_next_brname";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, position, buffer);
        status != TBS_ST_OK) {
        return status;
    }
    if (size > 0) buffer[0] = '\0';
    // A null pname or a position at or past its end returns TBS_ST_OK with an empty buffer, which
    // marks the end of the walk.
    if (pname == nullptr) return TBS_ST_OK;
    const size_t length = std::strlen(pname);
    size_t at = *position;
    if (at >= length) return TBS_ST_OK;
    while (at < length && (pname[at] == '\\' || pname[at] == '/')) ++at;
    if (strutl_ccpy_buf(size, buffer, pname + at, "/\\") != 0) {
        // A name that does not fit leaves the buffer empty and *position unchanged.
        if (size > 0) buffer[0] = '\0';
        return vob_read::too_long(kModule, __LINE__);
    }
    *position = at + std::strlen(buffer);
    return TBS_ST_OK;
}

// Both outputs are cleared first. A non-null info selects read_ckout_info for the full record;
// otherwise find_ckout only finds the dbid.
extern "C" tbs_status_t branch_get_ckout(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag,
                                         const char *view_host, const char *view_path, const tbs_uuid_t *view_uuid,
                                         int quiet, tbs_dbid_t *checkout, ver_ckout_info_t *info) {
    constexpr const char *routine = "branch_get_ckout";
    vob_read::trace_called(kModule, routine);
    if (checkout != nullptr) *checkout = 0;
    if (info != nullptr) *info = ver_ckout_info_t{};
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, view_uuid);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_checked(__LINE__, branch, {VOB_MTYPE_BRANCH}); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t found = 0;
    const tbs_status_t status = info != nullptr ? read_ckout_info(vobh, frame, branch, view_uuid, &found, info)
                                                : find_ckout(frame, branch, view_uuid, &found);
    if (status != TBS_ST_OK) return status;  // the level is already failed
    if (found != 0) {
        if (const tbs_status_t ended = frame.end(); ended != TBS_ST_OK) {
            // When ending the level fails, the record is cleared, so no partial result is left in
            // info.
            if (info != nullptr) *info = ver_ckout_info_t{};
            return ended;
        }
        if (checkout != nullptr) *checkout = found;
        return TBS_ST_OK;
    }
    // With quiet set, a missing checkout is not_found; without it, the error is printed and the
    // call fails.
    if (quiet) return frame.not_found();
    print_not_checked_out(vobh, branch, view_tag, view_host, view_path, view_uuid);
    return frame.fail(TBS_ST_FAILED, __LINE__);
}

// Reads quietly, with no view names, and returns the version held in the checkout record, or 0 on
// any failure.
extern "C" tbs_status_t branch_get_ckout_ver(vob_vob_h_t vobh, tbs_dbid_t branch, const tbs_uuid_t *view_uuid,
                                             tbs_dbid_t *version) {
    constexpr const char *routine = "branch_get_ckout_ver";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, version);
        status != TBS_ST_OK) {
        return status;
    }
    ver_ckout_info_t info{};
    const tbs_status_t status = branch_get_ckout(vobh, branch, nullptr, nullptr, nullptr, view_uuid, 1, nullptr, &info);
    *version = status == TBS_ST_OK ? info.version : 0;
    return status;
}

// Runs non-quietly, so a missing checkout prints its error. acc_check_uncheckout then checks the
// checked-out version. The record goes to info when given, or to a local otherwise.
extern "C" tbs_status_t branch_ok_to_uncheckout(vob_vob_h_t vobh, tbs_dbid_t branch, const tbs_uuid_t *view_uuid,
                                                const char *view_tag, int unused, ver_ckout_info_t *info) {
    constexpr const char *routine = "branch_ok_to_uncheckout";
    (void)unused;
    vob_read::trace_called(kModule, routine);
    ver_ckout_info_t own{};
    ver_ckout_info_t *checkout = info != nullptr ? info : &own;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status =
            branch_get_ckout(vobh, branch, view_tag, nullptr, nullptr, view_uuid, 0, nullptr, checkout);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    if (const tbs_status_t status = acc_check_uncheckout(vobh, checkout->version); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

// next_batch checks the branch and keeps the cursor. Each lambda call makes one server request for
// up to max sub-branches and reports how many came back in served.
extern "C" tbs_status_t branch_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t branch, ob_cursor_t **cursor, int max,
                                                 tbs_dbid_t *branches, int *count) {
    return vob_read::next_batch(vobh, kModule, "branch_next_sub_branches", __LINE__, branch, {VOB_MTYPE_BRANCH},
                                cursor, branches, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status =
                                        db_branch_next_sub_branches(dbh, branch, server, max, branches, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

// The same batching as branch_next_sub_branches, but over the versions on the branch.
extern "C" tbs_status_t branch_next_vers(vob_vob_h_t vobh, tbs_dbid_t branch, ob_cursor_t **cursor, int max,
                                         tbs_dbid_t *versions, int *count) {
    return vob_read::next_batch(vobh, kModule, "branch_next_vers", __LINE__, branch, {VOB_MTYPE_BRANCH}, cursor,
                                versions, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status = db_branch_next_vers(dbh, branch, server, max, versions,
                                                                          &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

// A count of 0 or less returns TBS_ST_OK without checking any pointer. When crdes are not wanted,
// elements is checked twice in place of crdes.
extern "C" tbs_status_t branch_get_elems_crdes(vob_vob_h_t vobh, int want_crdes, int count,
                                               const tbs_dbid_t *branches, tbs_dbid_t *elements, tbs_dbid_t *crdes) {
    constexpr const char *routine = "branch_get_elems_crdes";
    vob_read::trace_called(kModule, routine);
    if (count <= 0) return TBS_ST_OK;
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, branches, elements,
                                                            want_crdes ? crdes : elements);
        status != TBS_ST_OK) {
        return status;
    }
    const auto clear = [&] {
        std::fill(elements, elements + count, 0);
        if (want_crdes) std::fill(crdes, crdes + count, 0);
    };
    clear();
    // Sized for the larger chunk, so either chunk size fits. Only the handled part, clamped to
    // 0..asked, is copied: asked 50 with handled 30 copies 30 crdes to crdes + first.
    std::vector<db_dbid_t> crde_answers(static_cast<size_t>(std::max(kChunkWithCrdes, kChunkWithoutCrdes)));
    const tbs_status_t walked = vob_read::walk_array(
        vobh, kModule, routine, branches, count, want_crdes ? kChunkWithCrdes : kChunkWithoutCrdes,
        {VOB_MTYPE_BRANCH}, [&](db_db_h_t dbh, int first, int asked, int *handled) {
            const db_status_t db_status = db_branch_get_elems_crdes(dbh, want_crdes ? 1 : 0, branches + first, asked,
                                                                    elements + first, crde_answers.data(), handled);
            if (db_status == DB_OK && want_crdes) {
                std::copy_n(crde_answers.begin(), std::clamp(*handled, 0, asked), crdes + first);
            }
            return db_status;
        });
    // Any failure clears every output, including chunks that had already been filled.
    if (walked != TBS_ST_OK) {
        clear();
        return walked;
    }
    // The component root is looked up only when crdes were wanted and at least one of them is 0.
    if (!want_crdes || std::find(crdes, crdes + count, 0u) == crdes + count) return TBS_ST_OK;
    // A crde the database does not know is the root directory element when that marks the
    // VOB's one component; known crdes stay as they are.
    tbs_dbid_t root = 0;
    if (const tbs_status_t status = ver_vob_component_root(vobh, &root); status != TBS_ST_OK) {
        clear();
        return status;
    }
    // When root is 0, the zero crdes stay 0.
    if (root != 0) std::replace(crdes, crdes + count, tbs_dbid_t{0}, root);
    return TBS_ST_OK;
}

// flag is 0 when modmaster does not apply. Otherwise the branch's versions are walked in batches
// until one version blocks or the walk ends, and flag reports whether a version blocked.
extern "C" tbs_status_t branch_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t branch, int *flag) {
    constexpr const char *routine = "branch_check_modmaster";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    int enabled = 0;
    if (const tbs_status_t status = ver_modmaster_applies(vobh, &enabled); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    int blocked = 0;
    ob_cursor_t *cursor = nullptr;
    while (enabled && !blocked) {
        tbs_dbid_t versions[kModmasterBatch];
        int count = 0;
        if (const tbs_status_t status = branch_next_vers(vobh, branch, &cursor, kModmasterBatch, versions, &count);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return frame.fail(status, __LINE__);
        }
        // A null cursor ends the walk.
        if (cursor == nullptr) break;
        for (int i = 0; i < count && !blocked; ++i) {
            if (const tbs_status_t status = ver_check_modmaster(vobh, versions[i], &blocked); status != TBS_ST_OK) {
                ob_cursor_close(vobh, &cursor);
                return frame.fail(status, __LINE__);
            }
        }
    }
    // A cursor is still open here only when a blocking version stopped the walk early; it is
    // closed, and a failed close fails the level.
    if (cursor != nullptr) {
        if (const tbs_status_t status = ob_cursor_close(vobh, &cursor); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
    }
    return frame.end_with(flag, blocked);
}
