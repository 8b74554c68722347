// Version reads: branch, number, identity string, labels, checkout record.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "../read_frame.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/strutl.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/ver.h"
#include "ver_internal.h"

namespace {

using ver_read::kModule;
using ver_read::kVersionKinds;
constexpr int kWkCheckedOutLabel = 10;
constexpr int kWkMergeHltype = 13;
constexpr size_t kNameSize = 256;
constexpr size_t kPathSize = 1024;
constexpr int kLabelBatch = 16;

}  // namespace

// Accepts only relative names: non-empty, not starting with '\' or '/', with no drive letter and
// colon at the start, and with no ".." component.
tbs_status_t ver_check_container_name(const char *name) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // The drive test looks at the first two characters, so "c:x" is rejected while "cx:" is
    // accepted.
    bool inside = name[0] != '\0' && !separator(name[0]) && !(std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
    for (const char *part = name; inside && *part != '\0';) {
        const char *end = part;
        while (*end != '\0' && !separator(*end)) ++end;
        // Only a component that is exactly ".." fails: "a/../b" is rejected, while "a/..b" and
        // "..x" pass.
        if (end - part == 2 && part[0] == '.' && part[1] == '.') inside = false;
        // A separator is skipped so the next component starts after it; at the terminator part
        // stops on it and the loop ends.
        part = *end != '\0' ? end + 1 : end;
    }
    return inside ? TBS_ST_OK : vob_read::internal_error(kModule, __LINE__);
}

// The pool pathname (relative or client form) is joined with the container's stored leaf, and the
// leaf must pass ver_check_container_name before the join.
tbs_status_t ver_container_pname(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t pool, int relative, tbs_dbid_t container,
                                 size_t size, char *buffer, db_status_t *db_status) {
    *db_status = DB_OK;
    // buffer is emptied first so it never holds a partial pathname when a step fails.
    if (size > 0) buffer[0] = '\0';
    char pool_path[kPathSize] = "";
    if (const tbs_status_t status =
            pool_get_pname(vobh, pool, relative ? POOL_PNAME_RELATIVE : POOL_PNAME_CLIENT, sizeof pool_path, pool_path);
        status != TBS_ST_OK) {
        return status;
    }
    char leaf[kPathSize] = "";
    *db_status = db_container_get_pname(dbh, container, sizeof leaf, leaf);
    // db_status keeps the database code for the caller, while the return value is only
    // TBS_ST_FAILED.
    if (*db_status != DB_OK) return TBS_ST_FAILED;
    if (const tbs_status_t status = ver_check_container_name(leaf); status != TBS_ST_OK) return status;
    const tbs_status_t status = utl_concat_pname(pool_path, leaf, size, buffer);
    if (status != TBS_ST_OK && size > 0) buffer[0] = '\0';
    return status;
}

namespace {

// A read of one version through a cache of the handle: read(vobh, version, &answer).
template <class Read>
tbs_status_t cached_read(vob_vob_h_t vobh, const char *routine, tbs_dbid_t version, tbs_dbid_t *out, Read read) {
    // The Level frame is opened before start_version_read, and every later return goes through it
    // with fail, fail_db, not_found, end or end_with.
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = ver_read::start_version_read(frame, routine, __LINE__, version, out);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t answer = 0;
    if (const tbs_status_t status = read(vobh, version, &answer); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end_with(out, answer);
}

}  // namespace

extern "C" tbs_status_t ver_get_elem(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *element) {
    return cached_read(vobh, "ver_get_elem", version, element, map_ver_get_elem);
}

extern "C" tbs_status_t ver_get_branch(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *branch) {
    return cached_read(vobh, "ver_get_branch", version, branch, map_ver_get_branch);
}

extern "C" tbs_status_t ver_get_pred_ver(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *pred) {
    constexpr const char *routine = "ver_get_pred_ver";
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = ver_read::start_version_read(frame, routine, __LINE__, version, pred);
        status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t answer = 0;
    tbs_boolean_t first = 0;
    tbs_boolean_t second = 0;
    const db_status_t db_status = db_ver_get_pred_ver(frame.dbh(), version, &answer, &first, &second);
    // A version without a predecessor: the server answers 0 or "not found".
    if (db_status == DB_NOT_FOUND) return frame.end();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    return frame.end_with(pred, answer);
}

extern "C" tbs_status_t ver_find_merge(vob_vob_h_t vobh, tbs_dbid_t from_version, tbs_dbid_t to_version,
                                       tbs_dbid_t *hlink) {
    constexpr const char *routine = "ver_find_merge";
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = ver_read::start_version_read(frame, routine, __LINE__, from_version, hlink);
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, to_version, kVersionKinds);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    vob_vob_h_t hlink_vobh = nullptr;
    tbs_dbid_t answer = 0;
    if (const tbs_status_t status =
            obj_find_wk_hlink(vobh, from_version, vobh, to_version, kWkMergeHltype, &hlink_vobh, &answer);
        status != TBS_ST_OK) {
        // No arrow is an answer: the caller's transaction goes on.
        return status == TBS_ST_NOT_FOUND ? frame.not_found() : frame.fail(status, __LINE__);
    }
    return frame.end_with(hlink, answer);
}

extern "C" tbs_status_t ver_has_label(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t label_type, int *has) {
    constexpr const char *routine = "ver_has_label";
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = ver_read::start_version_read(frame, routine, __LINE__, version, has);
        status != TBS_ST_OK) {
        return status;
    }
    int found = 0;
    ob_cursor_t *cursor = nullptr;
    do {
        tbs_dbid_t label_types[kLabelBatch];
        int count = 0;
        tbs_status_t status = ver_next_labels(vobh, version, &cursor, kLabelBatch, label_types, &count);
        // The search stops at the first match; a match ends the loop with the cursor closed here,
        // and an error closes it before failing.
        for (int i = 0; status == TBS_ST_OK && cursor != nullptr && i < count && !found; ++i) {
            found = label_types[i] == label_type ? 1 : 0;
        }
        if (status == TBS_ST_OK && found) status = ob_cursor_close(vobh, &cursor);
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return frame.fail(status, __LINE__);
        }
    } while (cursor != nullptr);
    return frame.end_with(has, found);
}

extern "C" tbs_status_t ver_get_ver_num(vob_vob_h_t vobh, tbs_dbid_t version, vob_ver_num_t *number) {
    constexpr const char *routine = "ver_get_ver_num";
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = ver_read::start_version_read(frame, routine, __LINE__, version, number);
        status != TBS_ST_OK) {
        return status;
    }
    vob_ver_num_t answer = 0;
    if (const db_status_t db_status = db_ver_get_ver_num(frame.dbh(), version, &answer); db_status != DB_OK) {
        return frame.fail_db(db_status, __LINE__);
    }
    *number = answer;
    // A checked-out version number with a checkout record is TBS_ST_NOT_FOUND with *number kept as
    // VER_NUM_CHECKEDOUT; without a record it is a success with that value.
    if (answer == VER_NUM_CHECKEDOUT) {
        db_dbid_t checkout = 0;
        const db_status_t db_status = db_ver_get_ckout(frame.dbh(), version, &checkout);
        if (db_status == DB_OK) return frame.not_found();
        if (db_status != DB_NOT_FOUND) {
            *number = 0;
            return frame.fail_db(db_status, __LINE__);
        }
    }
    return frame.end();
}

extern "C" tbs_status_t ver_get_idstr(vob_vob_h_t vobh, tbs_dbid_t version, size_t size, char *buffer) {
    constexpr const char *routine = "ver_get_idstr";
    vob_read::trace_called(kModule, routine);
    if (version == 0 || buffer == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (size > 0) buffer[0] = '\0';
    // The version and buffer are checked before the frame is opened, so an invalid call never
    // starts a frame.
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    // The meta type is needed here, so its test does not wait for tracing.
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status =
            vob_read::check_mtype(vobh, kModule, routine, __LINE__, version, kVersionKinds, &mtype);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    int readable = 0;
    if (const tbs_status_t status = obj_is_readable(vobh, version, mtype, &readable); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // An unreadable version is reported as not found, not as an error.
    if (!readable) return frame.not_found();
    tbs_dbid_t branch = 0;
    char pname[BRANCH_PNAME_SIZE] = "";
    vob_ver_num_t number = 0;
    tbs_status_t status = map_ver_get_branch(vobh, version, &branch);
    if (status == TBS_ST_OK) status = branch_get_pname(vobh, branch, sizeof pname, pname);
    // A not-found answer from ver_get_ver_num means a checked-out version, which is named with the
    // checked-out label below instead of a number.
    if (status == TBS_ST_OK) status = ver_get_ver_num(vobh, version, &number);
    char idstr[VER_IDSTR_SIZE] = "";
    int written = 0;
    if (status == TBS_ST_OK) {
        // Example: branch pathname "\main\dev" and version number 3 give "\main\dev\3".
        written = std::snprintf(idstr, sizeof idstr, "%s%c%lu", pname, '\\', static_cast<unsigned long>(number));
    } else if (status == TBS_ST_NOT_FOUND) {
        tbs_dbid_t label = 0;
        char name[kNameSize] = "";
        status = map_get_wk_obj(vobh, kWkCheckedOutLabel, &label);
        if (status == TBS_ST_OK) status = map_obj_get_name(vobh, label, sizeof name, name);
        if (status == TBS_ST_OK) written = std::snprintf(idstr, sizeof idstr, "%s%c%s", pname, '\\', name);
    }
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    // An idstr that snprintf cut short, or that does not fit the caller's buffer, fails as too
    // long and leaves buffer empty.
    if (written < 0 || static_cast<size_t>(written) >= sizeof idstr || strutl_cpy_buf(size, buffer, idstr) != 0) {
        if (size > 0) buffer[0] = '\0';
        return frame.fail(vob_read::too_long(kModule, __LINE__), __LINE__);
    }
    return frame.end();
}

extern "C" tbs_status_t ver_ckout_get_info(vob_vob_h_t vobh, tbs_dbid_t checkout, ver_ckout_info_t *info) {
    constexpr const char *routine = "ver_ckout_get_info";
    // The checkout record is read into a local answer, and *info is written only after frame.end
    // succeeds, so a failure leaves it unchanged.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, info); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    db_dbid_t version = 0;
    db_dbid_t branch = 0;
    db_dbid_t view = 0;
    tbs_boolean_t reserved = 0;
    vob_object_flags_t flags = 0;
    db_dbid_t pred = 0;
    vob_ver_num_t pred_num = 0;
    db_dbid_t replica = 0;
    ver_ckout_info_t answer{};
    const db_status_t db_status =
        db_ckout_get_info(frame.dbh(), checkout, &version, &branch, &view, &reserved, &flags, &pred, &pred_num,
                          &replica, &answer.view_uuid, sizeof answer.view_host, answer.view_host,
                          sizeof answer.view_stg_path, answer.view_stg_path);
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    answer.reserved = reserved;
    answer.branch = branch;
    answer.version = version;
    answer.pred_version = pred;
    answer.pred_ver_num = pred_num;
    answer.ckout_replica = replica;
    if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    *info = answer;
    return TBS_ST_OK;
}

extern "C" tbs_status_t ver_get_ckout_info(vob_vob_h_t vobh, tbs_dbid_t version, ver_ckout_info_t *info) {
    constexpr const char *routine = "ver_get_ckout_info";
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = ver_read::start_version_read(frame, routine, __LINE__, version, info);
        status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t checkout = 0;
    const db_status_t db_status = db_ver_get_ckout(frame.dbh(), version, &checkout);
    // A version with no checkout record is reported as not found.
    if (db_status == DB_NOT_FOUND) return frame.not_found();
    if (db_status != DB_OK) return frame.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = ver_ckout_get_info(vobh, checkout, info); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

extern "C" tbs_status_t ver_ckout_get_master(vob_vob_h_t vobh, const ver_ckout_info_t *info, tbs_dbid_t *replica) {
    *replica = 0;
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // Above feature level 1, a replica recorded on the checkout is the answer; otherwise the
    // master comes from the checked-out branch.
    if (level > 1 && info->ckout_replica != 0) {
        *replica = info->ckout_replica;
        return TBS_ST_OK;
    }
    return obj_get_master(vobh, info->branch, 0, replica);
}
