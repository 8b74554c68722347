// The database session of a handle: open, intent, nested transactions, operation groups,
// closes and the idle time-out, the database status table and the end-of-call routines.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dbwirelib/db_transaction_procs.h"
#include "dbwirelib/dbrpc.h"
#include "kssvclib/clock.h"
#include "kssvclib/clp.h"
#include "kssvclib/list.h"
#include "kssvclib/pfm.h"
#include "kssvclib/rt.h"
#include "map_internal.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc.h"
#include "vobstorlib/map_db.h"

using map_internal::Inhibit;
using map_internal::now_seconds;
using map_internal::trace;

#define MAP_DB_SOURCE "lib/vob/map_db"
// Logs an internal error from the message table, with this source name and the line where the
// macro is used.
#define DB_INT_ERROR(index, ...) \
    tbs_log_int_error(MAP_TAG, _map_vob_msg_table_adr(), (index), MAP_DB_SOURCE, __LINE__, 0 __VA_OPT__(, ) __VA_ARGS__)

namespace {

// Message indices into the table returned by _map_vob_msg_table_adr().
enum {
    MSG_IMPROPERLY_NESTED = 7,
    MSG_TROUBLE_CLOSING = 8,
    MSG_TROUBLE_OPENING = 9,
    MSG_RESET_INTENT = 19,
    MSG_TWO_AREAS = 20,
    MSG_FORCING_ABORT = 21,
    MSG_ALREADY_IN_PROGRESS = 22,
    MSG_CANT_CLOSE_IN_TRANS = 23,
    MSG_NO_TRANS_FOR_DBH = 24,
    MSG_COMM_TROUBLE = 38,
    MSG_CHECK_LOG = 39,
    MSG_ABORT_FAILED = 40,
    MSG_GEN_CHANGED = 41,
    MSG_OID_CHANGED = 42,
    MSG_NO_TRANS_DESPITE_LEVEL = 49,
    MSG_UNABLE_TO_COMMIT = 65,
    MSG_OPEN_CURSORS = 88
};

// Seconds of inactivity after which the per-handle timer closes a session that has no transaction.
constexpr int kIdleSeconds = 60;
// Threshold for map_db_close_idle; it is checked against last_db_activity, not against the
// per-handle timer.
constexpr int64_t kIdleSweepSeconds = 300;
// 50 milliseconds: how long an operation group's transaction stays open before its timer ends it.
constexpr long kOpGroupMicroseconds = 50000;
constexpr int kClientFeatureLevel = 9;

// A transaction was started in some VOB and not yet committed.
int trans_started_somewhere = 0;

// Intent 3 goes to the server as DB_INTENT_WRITE and other values pass unchanged, while the handle
// keeps the value it was given.
int wire_intent(int intent) { return intent == 3 ? DB_INTENT_WRITE : intent; }

const char *name_of(vob_vob_h_t vobh) { return map_get_any_vob_name(vobh); }

void trace_state(vob_vob_h_t vobh, const char *what) {
    trace(3, "%s: %s int=%d; area=%d; tr_on=%d; tr_lvl=%d\n", MAP_TAG, what, vobh->intent, vobh->trans_area,
          vobh->trans_on, vobh->trans_level);
}

void idle_fired(void *argument);

void cancel_idle_timer(vob_vob_h_t vobh) {
    if (vobh->idle_timer != 0) {
        rt_unsched(vobh->idle_timer);
        vobh->idle_timer = 0;
    }
}

// Does nothing when the time-out is disabled. Cancelling first keeps at most one idle timer per
// handle.
void arm_idle_timer(vob_vob_h_t vobh) {
    if (!vobh->idle_timeout_enabled) {
        return;
    }
    cancel_idle_timer(vobh);
    struct timeval when;
    ks_clock_now(&when);
    when.tv_sec += kIdleSeconds;
    vobh->idle_timer = rt_sched(&when, idle_fired, vobh);
}

void idle_fired(void *argument) {
    auto vobh = static_cast<vob_vob_h_t>(argument);
    // Cleared first because the timer has fired, so a later cancel does not unschedule a stale id.
    vobh->idle_timer = 0;
    // Closes only when a session is open and no transaction runs; map_db_close may still refuse
    // because of open cursors.
    if (vobh->db_session != nullptr && !vobh->trans_on) {
        map_db_close(vobh);
    }
}

void op_group_fired(void *argument) {
    auto vobh = static_cast<vob_vob_h_t>(argument);
    // The group's transaction is ended only if it is still on, since map_db_stop_op_group may
    // already have ended it.
    vobh->op_group_timer = 0;
    if (vobh->trans_on) {
        map_db_end_user_trans(vobh);
    }
}

// Maps one database status to a message index and a result. internal selects DB_INT_ERROR rather
// than a plain error message.
struct StatusRow {
    int db_status;
    int index;
    bool internal;
    tbs_status_t status;
};

// Searched linearly by map_db_report_error; statuses not listed print a generic message and give
// TBS_ST_FAILED.
constexpr StatusRow kStatusTable[] = {
    {DB_ERROR, 10, false, TBS_ST_FAILED},
    {DB_NOT_FOUND, 11, true, TBS_ST_NOT_FOUND},
    {3, 12, true, TBS_ST_FAILED},
    {DB_TIMED_OUT, 13, false, TBS_ST_DB_TIMEOUT},
    {5, 14, false, TBS_ST_FAILED},
    {6, 15, false, TBS_ST_FAILED},
    {DB_TRANS_INCOMPLETE, 16, true, TBS_ST_FAILED},
    {8, 17, false, TBS_ST_DBID_NOT_FOUND},
    {9, 32, false, TBS_ST_DB_NEEDS_RECOVERY},
    {10, 45, false, TBS_ST_FAILED},
    {DB_WRITE_LOCKED, 36, false, TBS_ST_DB_WRITE_LOCKED},
    {12, 44, false, TBS_ST_VERSION_MISMATCH},
    {14, 66, false, TBS_ST_FAILED},
    {15, 69, false, TBS_ST_FAILED},
    {16, 85, false, TBS_ST_FAILED},
    {17, 92, false, TBS_ST_FAILED},
};

// Closes the session after a failed database check at a first-level start.
void drop_session(vob_vob_h_t vobh) {
    Inhibit inhibit;
    // The close status is not reported; the caller already holds the status that caused the drop.
    db_close_db(vobh->db_session);
    vobh->db_session = nullptr;
    vobh->intent = 0;
    vobh->trans_area = 0;
    cancel_idle_timer(vobh);
}

// Compares the database's generation number and the VOB oid with the handle's on a session
// opened by this start; 0, or the status after aborting the transaction and closing.
tbs_status_t check_database(vob_vob_h_t vobh, const tbs_oid_t &returned_oid) {
    // Generation -1 means none is known yet, so the first session records it. Example: with 7
    // recorded and the server answering 8, the generation message is printed and the start fails.
    vob_gen_num_t generation = 0;
    const db_status_t db_status = db_get_db_gen_num(vobh->db_session, &generation);
    tbs_status_t failure = TBS_ST_OK;
    if (db_status == DB_OK) {
        const auto number = static_cast<int32_t>(generation);
        // The oid is compared only when both the returned and the stored oid are non-null.
        const bool oid_changed = !tbs_oid_eq(&returned_oid, &TBS_OID_NULL) && !tbs_oid_eq(&vobh->vob_oid, &TBS_OID_NULL) &&
                                 !tbs_oid_eq(&returned_oid, &vobh->vob_oid);
        if (vobh->generation != -1 && number != vobh->generation) {
            imsg_print(IMSG_ERROR, _map_vob_msg_table_adr(), MSG_GEN_CHANGED, name_of(vobh));
            failure = TBS_ST_FAILED;
        } else if (oid_changed) {
            imsg_print(IMSG_ERROR, _map_vob_msg_table_adr(), MSG_OID_CHANGED, name_of(vobh));
            failure = TBS_ST_FAILED;
        } else {
            vobh->generation = number;
            vobh->trans_info_stale = 0;
            return TBS_ST_OK;
        }
    }
    // On any failure the transaction just started is aborted before the session is dropped. A
    // database error is mapped through the status table; otherwise the mismatch status is
    // returned.
    db_db_h_t token = vobh->db_session;
    map_db_abort_trans(vobh, &token);
    const tbs_status_t status = db_status != DB_OK ? map_db_report_error(vobh, db_status) : failure;
    drop_session(vobh);
    return status;
}

}  // namespace

namespace map_internal {

int64_t now_seconds() { return unix_nt_time(nullptr); }

void trace(int level, const char *format, ...) {
    if (!imsg_should_trace(MAP_TAG, level)) {
        return;
    }
    char line[1024];
    va_list args;
    va_start(args, format);
    // Lines longer than the 1024-byte buffer are truncated.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    imsg_print_shared(IMSG_TRACE, MAP_TAG, nullptr, IMSG_LITERAL, "%s", line);
}

tbs_status_t refresh_trans_info(vob_vob_h_t vobh) {
    // A read start fetches the VOB info from the server unless it qualifies as a local start, and
    // ending at once keeps only that refresh. Inside a running transaction both calls only nest.
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    return map_db_end_trans(vobh, &token);
}

void note_save(vob_vob_h_t vobh, unsigned kind) {
    // Recorded only while a transaction of intent 2 or more is on.
    if (vobh->trans_on && vobh->intent >= 2) {
        vobh->write_trans_saves |= kind;
    }
}

void end_write_saves(vob_vob_h_t vobh, bool flush) {
    // The bits are cleared on every call, and the flush runs only when asked for and something was
    // saved. A commit passes false and keeps the caches; an abort passes true, so caches filled
    // during the undone write transaction are flushed.
    const unsigned saves = vobh->write_trans_saves;
    vobh->write_trans_saves = 0;
    if (!flush || saves == 0) {
        return;
    }
    using ActionFn = tbs_status_t (*)(vob_vob_h_t, int);
    const struct {
        unsigned kind;
        ActionFn action;
    } caches[] = {
        {SAVE_MTYPE, map_mtype_cache_action},
        {SAVE_OID, map_oid_cache_action},
        {SAVE_OBJFLAGS, map_objflags_cache_action},
        {SAVE_OBJPERM, map_objperm_cache_action},
        {SAVE_OBJTYPE, map_objtype_cache_action},
        {SAVE_FSTAT, map_fstat_cache_action},
        {SAVE_EACL, map_effective_acl_cache_action},
        {SAVE_WKOBJ, map_wkobj_cache_action},
        {SAVE_POOLKIND, map_poolkind_cache_action},
        {SAVE_WC_MGR, map_tsop_wc_mgr_cache_action},
        {SAVE_USEROBJ, map_userobj_cache_action},
        {SAVE_MASTER, map_master_cache_action},
        {SAVE_VERELEM, map_ver_get_elem_cache_action},
        {SAVE_VERBRANCH, map_ver_get_branch_cache_action},
        {SAVE_PRESERVE, map_fk_preserve_mode_cache_action},
        {SAVE_ACL_ENFORCEMENT, map_acl_enforcement_cache_action},
        {SAVE_NAME, map_name_cache_action},
    };
    for (const auto &cache : caches) {
        if ((saves & cache.kind) != 0) {
            cache.action(vobh, MAP_CACHE_FLUSH);
        }
    }
}

}  // namespace map_internal

extern "C" tbs_status_t map_db_report_error(vob_vob_h_t vobh, int db_status) {
    if (db_status == DB_OK) {
        return TBS_ST_OK;
    }
    const char *name = name_of(vobh);
    // A communication failure prints two messages, the second with the host from map_get_fsname,
    // or "?" when there is none.
    if (db_status == DB_COMM_FAILURE) {
        imsg_print(IMSG_ERROR, _map_vob_msg_table_adr(), MSG_COMM_TROUBLE, name);
        const char *host = nullptr;
        const char *global = nullptr;
        if (map_get_fsname(vobh, &host, &global) != TBS_ST_OK || host == nullptr) {
            host = "?";
        }
        imsg_print(IMSG_PLAIN, _map_vob_msg_table_adr(), MSG_CHECK_LOG, host);
        return TBS_ST_FAILED;
    }
    for (const StatusRow &row : kStatusTable) {
        if (row.db_status == db_status) {
            if (row.internal) {
                DB_INT_ERROR(row.index, name);
            } else {
                imsg_print(IMSG_ERROR, _map_vob_msg_table_adr(), row.index, name);
            }
            return row.status;
        }
    }
    imsg_print(IMSG_ERROR, _map_vob_msg_table_adr(), 18, static_cast<long>(db_status), name);
    return TBS_ST_FAILED;
}

extern "C" tbs_status_t map_db_report_error_trace(vob_vob_h_t vobh, int db_status, const char *tag, const char *path,
                                                  int line) {
    const tbs_status_t status = map_db_report_error(vobh, db_status);
    // The line naming path and line number is printed only when tracing of tag is on at level 1.
    if (tag != nullptr && imsg_should_trace(tag, 1)) {
        imsg_print(IMSG_TRACE, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_FAILED_AT, path, line);
    }
    return status;
}

extern "C" tbs_status_t map_db_set_intent(int intent, vob_vob_h_t vobh, int *db_status) {
    MAP_CHECK_VOBH(vobh);
    // Same wire intent: only the handle's value changes, with no server call.
    if (wire_intent(intent) == wire_intent(vobh->intent)) {
        vobh->intent = intent;
        return TBS_ST_OK;
    }
    if (vobh->trans_on) {
        // Inside a transaction a read request is accepted without change, since the running
        // transaction already covers it. Any other change is an internal error.
        if (intent == DB_INTENT_READ) {
            return TBS_ST_OK;
        }
        DB_INT_ERROR(MSG_RESET_INTENT);
        return TBS_ST_FAILED;
    }
    db_status_t status = DB_ERROR;
    {
        Inhibit inhibit;
        // Without a session the status stays DB_ERROR.
        if (vobh->db_session != nullptr) {
            status = db_set_intent(vobh->db_session, static_cast<db_intent_t>(wire_intent(intent)));
        }
        if (status == DB_OK) {
            vobh->intent = intent;
        }
    }
    // When db_status is given, the raw status is handed back unreported so the caller can decide,
    // as map_db_start_trans does for a reopen.
    if (db_status != nullptr) {
        *db_status = status;
        return status == DB_OK ? TBS_ST_OK : TBS_ST_FAILED;
    }
    return map_db_report_error(vobh, status);
}

extern "C" tbs_status_t map_db_open(vob_vob_h_t vobh, int intent) {
    MAP_CHECK_VOBH(vobh);
    vobh->last_db_activity = now_seconds();
    tbs_status_t status = TBS_ST_OK;
    // An open session only has its intent adjusted.
    if (vobh->db_session != nullptr) {
        status = map_db_set_intent(intent, vobh, nullptr);
    } else {
        const char *host = nullptr;
        const char *global = nullptr;
        const char *db_path = nullptr;
        status = map_get_stg_item_name(vobh, MAP_STG_ITEM_DB, 0, 1, &db_path);
        char path[1024] = "";
        if (status == TBS_ST_OK) {
            // The path is copied into a 1024-byte buffer, truncating longer names.
            std::snprintf(path, sizeof path, "%s", db_path);
            status = map_get_fsname(vobh, &host, &global);
        }
        if (status == TBS_ST_OK) {
            Inhibit inhibit;
            db_db_h_t session = nullptr;
            const db_status_t db_status = db_open_db(host, path, static_cast<db_intent_t>(wire_intent(intent)),
                                                     kClientFeatureLevel, &session);
            if (db_status == DB_OK) {
                vobh->db_session = session;
                vobh->intent = intent;
                vobh->trans_area = 0;
                // A new session starts with area 0 and the idle timer running.
                arm_idle_timer(vobh);
            } else {
                status = map_db_report_error(vobh, db_status);
            }
        }
    }
    if (status != TBS_ST_OK) {
        // Any failure, whether in naming, the fsname lookup or the open, adds this message after
        // the specific one.
        imsg_print(IMSG_ERROR, _map_vob_msg_table_adr(), MSG_TROUBLE_OPENING, name_of(vobh));
    }
    return status;
}

extern "C" tbs_status_t map_db_start_trans(vob_vob_h_t vobh, int area, int intent, db_db_h_t *token) {
    MAP_CHECK_VOBH(vobh);
    vobh->last_db_activity = now_seconds();
    bool opened_here = false;
    bool reopen_allowed = true;
    // The loop allows one retry: a communication failure on a session this call did not open
    // closes that session, and the next pass reopens it.
    for (;;) {
        if (vobh->db_session == nullptr) {
            if (const tbs_status_t status = map_db_open(vobh, intent); status != TBS_ST_OK) {
                return status;
            }
            opened_here = true;
        }
        if (intent != vobh->intent) {
            int db_status = DB_OK;
            if (const tbs_status_t status = map_db_set_intent(intent, vobh, &db_status); status != TBS_ST_OK) {
                if (db_status == DB_COMM_FAILURE && !opened_here && reopen_allowed) {
                    reopen_allowed = false;
                    map_db_close(vobh);
                    trace(1, "reopening after failed db_set_intent()\n");
                    continue;
                }
                return db_status != DB_OK ? map_db_report_error(vobh, db_status) : status;
            }
        }

        // A nested start only deepens the level. Example: at level 1 in area A, a nested start in
        // area B gives the two-areas error; in A it gives level 2 and the same session token.
        if (vobh->trans_level > 0) {
            if (!vobh->trans_on) {
                DB_INT_ERROR(MSG_NO_TRANS_DESPITE_LEVEL, vobh->trans_level);
                return TBS_ST_FAILED;
            }
            if (area != vobh->trans_area) {
                DB_INT_ERROR(MSG_TWO_AREAS, vobh->trans_area, area);
                return TBS_ST_FAILED;
            }
            ++vobh->trans_level;
            *token = vobh->db_session;
            return TBS_ST_OK;
        }

        if (trans_started_somewhere) {
            trace(2, "Starting a transaction in multiple VOBs\n");
        }
        if (vobh->trans_on) {
            DB_INT_ERROR(MSG_ALREADY_IN_PROGRESS);
            return TBS_ST_FAILED;
        }
        trace(2, intent != DB_INTENT_READ ? "starting transaction for \"%s\"\n" : "auto-starting transaction for \"%s\"\n",
              name_of(vobh));
        const char *command = clp_get_cmd_stack(&vobh->command_marker);

        db_dbid_t vob_object = 0;
        vob_object_flags_t flags = 0;
        tbs_oid_t oid = TBS_OID_NULL;
        vob_mtype_t mtype = 0;
        db_dbid_t type = 0;
        vob_feature_level_t feature_level = 0;
        db_status_t db_status = DB_OK;
        {
            Inhibit inhibit;
            // A read start on a session that was already open, with fresh info and no command on
            // the stack, makes no server call. db_status stays OK and the transaction exists only
            // in the handle.
            const bool local =
                vobh->intent == DB_INTENT_READ && !opened_here && !vobh->trans_info_stale && command == nullptr;
            if (!local) {
                db_trans_text_t text{};
                text.kind = DB_TRANS_TEXT_COMMAND;
                text.u.command = const_cast<char *>(command != nullptr ? command : "");
                db_status = db_start_trans_get_info(vobh->db_session, static_cast<db_intent_t>(wire_intent(intent)),
                                                    static_cast<db_area_t>(area), &text, &vob_object, &flags, &oid,
                                                    &mtype, &type, &feature_level);
            }
            if (db_status == DB_OK) {
                trans_started_somewhere = 1;
                ++vobh->trans_level;
                vobh->trans_area = area;
                vobh->trans_on = 1;
                // Suspension is inhibited for the transaction and the count recorded, so
                // release_suspension gives it back only once.
                pfm_inhibit_suspend();
                vobh->suspend_count = pfm_inhibit_suspend_count();
                // No idle close happens while a transaction is on; end and abort re-arm the timer.
                cancel_idle_timer(vobh);
            }
        }
        if (db_status != DB_OK) {
            if (db_status == DB_COMM_FAILURE && !opened_here && reopen_allowed) {
                reopen_allowed = false;
                map_db_close(vobh);
                trace(1, "reopening after failed db_start_trans_get_info()\n");
                continue;
            }
            if (db_status == DB_COMM_FAILURE) {
                // A communication failure that cannot be retried is also reported by the database
                // layer.
                db_report_error(vobh->db_session, "db_start_trans_get_info");
            }
            return map_db_report_error(vobh, db_status);
        }

        // Only a server start in the main area returns a VOB object; a local start leaves
        // vob_object 0 and skips this block.
        if (area == DB_AREA_MAIN && vob_object != 0) {
            vobh->pc_line_count = (flags & 0x1000u) != 0;
            vobh->replicated = (flags & 0x40u) != 0;
            vobh->process_vob = (flags & 0x20000u) != 0;
            vobh->project_vob = (flags & 0x100000u) != 0;
            vobh->feature_level = static_cast<int>(feature_level);
            vobh->trans_info_time = now_seconds();
            vobh->wkobj[1] = vob_object;
            // The returned object data seeds the object caches.
            map_objflags_cache_save(vobh, vob_object, flags);
            map_oid_cache_save(vobh, vob_object, &oid);
            map_mtype_cache_save(vobh, vob_object, mtype);
            map_objtype_cache_save(vobh, vob_object, type);
        }
        if (area == DB_AREA_MAIN) {
            // A session opened by this call is checked against the stored generation and oid. On
            // an older session the info simply counts as fresh again.
            if (!opened_here) {
                vobh->trans_info_stale = 0;
            } else if (const tbs_status_t status = check_database(vobh, oid); status != TBS_ST_OK) {
                return status;
            }
        }
        trace_state(vobh, "beg");
        *token = vobh->db_session;
        return TBS_ST_OK;
    }
}

void map_internal::release_suspension(vob_vob_h_t vobh) {
    // Enables suspension only when this handle took an inhibit and one is still counted; the count
    // is reset either way.
    if (vobh->suspend_count > 0 && pfm_inhibit_suspend_count() > 0) pfm_enable_suspend();
    vobh->suspend_count = 0;
}

extern "C" tbs_status_t map_db_end_trans(vob_vob_h_t vobh, db_db_h_t *token) {
    // A null handle or token, or a token already cleared, is ignored, so ending twice with the
    // same token does nothing the second time.
    if (vobh == nullptr || token == nullptr || *token == nullptr) {
        return TBS_ST_OK;
    }
    MAP_CHECK_VOBH(vobh);
    vobh->last_db_activity = now_seconds();
    if (vobh->trans_level == 0) {
        DB_INT_ERROR(MSG_IMPROPERLY_NESTED);
        return TBS_ST_FAILED;
    }
    {
        Inhibit inhibit;
        // Only the outermost level commits; inner levels just decrement.
        if (vobh->trans_level == 1 && vobh->trans_on) {
            trace(2, "ending transaction for \"%s\"\n", name_of(vobh));
            const db_status_t db_status = db_end_trans(vobh->db_session);
            // On a failed commit nothing is reset, so the transaction stays on for an abort.
            // Timeout and status 9 skip the internal commit message but are still reported.
            if (db_status != DB_OK) {
                if (db_status != DB_TIMED_OUT && db_status != 9) {
                    DB_INT_ERROR(MSG_UNABLE_TO_COMMIT, name_of(vobh), static_cast<long>(db_status));
                }
                return map_db_report_error(vobh, db_status);
            }
            vobh->trans_on = 0;
            vobh->trans_level = 0;
            vobh->trans_area = 0;
            trans_started_somewhere = 0;
            // A commit keeps the caches filled during the transaction.
            map_internal::end_write_saves(vobh, false);
            // A close deferred by map_db_try_close happens now, instead of re-arming the timer.
            if (vobh->close_pending) {
                map_db_really_close(vobh);
                vobh->close_pending = 0;
            } else {
                arm_idle_timer(vobh);
            }
            map_internal::release_suspension(vobh);
            acc_clear_type_locked();
        } else {
            --vobh->trans_level;
        }
    }
    trace_state(vobh, "end");
    *token = nullptr;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_abort_trans(vob_vob_h_t vobh, db_db_h_t *token) {
    if (vobh == nullptr) {
        return TBS_ST_OK;
    }
    MAP_CHECK_VOBH(vobh);
    vobh->last_db_activity = now_seconds();
    if (vobh->trans_level == 0) {
        if (token != nullptr) {
            *token = nullptr;
        }
        return TBS_ST_OK;
    }
    // Both exits below re-enable what this call inhibits.
    pfm_inhibit();
    if (vobh->db_session != nullptr && vobh->trans_on) {
        trace(2, "aborting transaction for \"%s\"\n", name_of(vobh));
        const db_status_t db_status = db_abort_trans(vobh->db_session);
        // The server transaction ends whatever the depth, but trans_level drops by one only; the
        // API-call routines reset it to zero.
        --vobh->trans_level;
        vobh->trans_on = 0;
        vobh->trans_area = 0;
        // Unlike a commit, an abort flushes the caches saved during a write transaction.
        map_internal::end_write_saves(vobh, true);
        if (vobh->close_pending) {
            map_db_really_close(vobh);
            vobh->close_pending = 0;
        } else {
            arm_idle_timer(vobh);
        }
        map_internal::release_suspension(vobh);
        // A failed abort also closes the session, after the handle state has already been cleared.
        if (db_status != DB_OK) {
            DB_INT_ERROR(MSG_ABORT_FAILED, name_of(vobh));
            map_db_close(vobh);
            pfm_enable();
            return map_db_report_error(vobh, db_status);
        }
    } else {
        --vobh->trans_level;
    }
    // A pending operation group's timer is cancelled, and its user transaction count is given back
    // through map_db_abort_user_trans.
    if (vobh->op_group_timer != 0) {
        rt_unsched(vobh->op_group_timer);
        vobh->op_group_timer = 0;
        map_db_abort_user_trans(vobh);
    }
    trace_state(vobh, "abort");
    pfm_enable();
    if (token != nullptr) {
        *token = nullptr;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_really_end_trans(vob_vob_h_t vobh, int *count) {
    *count = 0;
    // An invalid handle ends nothing and leaves count at 0.
    if (!map_check_vobh(vobh, MAP_DB_SOURCE, __LINE__)) {
        return TBS_ST_OK;
    }
    // Ends one level per pass until the outermost commits. Example: at level 3 there are three
    // calls, the third commits, and count is 3 for map_restart_trans_at_level.
    while (vobh->trans_on) {
        db_db_h_t token = vobh->db_session;
        if (const tbs_status_t status = map_db_end_trans(vobh, &token); status != TBS_ST_OK) {
            return status;
        }
        ++*count;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_restart_trans_at_level(vob_vob_h_t vobh, int area, int intent, int count) {
    // Stops at the first failure, leaving the levels already started open.
    for (int level = 0; level < count; ++level) {
        db_db_h_t token = nullptr;
        if (const tbs_status_t status = map_db_start_trans(vobh, area, intent, &token); status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_get_dbh(vob_vob_h_t vobh, int open_flag, int require_trans, db_db_h_t *dbh) {
    *dbh = nullptr;
    MAP_CHECK_VOBH(vobh);
    // require_trans refuses when no transaction is on, before any session is opened.
    if (require_trans && !vobh->trans_on) {
        DB_INT_ERROR(MSG_NO_TRANS_FOR_DBH);
        return TBS_ST_FAILED;
    }
    // Without open_flag, a handle with no session gives TBS_ST_OK and a null *dbh.
    if (vobh->db_session == nullptr && open_flag) {
        if (const tbs_status_t status = map_db_open(vobh, DB_INTENT_READ); status != TBS_ST_OK) {
            return status;
        }
    }
    *dbh = vobh->db_session;
    return TBS_ST_OK;
}

extern "C" int map_db_trans_in_progress(vob_vob_h_t vobh) {
    return map_check_vobh(vobh, MAP_DB_SOURCE, __LINE__) ? vobh->trans_on : 0;
}

extern "C" int map_db_in_write_trans(vob_vob_h_t vobh) {
    return map_check_vobh(vobh, MAP_DB_SOURCE, __LINE__) && vobh->trans_on && vobh->intent >= DB_INTENT_WRITE ? 1 : 0;
}

extern "C" tbs_status_t map_get_curr_trans_info(vob_vob_h_t vobh, int *area, int *intent, int *level) {
    MAP_CHECK_VOBH(vobh);
    *area = vobh->trans_area;
    *intent = vobh->intent;
    *level = vobh->trans_level;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_half_trans_committed(vob_vob_h_t vobh, int *flag) {
    MAP_CHECK_VOBH(vobh);
    *flag = vobh->half_committed;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_set_half_trans_committed(vob_vob_h_t vobh, int flag) {
    MAP_CHECK_VOBH(vobh);
    vobh->half_committed = flag;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_adjust_user_trans_count(vob_vob_h_t vobh, int delta) {
    MAP_CHECK_VOBH(vobh);
    // A delta of 0 resets the count instead of leaving it unchanged.
    vobh->user_trans_count = delta == 0 ? 0 : vobh->user_trans_count + delta;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_start_user_trans(vob_vob_h_t vobh, int area, int intent) {
    MAP_CHECK_VOBH(vobh);
    // Raised before the start and lowered again if the start fails, so the count matches the open
    // user transactions.
    ++vobh->user_trans_count;
    db_db_h_t token = nullptr;
    const tbs_status_t status = map_db_start_trans(vobh, area, intent, &token);
    if (status != TBS_ST_OK) {
        --vobh->user_trans_count;
    }
    return status;
}

extern "C" tbs_status_t map_db_end_user_trans(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    --vobh->user_trans_count;
    // A non-null token is needed even without a session, since map_db_end_trans ignores a null
    // one.
    db_db_h_t token = vobh->db_session != nullptr ? vobh->db_session : reinterpret_cast<db_db_h_t>(vobh);
    const tbs_status_t status = map_db_end_trans(vobh, &token);
    if (status != TBS_ST_OK) {
        ++vobh->user_trans_count;
    }
    return status;
}

extern "C" tbs_status_t map_db_abort_user_trans(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    --vobh->user_trans_count;
    db_db_h_t token = vobh->db_session;
    const tbs_status_t status = map_db_abort_trans(vobh, &token);
    if (status != TBS_ST_OK) {
        ++vobh->user_trans_count;
    }
    return status;
}

extern "C" tbs_status_t map_db_start_op_group(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    // An open transaction is simply joined, and no group timer is started.
    if (vobh->trans_on) {
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = map_db_start_user_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ);
        status != TBS_ST_OK) {
        return status;
    }
    if (vobh->op_group_timer != 0) {
        // A timer already pending is an internal error; the transaction just started stays open.
        return vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    // The group's own timer ends its transaction, so the transaction must not hold timers
    // back: give up the suspension its start took.
    map_internal::release_suspension(vobh);
    const struct timeval delay = {0, kOpGroupMicroseconds};
    vobh->op_group_timer = rt_sched_rel(&delay, op_group_fired, vobh);
    // A failed schedule is only a warning; the group then ends only through map_db_stop_op_group.
    if (vobh->op_group_timer == 0) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "rt_sched", "?");
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_stop_op_group(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    if (!vobh->trans_on) {
        return TBS_ST_OK;
    }
    // The user transaction is ended before the timer check, so a missing timer is reported after
    // the end.
    if (const tbs_status_t status = map_db_end_user_trans(vobh); status != TBS_ST_OK) {
        return status;
    }
    if (vobh->op_group_timer == 0) {
        return vob_read::internal_error(map_internal::kModule, __LINE__);
    }
    rt_unsched(vobh->op_group_timer);
    vobh->op_group_timer = 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_really_close(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    trace(2, "closing database for \"%s\"\n", name_of(vobh));
    db_status_t db_status = DB_OK;
    {
        Inhibit inhibit;
        // State is cleared even if the close fails, and the result is TBS_ST_OK either way; the
        // failure is only reported.
        if (vobh->db_session != nullptr) {
            db_status = db_close_db(vobh->db_session);
        }
        vobh->db_session = nullptr;
        vobh->intent = 0;
        vobh->trans_area = 0;
        cancel_idle_timer(vobh);
    }
    if (db_status != DB_OK) {
        map_db_report_error(vobh, db_status);
        imsg_print(IMSG_ERROR, _map_vob_msg_table_adr(), MSG_TROUBLE_CLOSING, name_of(vobh));
    }
    return TBS_ST_OK;
}

namespace {

// The refusals of map_db_close; 0 when the session may be closed.
tbs_status_t close_refusal(vob_vob_h_t vobh) {
    // Open cursors are checked before the transaction.
    if (vobh->open_cursors > 0) {
        imsg_print(IMSG_ERROR, _map_vob_msg_table_adr(), MSG_OPEN_CURSORS, name_of(vobh));
        return TBS_ST_FAILED;
    }
    if (vobh->trans_on) {
        DB_INT_ERROR(MSG_CANT_CLOSE_IN_TRANS, name_of(vobh));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t map_db_close(vob_vob_h_t vobh) {
    MAP_CHECK_VOBH(vobh);
    if (vobh->db_session == nullptr) {
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = close_refusal(vobh); status != TBS_ST_OK) {
        return status;
    }
    return map_db_really_close(vobh);
}

extern "C" void map_db_try_close(vob_vob_h_t vobh) {
    if (!map_check_vobh(vobh, MAP_DB_SOURCE, __LINE__) || vobh->db_session == nullptr) {
        return;
    }
    // Instead of failing, a busy session is marked, and the next outermost end or abort closes it.
    if (vobh->open_cursors > 0 || vobh->trans_on) {
        vobh->close_pending = 1;
    } else {
        map_db_really_close(vobh);
    }
}

extern "C" tbs_status_t map_db_close_vob(vob_vob_h_t *vobh) {
    // The handle is unregistered only after its session has closed.
    if (const tbs_status_t status = map_db_close(*vobh); status != TBS_ST_OK) {
        return status;
    }
    return map_unregister_vob(vobh);
}

extern "C" tbs_status_t map_db_close_resources(vob_vob_h_t *vobh) {
    if (const tbs_status_t status = map_db_close(*vobh); status != TBS_ST_OK) {
        return status;
    }
    return map_close_resources(vobh);
}

extern "C" tbs_status_t map_db_close_all(void) {
    struct list *handles = map_internal::handle_list();
    if (handles == nullptr) {
        return TBS_ST_OK;
    }
    list_cursor_t cursor = 0;
    while (auto *vobh = static_cast<vob_vob_h_t>(list_next(handles, &cursor))) {
        // Stops at the first handle that refuses to close; the handles after it stay open.
        if (map_db_close(vobh) != TBS_ST_OK) {
            return TBS_ST_FAILED;
        }
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_close_idle(void) {
    struct list *handles = map_internal::handle_list();
    if (handles == nullptr) {
        return TBS_ST_OK;
    }
    const int64_t now = now_seconds();
    list_cursor_t cursor = 0;
    while (auto *vobh = static_cast<vob_vob_h_t>(list_next(handles, &cursor))) {
        // Example: with last activity at 1000, the session closes at now 1301 but not at 1300. The
        // result of each close is ignored.
        if (vobh->db_session != nullptr && !vobh->trans_on && vobh->last_db_activity + kIdleSweepSeconds < now) {
            vob_vob_h_t closing = vobh;
            map_db_close_resources(&closing);
        }
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_enable_idle_timeout(vob_vob_h_t vobh, int flag) {
    MAP_CHECK_VOBH(vobh);
    Inhibit inhibit;
    // Compared as booleans, so 1 and 2 count as the same setting.
    if ((flag != 0) == (vobh->idle_timeout_enabled != 0)) {
        return TBS_ST_OK;
    }
    vobh->idle_timeout_enabled = flag;
    if (!flag) {
        cancel_idle_timer(vobh);
    } else if (vobh->db_session != nullptr && !vobh->trans_on) {
        arm_idle_timer(vobh);
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_end_api_call(vob_vob_h_t vobh) {
    if (vobh == nullptr) {
        return TBS_ST_OK;
    }
    MAP_CHECK_VOBH(vobh);
    // A transaction left open at the end of an API call, with no user transaction behind it, is
    // aborted and the level zeroed. The call then fails even when the abort succeeded.
    if ((vobh->trans_level > 0 || vobh->trans_on) && vobh->user_trans_count <= 0) {
        DB_INT_ERROR(MSG_FORCING_ABORT, name_of(vobh));
        Inhibit inhibit;
        db_db_h_t token = vobh->db_session;
        const tbs_status_t status = map_db_abort_trans(vobh, &token);
        vobh->trans_level = 0;
        return status != TBS_ST_OK ? status : TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t map_db_abort_api_call(vob_vob_h_t vobh) {
    if (vobh == nullptr) {
        return TBS_ST_OK;
    }
    MAP_CHECK_VOBH(vobh);
    Inhibit inhibit;
    db_db_h_t token = vobh->db_session;
    // The abort status is ignored; the level is always zeroed and TBS_ST_OK returned.
    map_db_abort_trans(vobh, &token);
    vobh->trans_level = 0;
    return TBS_ST_OK;
}
