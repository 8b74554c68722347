// Writes of whole epoch rows and of export rows, and the events that mark an export or an
// import of synchronisation data. None of them is logged: they are local to each replica.
#include <cstdio>
#include <string>

#include "../utl/utl_vocab.h"
#include "dbwirelib/db_replica_procs.h"
#include "replica_internal.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_w.h"

namespace vob_replica {

// The 256-byte buffer limits the name to 255 characters plus the terminator. On failure *name
// keeps its earlier value, which sync_event relies on for its default text.
tbs_status_t name_of(vob_vob_h_t vobh, tbs_dbid_t replica, std::string *name) {
    char buffer[256] = "";
    if (const tbs_status_t status = map_obj_get_name(vobh, replica, sizeof buffer, buffer); status != TBS_ST_OK) {
        return status;
    }
    *name = buffer;
    return TBS_ST_OK;
}

// Builds one heading plus the row's entries: a heading "Old row was:" with entries {A,12} and
// {B,7} gives "Old row was: A=12 B=7\n". Failing to look up a name fails the whole text.
tbs_status_t row_text(vob_vob_h_t vobh, int heading, const vob_epoch_row_entry_t *entries, int count,
                      std::size_t longest, std::string *text) {
    *text = _replica_vob_msg_table_adr()->texts[heading];
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (const tbs_status_t status = name_of(vobh, entries[i].replica_dbid, &name); status != TBS_ST_OK) {
            return status;
        }
        const std::string group = " " + name + "=" + std::to_string(entries[i].oplog_id);
        // Stops at the first group that would pass longest, and drops every later group, even
        // shorter ones. The newline is added after this check, so the text can be longest+1
        // characters long.
        if (text->size() + group.size() > longest) break;
        *text += group;
    }
    *text += "\n";
    return TBS_ST_OK;
}

}  // namespace vob_replica

namespace {

using vob_replica::HeapRow;
using vob_replica::name_of;
using vob_replica::row_text;
using vob_replica::kWrite;

// Operation codes recorded on the events these writes add: exportsync, importsync and an epoch-row
// change.
constexpr vob_op_t kOpExportsync = 50;
constexpr vob_op_t kOpImportsync = 51;
constexpr vob_op_t kOpChepoch = 52;
// The longest row text before its newline, and the longest comment.
constexpr std::size_t kRowTextMax = 509;
// Two row texts of up to 510 characters each, plus the 30-character change heading, can reach 1050
// characters, which is why chepoch_comment cuts the comment.
constexpr std::size_t kCommentMax = 1023;

// The replica catalog, used both for its raw texts and for imsg_snprintf formatting.
const imsg_msg_table_t *catalog() { return _replica_vob_msg_table_adr(); }

std::string catalog_text(int index) { return catalog()->texts[index]; }

// The comment of an epoch-row change, cut to 1023 characters.
std::string chepoch_comment(const std::string &old_row, const std::string &new_row) {
    // The heading comes first, then the old row and then the new row, so a cut removes the end of
    // the new row first.
    std::string comment = catalog_text(REPLICA_MSG_CHEPOCH) + old_row + new_row;
    if (comment.size() > kCommentMax) {
        comment.resize(kCommentMax);
        if (imsg_should_trace(kWrite.tag, 1)) {
            char trace[128];
            // The trace reports the limit as 1024 along with the lengths of the two row texts that
            // overflowed it.
            std::snprintf(trace, sizeof trace, "Truncated chepoch comment (%d < %d + %d).\n)",
                          static_cast<int>(kCommentMax + 1), static_cast<int>(old_row.size()),
                          static_cast<int>(new_row.size()));
            imsg_print_shared(IMSG_TRACE, kWrite.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, trace);
        }
    }
    return comment;
}

// A synchronisation event of kind "modify" on the local replica (importing) or on the
// replica (exporting), the other one its further object, the text naming the replica before
// the caller's own comment; in a write level.
tbs_status_t sync_event(vob_vob_h_t vobh, const char *routine, tbs_dbid_t replica, bool import,
                        const vob_event_info_t *event) {
    // The name lookup and the local-replica lookup run before the write level starts, so their
    // failures return without a level to fail.
    vob_read::trace_called(kWrite, routine);
    // The "name unavailable" text is kept only for an import from replica 0; every export, and
    // every import from a nonzero replica, looks the name up and fails if it can't.
    std::string name = _utl_vob_msg_table_adr()->texts[utl_vocab::k_msg_name_unavailable];
    if (replica != 0 || !import) {
        if (const tbs_status_t status = name_of(vobh, replica, &name); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    char comment[512];
    // The comment is cut to 511 characters by the 512-byte buffer.
    imsg_snprintf(comment, sizeof comment, catalog(), import ? REPLICA_MSG_IMPORTSYNC : REPLICA_MSG_EXPORTSYNC,
                  name.c_str());
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The event's object and further object swap with the direction: an import is recorded on the
    // local replica with the source replica as the further object, and an export on the target
    // replica with the local one as the further object.
    if (const tbs_status_t status =
            obj_add_event_com(vobh, import ? local : replica, VOB_EVKIND_MODIFY, import ? kOpImportsync : kOpExportsync,
                              import ? replica : local, event, comment, EVENT_COMMENT_INSERT, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

}  // namespace

extern "C" {

// The event is required here, unlike in the export-row writes. start_write refuses a deleted
// replica, and count 0 with a null entries pointer is accepted and only records the event.
tbs_status_t replica_set_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica, int count,
                                   const vob_epoch_row_entry_t *entries, const vob_event_info_t *event) {
    constexpr const char *routine = "replica_set_epoch_row";
    vob_read::trace_called(kWrite, routine);
    if (count < 0 || (count > 0 && entries == nullptr) || event == nullptr) {
        return vob_read::invalid_arg(kWrite, routine, __LINE__);
    }
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = vob_replica::start_write(level, vobh, routine, __LINE__, replica, false);
        status != TBS_ST_OK) {
        return status;
    }
    // The old row must be read before any entry is restored, or the event would record the new row
    // as the old one.
    HeapRow old_row;
    if (const tbs_status_t status = replica_get_epoch_row(vobh, replica, STG_AREA_HEAP, &old_row.entries,
                                                          &old_row.count);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    for (int i = 0; i < count; ++i) {
        // The entries are restored one at a time; a failure partway fails the level after some
        // entries have already been written.
        if (const tbs_status_t status = replica_restore_epoch_row_entry(vobh, replica, &entries[i]);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    std::string old_text;
    std::string new_text;
    tbs_status_t status = row_text(vobh, REPLICA_MSG_OLD_ROW, old_row.entries, old_row.count, kRowTextMax, &old_text);
    // The new row text comes from the caller's entries, not from a fresh read, so it lists only
    // those entries, in the caller's order.
    if (status == TBS_ST_OK) status = row_text(vobh, REPLICA_MSG_NEW_ROW, entries, count, kRowTextMax, &new_text);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    const std::string comment = chepoch_comment(old_text, new_text);
    // The epoch-change event has no further object (0), and its comment carries both row texts.
    if (status = obj_add_event_com(vobh, replica, VOB_EVKIND_MODIFY, kOpChepoch, 0, event, comment.c_str(),
                                   EVENT_COMMENT_INSERT, nullptr);
        status != TBS_ST_OK) {
        // Only the event failure is traced; the level failure below reports the status either way.
        if (imsg_should_trace(kWrite.tag, 1)) {
            imsg_print_shared(IMSG_TRACE, kWrite.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT,
                              "Failed to add event comment\n ");
        }
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Passes the row straight to the database with no event and no comment; export_time is stored as
// given.
tbs_status_t replica_set_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time, int count,
                                    const vob_epoch_row_entry_t *entries) {
    constexpr const char *routine = "replica_set_export_row";
    vob_read::trace_called(kWrite, routine);
    if (count < 0 || (count > 0 && entries == nullptr)) return vob_read::invalid_arg(kWrite, routine, __LINE__);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = vob_replica::start_write(level, vobh, routine, __LINE__, replica, false);
        status != TBS_ST_OK) {
        return status;
    }
    if (const db_status_t db_status = db_replica_set_exprt_row(level.dbh(), replica, export_time, count, entries);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// allow_removed is true here, so an export row can still be deleted after its replica has been
// marked deleted, which replica_set_export_row refuses.
tbs_status_t replica_delete_export_row(vob_vob_h_t vobh, tbs_dbid_t replica, int64_t export_time) {
    constexpr const char *routine = "replica_delete_export_row";
    vob_read::trace_called(kWrite, routine);
    vob_read::Level level(vobh, kWrite, routine);
    if (const tbs_status_t status = vob_replica::start_write(level, vobh, routine, __LINE__, replica, true);
        status != TBS_ST_OK) {
        return status;
    }
    if (const db_status_t db_status = db_replica_delete_exprt_row(level.dbh(), replica, export_time);
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

// Exporting records the event on the target replica and names it in the comment.
tbs_status_t replica_exportsync(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event) {
    return sync_event(vobh, "replica_exportsync", replica, false, event);
}

// Importing records the event on the local replica; replica 0 is accepted and named with the
// "unavailable" text.
tbs_status_t replica_importsync(vob_vob_h_t vobh, tbs_dbid_t replica, const vob_event_info_t *event) {
    return sync_event(vobh, "replica_importsync", replica, true, event);
}

}  // extern "C"
