// Whole-VOB object listings: all objects of a meta type, those the caller may read, and the
// policies or role maps whose ACL names a principal.
#include <cstring>

#include "../db_failure.h"
#include "../read_frame.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "ob_next_internal.h"
#include "tbssvclib/tbs_acl.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/utl.h"

namespace {

// Lists the database ids of whole-VOB objects, either in cursor batches or, for policies and role
// maps tied to a principal, as one allocated array. The cursor readers pass a lambda to
// ob_next_batch, which opens a read transaction and settles the cursor from the served count. Each
// lambda first checks the meta type against the VOB's feature level with ob_check_mtype. From
// feature level 8, unless the VOB is privileged-local in recovery, reads are filtered by
// permission through ob_whole_or_sid, which tries whole credentials and falls back to the sid
// form. The principal listing runs its own transaction, and ob_free_acl_objs_prin releases the
// array it returns.
constexpr const char *kTag = OB_NEXT_TAG;
constexpr const char *kSource = "lib/vob/ob_next";
// Pairs the tag with the source name for the reports made by vob_read::invalid_arg.
constexpr vob_read::Module kModule{kTag, kSource};

// An unfiltered batch of every object of mtype. The server advances its cursor and writes up to
// max dbids, and batch.served takes its count. A non-OK database status becomes a db_failure
// tagged with this line.
ObBatch all_objs(db_db_h_t token, vob_mtype_t mtype, db_rcursor_h_t *server, int max, tbs_dbid_t *dbids) {
    ObBatch batch;
    if (const db_status_t db_status = db_next_objs(token, mtype, server, max, dbids, &batch.served);
        db_status != DB_OK) {
        return ObBatch::db_failure(db_status, __LINE__);
    }
    return batch;
}

}  // namespace

// Meta types are numbered from 0, so mtype is known when it is below the count for the feature
// level. For example, at level 7 the count is 43: mtype 42 passes, while 43 prints the error with
// the level and fails. The level is read first so that the message can show it, and a failure to
// read the level or the count is returned unchanged.
tbs_status_t ob_check_mtype(vob_vob_h_t vobh, vob_mtype_t mtype) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    int known = 0;
    if (const tbs_status_t status = ob_get_num_mtypes(vobh, &known); status != TBS_ST_OK) return status;
    if (static_cast<long>(mtype) < known) return TBS_ST_OK;
    imsg_print_shared(IMSG_ERROR, kTag, _ob_vob_msg_table_adr(), OB_MSG_MTYPE_NOT_AVAILABLE, utl_mtype_to_str(mtype),
                      level);
    return TBS_ST_FAILED;
}

// The count depends only on the feature level: 35 up to level 6, 43 at level 7 and 45 above that,
// so level 5 gives 35. *count is zeroed first, so a failed level read leaves 0, and that failure
// is reported as TBS_ST_FAILED rather than as its own status.
extern "C" tbs_status_t ob_get_num_mtypes(vob_vob_h_t vobh, int *count) {
    ob_trace_called(kTag, "ob_get_num_mtypes");
    *count = 0;
    int level = 0;
    if (map_get_feature_level(vobh, &level) != TBS_ST_OK) return TBS_ST_FAILED;
    *count = level <= 6 ? 35 : level == 7 ? 43 : 45;
    return TBS_ST_OK;
}

// The meta type check runs inside each batch, within the read transaction, so a bad mtype fails
// through the cursor's failure path rather than before the cursor is entered.
extern "C" tbs_status_t ob_next_objs(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max,
                                     tbs_dbid_t *dbids, int *count) {
    return ob_next_batch(vobh, "ob_next_objs", DB_AREA_MAIN, cursor, count,
                         [&](db_db_h_t token, db_rcursor_h_t *server) {
                             if (const tbs_status_t status = ob_check_mtype(vobh, mtype); status != TBS_ST_OK) {
                                 return ObBatch::failure(status, __LINE__);
                             }
                             return all_objs(token, mtype, server, max, dbids);
                         });
}

extern "C" tbs_status_t ob_next_objs_visible(vob_vob_h_t vobh, vob_mtype_t mtype, ob_cursor_t **cursor, int max,
                                             tbs_dbid_t *dbids, int *count) {
    return ob_next_batch(
        vobh, "ob_next_objs_visible", DB_AREA_MAIN, cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server) {
            if (const tbs_status_t status = ob_check_mtype(vobh, mtype); status != TBS_ST_OK) {
                return ObBatch::failure(status, __LINE__);
            }
            int level = 0;
            if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) {
                return ObBatch::failure(status, __LINE__);
            }
            // Below level 8, or for a privileged local process in recovery, no filtering is done
            // and the plain listing is served.
            if (level < 8 || map_is_privileged_local_in_recovery(vobh)) {
                return all_objs(token, mtype, server, max, dbids);
            }
            // Credentials are read again on every batch and freed when caller leaves scope at the
            // end of the lambda.
            ObCaller caller;
            if (!caller.read()) return ObBatch::failure(TBS_ST_FAILED, __LINE__);
            ObBatch batch;
            // Either credential form asks the server only for objects whose name the caller may
            // read, and the server fills batch.served in both cases.
            const db_status_t db_status = ob_whole_or_sid(
                vobh, caller.whole(),
                [&](const credutl_whole_credentials_t *whole) {
                    return db_next_objs_visible_whole(token, mtype, server, max, whole, OB_PERM_READ_NAME, dbids,
                                                      &batch.served);
                },
                [&](const credutl_sid_credentials_t *sid) {
                    return db_next_objs_visible(token, mtype, server, max, sid, OB_PERM_READ_NAME, dbids,
                                                &batch.served);
                });
            return db_status == DB_OK ? batch : ObBatch::db_failure(db_status, __LINE__);
        });
}

// Unlike the iterators, this reads everything in one transaction and hands back an array. Once the
// output pointers have passed their check, every failure leaves *dbids null and *count 0, and
// *count is set only after the transaction ends cleanly.
extern "C" tbs_status_t ob_next_acl_objs_prin_visible(vob_vob_h_t vobh, vob_mtype_t mtype, const char *principal,
                                                      stg_area_t area, tbs_dbid_t **dbids, int *count) {
    constexpr const char *kRoutine = "ob_next_acl_objs_prin_visible";
    ob_trace_called(kTag, kRoutine);
    if (dbids == nullptr || count == nullptr) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    *dbids = nullptr;
    *count = 0;
    // The principal is checked after the outputs are cleared, so a null principal still leaves the
    // caller with empty outputs.
    if (principal == nullptr) return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    if (const tbs_status_t status = ob_check_mtype(vobh, mtype); status != TBS_ST_OK) return status;
    // Only policies and role maps are listed by principal. Any other meta type, even one the VOB
    // knows, is rejected as an invalid argument.
    if (mtype != VOB_MTYPE_POLICY && mtype != VOB_MTYPE_ROLEMAP) {
        return vob_read::invalid_arg(kModule, kRoutine, __LINE__);
    }
    ObCaller caller;
    if (!caller.read()) return TBS_ST_FAILED;
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    // Follows the iterators' bypass: the check flag handed to the server is 0 only for a
    // privileged local process in recovery.
    const tbs_boolean_t check = map_is_privileged_local_in_recovery(vobh) ? 0 : 1;
    tbs_sid_acl_id_t id{};
    // The parsed id owns storage that tbs_sid_acl_id_free releases. Nothing has been read yet at
    // this point, so a parse failure only needs the transaction aborted.
    if (const tbs_status_t status = tbs_sid_acl_utl_id_from_str(principal, &id); status != TBS_ST_OK) {
        map_db_abort_trans(vobh, &token);
        return status;
    }
    const bool policies = mtype == VOB_MTYPE_POLICY;
    db_dbid_t *list = nullptr;
    int got = 0;
    const db_status_t db_status = ob_whole_or_sid(
        vobh, caller.whole(),
        [&](const credutl_whole_credentials_t *whole) {
            return policies ? db_security_principal_get_policies_whole(token, id, whole, OB_PERM_READ_NAME, check,
                                                                       &list, &got)
                            : db_security_principal_get_rolemaps_whole(token, id, whole, OB_PERM_READ_NAME, check,
                                                                       &list, &got);
        },
        [&](const credutl_sid_credentials_t *sid) {
            return policies
                       ? db_security_principal_get_policies(token, id, sid, OB_PERM_READ_NAME, check, &list, &got)
                       : db_security_principal_get_rolemaps(token, id, sid, OB_PERM_READ_NAME, check, &list, &got);
        });
    // The id is released whatever the query answered, because nothing after this point needs it.
    tbs_sid_acl_id_free(&id);
    if (db_status != DB_OK) return vob_db_failure(vobh, &token, db_status, kTag, kSource, __LINE__);
    // A heap request or an empty result hands over the server's list as it is, with null for an
    // empty result whose list is still freed. Any other area gets a copy in that area and the
    // server's list is freed; for example, got 3 copies three dbids.
    if (area == STG_AREA_HEAP || got == 0) {
        *dbids = got > 0 ? list : nullptr;
        if (got == 0) db_security_principal_free_list(token, list, got);
    } else {
        // got is positive on this branch, so the allocation is for at least one dbid.
        auto *copy = static_cast<tbs_dbid_t *>(stg_alloc(area, sizeof(tbs_dbid_t) * static_cast<size_t>(got)));
        if (copy == nullptr) {
            db_security_principal_free_list(token, list, got);
            map_db_abort_trans(vobh, &token);
            return TBS_ST_NO_MEMORY;
        }
        std::memcpy(copy, list, sizeof(tbs_dbid_t) * static_cast<size_t>(got));
        db_security_principal_free_list(token, list, got);
        *dbids = copy;
    }
    // If closing the read transaction fails, the result is dropped: a heap array is freed, *dbids
    // is cleared and *count stays 0.
    if (const tbs_status_t status = map_db_end_trans(vobh, &token); status != TBS_ST_OK) {
        if (area == STG_AREA_HEAP) stg_free(*dbids);
        *dbids = nullptr;
        return status;
    }
    *count = got;
    return TBS_ST_OK;
}

// Releases the array with stg_free, which matches arrays returned for STG_AREA_HEAP. A null handle
// or a null array is reported as an invalid argument, not ignored.
extern "C" tbs_status_t ob_free_acl_objs_prin(vob_vob_h_t vobh, tbs_dbid_t *dbids) {
    ob_trace_called(kTag, "ob_free_acl_objs_prin");
    if (vobh == nullptr || dbids == nullptr) return vob_read::invalid_arg(kModule, "ob_free_acl_objs_prin", __LINE__);
    stg_free(dbids);
    return TBS_ST_OK;
}
