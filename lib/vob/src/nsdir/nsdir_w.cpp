// Directory writes: copying a version's entries, removing an entry by name.
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "nsdir_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/event.h"
#include "vobstorlib/event_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace {

// Module identity given to every trace, Level and LoggedWrite in this file; its catalog name
// matches the one kCatalog registers.
constexpr vob_read::Module kModule{"vob/nsdir", "lib/vob/nsdir_w"};

}  // namespace

// Copies the entries of directory version source into target inside one write level. Both ids must
// be directory versions. Every failure is handed to level.fail with its status and line, and
// success closes through level.end.
extern "C" tbs_status_t nsdir_copy(vob_vob_h_t vobh, tbs_dbid_t source, tbs_dbid_t target) {
    constexpr const char *routine = "nsdir_copy";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Both ids are checked before any database call, so a wrong object type never reaches
    // db_nsdir_ver_copy. Passing the same id twice passes both checks.
    for (const tbs_dbid_t version : {source, target}) {
        if (const tbs_status_t status =
                vob_read::check_object(vobh, kModule, routine, __LINE__, version, {VOB_MTYPE_DIR_VERSION});
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (const db_status_t db_status = db_nsdir_ver_copy(level.dbh(), source, target); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

namespace {

// Well-known object slot of the VOB's root directory element. It is read here and written by
// nsdir_define_default.
constexpr int kWkRootDir = 2;
// Well-known object slot of lost+found. It is read when protecting and when moving orphans, and
// written by nsdir_define_default.
constexpr int kWkLostFound = 17;
// Operation code handed to acc_check_moddir and to record_event for a name removal.
constexpr vob_op_t kOpRmname = 17;
// Bytes removed from a directory version's stored size per entry on top of its name. For example,
// removing "foo" subtracts 3 + 20 = 23.
constexpr uint64_t kEntryOverhead = 20;
// Size of the stack buffers that hold formatted event comments; imsg_snprintf is bounded by it.
constexpr size_t kCommentSize = 2048;

// Whether dir_version is version 0 of the main branch of the VOB's root directory element.
tbs_status_t is_root_version_zero(vob_vob_h_t vobh, tbs_dbid_t dir_version, bool *answer) {
    *answer = false;
    tbs_dbid_t root = 0;
    tbs_dbid_t main = 0;
    tbs_dbid_t zero = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkRootDir, &root); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = elem_get_main_branch(vobh, root, &main); status != TBS_ST_OK) return status;
    // A root element with no main branch has no version 0 to protect, so the answer stays false
    // with success.
    if (main == 0) return TBS_ST_OK;
    if (const tbs_status_t status = branch_get_ver(vobh, main, 0, &zero); status != TBS_ST_OK) return status;
    *answer = zero == dir_version;
    return TBS_ST_OK;
}

// The lost+found directory and the components' root directory elements stay in version 0
// of the root directory's main branch: messages 14 and 22, 1001.
tbs_status_t check_not_protected(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object, vob_mtype_t mtype) {
    tbs_dbid_t lost_found = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkLostFound, &lost_found); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t crde = 0;
    // The component root directory is only looked up for directory elements other than lost+found.
    // For every other object crde keeps 0.
    if (object != lost_found && mtype == VOB_MTYPE_DIR_ELEM) {
        if (const tbs_status_t status = elem_get_crde(vobh, object, &crde); status != TBS_ST_OK) return status;
    }
    // Only lost+found, or a directory element whose component root directory is itself, goes on to
    // the root-version check.
    if (object != lost_found && crde != object) return TBS_ST_OK;
    bool protected_version = false;
    if (const tbs_status_t status = is_root_version_zero(vobh, dir_version, &protected_version);
        status != TBS_ST_OK) {
        return status;
    }
    // Removing a protected object from any other directory version is allowed.
    if (!protected_version) return TBS_ST_OK;
    // The message tells which kind of protected object was named. The caller then gets
    // TBS_ST_FAILED.
    imsg_print(IMSG_ERROR, _nsdir_vob_msg_table_adr(),
               object == lost_found ? NSDIR_MSG_KEEP_LOST_FOUND : NSDIR_MSG_KEEP_COMPONENT_ROOT);
    return TBS_ST_FAILED;
}

// The directory version's stored status without the entry: size, links of a directory
// element (never below 0), times. A version without a stored status keeps none.
tbs_status_t shrink_status(vob_vob_h_t vobh, vob_write::LoggedWrite &write, tbs_dbid_t dir_version,
                           size_t name_length, vob_mtype_t mtype, const struct timeval &when) {
    tbs_fstat_db_t fstat{};
    // A version without a stored status is left as is and reports success.
    if (const db_status_t db_status = db_obj_get_fstat_db(write.dbh(), dir_version, &fstat);
        db_status == DB_NOT_FOUND) {
        return TBS_ST_OK;
    } else if (db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    const uint64_t shrink = name_length + kEntryOverhead;
    // The size is clamped at 0 instead of wrapping the unsigned value. For example, size 100 with
    // shrink 23 gives 77, and size 10 gives 0.
    fstat.size = fstat.size > shrink ? fstat.size - shrink : 0;
    // Only removing a directory element lowers the link count, which stays at 0 once there.
    if (mtype == VOB_MTYPE_DIR_ELEM && fstat.nlink > 0) --fstat.nlink;
    // first_time, mtime and ctime all take the same value. On replay that value is the origin's
    // time, so replicas agree.
    fstat.first_time = when;
    fstat.mtime = when;
    fstat.ctime = when;
    // A failure here, like the read failure above, is already passed to write.fail. The caller
    // must only return the status, not fail again.
    if (const tbs_status_t status = obj_set_fstat_db(vobh, dir_version, &fstat); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

// Whether some directory version still names object.
tbs_status_t has_parent(vob_vob_h_t vobh, tbs_dbid_t object, bool *found) {
    *found = false;
    ob_cursor_t *cursor = nullptr;
    tbs_status_t status = TBS_ST_OK;
    do {
        tbs_dbid_t parent = 0;
        int count = 0;
        // Asks for one parent per call, resuming from cursor. The loop stops on an error, on the
        // first parent found, or when the cursor comes back null.
        status = obj_next_parent_nsdirs(vobh, object, 1, &cursor, 1, &parent, &count);
        *found = status == TBS_ST_OK && count > 0;
    } while (status == TBS_ST_OK && !*found && cursor != nullptr);
    // The cursor is closed on every exit, including after an error.
    ob_cursor_close(vobh, &cursor);
    return status;
}

// An orphan goes into the latest version of lost+found's main branch: under its old name when
// it was removed from lost+found itself, else as "<name>.<oid>"; not logged (the removal's
// entry brings the same move about on replay).
tbs_status_t move_to_lost_found(vob_vob_h_t vobh, tbs_dbid_t dir_version, const std::string &name,
                                tbs_dbid_t orphan, const vob_event_info_t *event) {
    // The lost+found entry needs an event. Without one this is an internal error, before anything
    // is read.
    if (event == nullptr) return vob_read::internal_error(kModule, __LINE__);
    tbs_dbid_t lost_found = 0;
    tbs_dbid_t directory = 0;
    tbs_dbid_t main = 0;
    tbs_dbid_t latest = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkLostFound, &lost_found); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = map_ver_get_elem(vobh, dir_version, &directory); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = elem_get_main_branch(vobh, lost_found, &main); status != TBS_ST_OK) {
        return status;
    }
    // The orphan is cataloged in the newest version of lost+found's main branch, not in version 0.
    if (const tbs_status_t status = branch_get_latest_ver(vobh, main, &latest); status != TBS_ST_OK) return status;
    std::string new_name = name;
    // For example, "foo" removed from another directory becomes "foo." followed by the orphan's
    // oid string. Removed from lost+found itself, it stays "foo".
    if (directory != lost_found) {
        tbs_oid_t oid{};
        if (const tbs_status_t status = map_obj_get_oid(vobh, orphan, &oid); status != TBS_ST_OK) return status;
        char text[TBS_ID_DSTR_SIZE] = "";
        new_name += '.';
        new_name += tbs_oid_to_dstr(&oid, text);
    }
    if (const tbs_status_t status =
            nsdir_catalog_obj(vobh, latest, new_name.c_str(), orphan, 0, 0, 1, event, nullptr, 0, 1);
        status != TBS_ST_OK) {
        return status;
    }
    // Both warnings are printed only after the new entry was cataloged: first the old name, then
    // the name in lost+found.
    imsg_print(IMSG_WARNING, _nsdir_vob_msg_table_adr(), NSDIR_MSG_NO_LONGER_REFERENCED, name.c_str());
    imsg_print(IMSG_WARNING, _nsdir_vob_msg_table_adr(), NSDIR_MSG_MOVED_TO_LOST_FOUND, new_name.c_str());
    return TBS_ST_OK;
}

}  // namespace

tbs_status_t nsdir_internal::append_ckout_comment(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *comment) {
    // A null or empty comment returns success without opening a write level.
    if (comment == nullptr || comment[0] == '\0') return TBS_ST_OK;
    vob_read::Level level(vobh, kModule, "nsdir_append_ckout_comment");
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t checkout_event = 0;
    vob_event_info_t info{};
    if (const tbs_status_t status =
            obj_find_event(vobh, dir_version, VOB_EVKIND_CHECKOUT, STG_AREA_HEAP, &checkout_event, &info);
        status == TBS_ST_NOT_FOUND) {
        // A checked-out version must have a checkout event. Not finding one becomes internal error
        // 1001, not the lookup's own status.
        return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    } else if (status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    char *combined = nullptr;
    tbs_status_t status = event_combine_comments(info.comment, comment, EVENT_COMMENT_APPEND, STG_AREA_HEAP, &combined);
    // info is freed right after the combine, before its status is checked, so both paths release
    // it.
    event_info_free(vobh, &info);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // A null combined comment is stored as an empty string. combined is freed before the database
    // status is looked at.
    const db_status_t db_status = db_event_set_comment(level.dbh(), checkout_event, combined != nullptr ? combined : "");
    stg_free(combined);
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end();
}

// Removes the entry called name from dir_version. It checks writability, access and protection,
// then removes the entry and shrinks the stored status. An object left with no parent directory is
// deleted, moved to lost+found or left alone. Then an event is recorded and an oplog entry
// appended. object and moved are filled only on full success.
extern "C" tbs_status_t nsdir_uncatalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                            int no_lost_found, int checkout_required, int no_events, int no_co_comment,
                                            int replicated_ok, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry, int log, int master_check,
                                            tbs_dbid_t *object, int *moved) {
    constexpr const char *routine = "nsdir_uncatalog_obj";
    vob_read::trace_called(kModule, routine);
    // Outputs are zeroed first, so every failure returns them as 0.
    if (object != nullptr) *object = 0;
    if (moved != nullptr) *moved = 0;
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    std::string entry_name = name != nullptr ? name : "";
    // On replay the arguments come from the entry, and the flags are forced: orphans go to
    // lost+found, no checkout is required, events are recorded, no checkout comment is added, and
    // replicated VOBs are allowed.
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        const vob_oplog_rmname_t &record = write.body().body.rmname;
        if (const tbs_status_t status = write.dbid_of(record.dir_ver_oid, &dir_version); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        entry_name = record.name != nullptr ? record.name : "";
        event = write.event();
        no_lost_found = 0;
        checkout_required = 0;
        no_events = 0;
        no_co_comment = 1;
        replicated_ok = 1;
    }
    // This is checked after the replay substitution, so it covers both a caller's arguments and an
    // entry's record.
    if (dir_version == 0 || entry_name.empty()) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);

    int writable = 0;
    if (const tbs_status_t status = nsdir_check_writable(vobh, dir_version, checkout_required == 0, &writable);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A version that is not writable is refused only in a replicated VOB, and only when
    // replicated_ok is 0.
    if (replicated_ok == 0 && writable == 0) {
        int replicated = 0;
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (replicated != 0) {
            imsg_print(IMSG_ERROR, _nsdir_vob_msg_table_adr(), NSDIR_MSG_REPLICATED_CHECKED_IN);
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    // When checkout is not required, the access check is told the directory is writable.
    if (const tbs_status_t status =
            acc_check_moddir(kOpRmname, vobh, dir_version, checkout_required != 0 ? writable : 1, master_check);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }

    db_dbid_t named = 0;
    if (const db_status_t db_status = db_nsdir_ver_lookup_entry(write.dbh(), dir_version, entry_name.c_str(), &named);
        db_status == DB_NOT_FOUND) {
        // On replay, a name already missing here makes the replay fail with
        // TBS_ST_OPLOG_NO_REPLICA, after the missing oid is saved, instead of printing the
        // message.
        if (write.replaying()) {
            // The entry is gone here already: remembered as the null identifier with last byte 3.
            tbs_oid_t marker{};
            marker.bytes[sizeof marker.bytes - 1] = 3;
            oplog_save_missing_oid(&marker);
            return write.fail(TBS_ST_OPLOG_NO_REPLICA, __LINE__);
        }
        imsg_print(IMSG_ERROR, _nsdir_vob_msg_table_adr(), NSDIR_MSG_NO_ENTRY, entry_name.c_str());
        return write.fail(TBS_ST_FAILED, __LINE__);
    } else if (db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, named, &mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Protection is checked before any change, so a refused removal leaves the directory
    // untouched.
    if (const tbs_status_t status = check_not_protected(vobh, dir_version, named, mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    int checked_out = 0;
    // The checkout state is read only when a checkout comment may be appended. Otherwise
    // checked_out stays 0 and the append below is skipped.
    if (no_co_comment == 0) {
        if (const tbs_status_t status = ver_is_checked_out(vobh, dir_version, &checked_out); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // The directory's new times: the origin's, as its entry carries them, on replay.
    struct timeval when {};
    if (write.replaying()) {
        when = write.body().body.rmname.nsdir_ver_fstat_mtime;
    } else if (const tbs_status_t status = ob_get_time(vobh, &when); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The entry is removed before the parent search, so an object named only here is found to have
    // no parent.
    if (const db_status_t db_status = db_nsdir_ver_uncatalog_obj(write.dbh(), dir_version, entry_name.c_str());
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    if (const tbs_status_t status = shrink_status(vobh, write, dir_version, entry_name.size(), mtype, when);
        status != TBS_ST_OK) {
        return status;
    }
    bool parent = false;
    bool lost_found_move = false;
    if (const tbs_status_t status = has_parent(vobh, named, &parent); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (!parent) {
        int replicated = 0;
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // An orphaned symlink is deleted only in a non-replicated VOB. In a replicated VOB it goes
        // down the lost+found path like file and directory elements. Any other orphan type is an
        // internal error.
        if (mtype == VOB_MTYPE_SYMLINK && replicated == 0) {
            if (const tbs_status_t status = obj_delete(vobh, named, event); status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        } else if (mtype != VOB_MTYPE_FILE_ELEM && mtype != VOB_MTYPE_DIR_ELEM && mtype != VOB_MTYPE_SYMLINK) {
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        } else if (no_lost_found == 0) {
            if (const tbs_status_t status = move_to_lost_found(vobh, dir_version, entry_name, named, event);
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
            lost_found_move = true;
        }
    }
    tbs_dbid_t event_dbid = 0;
    if (no_events == 0) {
        char comment[kCommentSize] = "";
        // On replay the comment stays empty. The recorded event carries no formatted text, and
        // no_co_comment being forced to 1 skips the checkout append.
        if (!write.replaying()) {
            imsg_snprintf(comment, sizeof comment, _nsdir_vob_msg_table_adr(), NSDIR_MSG_UNCATALOGED,
                          utl_mtype_to_str(mtype), entry_name.c_str());
        }
        // Without an event nothing is recorded, and event_dbid stays 0 for the oplog append.
        if (event != nullptr) {
            if (const tbs_status_t status = vob_write::record_event(vobh, dir_version, VOB_EVKIND_MODIFY, kOpRmname,
                                                                    event, comment, &event_dbid);
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
        if (checked_out != 0) {
            // append_ckout_comment opens its own write level inside this write.
            if (const tbs_status_t status = nsdir_internal::append_ckout_comment(vobh, dir_version, comment);
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
    }
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_RMNAME;
    // The body borrows entry_name's buffer, which stays valid until this function returns, past
    // the append.
    body.body.rmname.name = entry_name.data();
    body.body.rmname.nsdir_ver_fstat_mtime = when;
    // The directory's oid is filled only for a fresh, logged removal. Otherwise it stays zeroed.
    if (!write.replaying() && log != 0) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, dir_version, &body.body.rmname.dir_ver_oid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (const tbs_status_t status = write.append(body, event_dbid, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The outputs are set only after write.end succeeds.
    if (const tbs_status_t status = write.end(); status != TBS_ST_OK) return status;
    if (object != nullptr) *object = named;
    if (moved != nullptr) *moved = lost_found_move ? 1 : 0;
    return TBS_ST_OK;
}

tbs_status_t nsdir_internal::append_move_comments(vob_vob_h_t vobh, tbs_dbid_t source, tbs_dbid_t target,
                                                  const vob_event_info_t *event) {
    // With no comment to append, nothing is read or changed.
    if (event == nullptr || event->comment == nullptr || event->comment[0] == '\0') return TBS_ST_OK;
    // Inside a caller's transaction a failure aborts it, the move with it: that is returned.
    const bool nested = map_db_trans_in_progress(vobh) != 0;
    // The target comes first. When source equals target, the source slot becomes 0 and is skipped,
    // so one directory is not appended to twice.
    for (const tbs_dbid_t directory : {target, source == target ? tbs_dbid_t{0} : source}) {
        if (directory == 0) continue;
        int checked_out = 0;
        tbs_status_t status = ver_is_checked_out(vobh, directory, &checked_out);
        // A version that is not checked out is skipped with status OK. Only a failed lookup or
        // change sets an error.
        if (status == TBS_ST_OK && checked_out != 0) {
            tbs_dbid_t checkout_event = 0;
            vob_event_info_t info{};
            status = obj_find_event(vobh, directory, VOB_EVKIND_CHECKOUT, STG_AREA_HEAP, &checkout_event, &info);
            if (status == TBS_ST_OK) {
                (void)event_info_free(vobh, &info);
                status = event_change_comment(vobh, checkout_event, event->comment, EVENT_COMMENT_APPEND, nullptr);
            }
        }
        // When nested, the first failure returns at once, and a later directory is not visited.
        // Otherwise each failure is warned about and the loop goes on.
        if (status != TBS_ST_OK) {
            if (nested) return status;
            imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, "event_change_comment",
                       tbs_strerror(status));
        }
    }
    return TBS_ST_OK;
}

namespace {

// Well-known object slot whose object is passed as the element type when creating directory
// elements.
constexpr int kWkDirElemType = 5;

// Version 0 of the main branch of the root directory element, where components are named.
tbs_status_t root_version_zero(vob_vob_h_t vobh, tbs_dbid_t root, tbs_dbid_t *version) {
    tbs_dbid_t main = 0;
    if (const tbs_status_t status = elem_get_main_branch(vobh, root, &main); status != TBS_ST_OK) return status;
    // The status of branch_get_ver is returned as is. There is no separate case for a missing main
    // branch.
    return branch_get_ver(vobh, main, 0, version);
}

}  // namespace

// Catalogs crde under name in version 0 of root's main branch by calling nsdir_catalog_obj
// directly.
extern "C" tbs_status_t nsdir_define_component(vob_vob_h_t vobh, tbs_dbid_t root, const char *name, tbs_dbid_t crde,
                                               const vob_event_info_t *event) {
    vob_read::trace_called(kModule, "nsdir_define_component");
    tbs_dbid_t zero = 0;
    if (const tbs_status_t status = root_version_zero(vobh, root, &zero); status != TBS_ST_OK) return status;
    return nsdir_catalog_obj(vobh, zero, name, crde, 0, 0, 1, event, nullptr, 1, 1);
}

// Removes name from root's version 0 with these settings: lost+found allowed, no checkout
// required, no events, no checkout comment, replicated allowed, no oplog entry given, logged, and
// master check 0.
extern "C" tbs_status_t nsdir_undefine_component(vob_vob_h_t vobh, tbs_dbid_t root, const char *name,
                                                 const vob_event_info_t *event) {
    vob_read::trace_called(kModule, "nsdir_undefine_component");
    tbs_dbid_t zero = 0;
    if (const tbs_status_t status = root_version_zero(vobh, root, &zero); status != TBS_ST_OK) return status;
    return nsdir_uncatalog_obj(vobh, zero, name, 0, 0, 1, 1, 1, event, nullptr, 1, 0, nullptr, nullptr);
}

extern "C" tbs_status_t nsdir_elem_create_cat(tbs_dbid_t dir_version, vob_vob_h_t vobh, const char *name,
                                              int check_writable, const vob_event_info_t *event,
                                              tbs_dbid_t *element) {
    constexpr const char *routine = "nsdir_elem_create_cat";
    vob_read::trace_called(kModule, routine);
    // A null element pointer is rejected before element is written.
    if (element == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *element = 0;
    // Writability is checked only when asked and when a parent version is given. Creating a
    // top-level element, with dir_version 0, skips it.
    if (check_writable != 0 && dir_version != 0) {
        int writable = 0;
        if (const tbs_status_t status = nsdir_check_writable(vobh, dir_version, 0, &writable); status != TBS_ST_OK) {
            return status;
        }
    }
    tbs_dbid_t eltype = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkDirElemType, &eltype); status != TBS_ST_OK) return status;
    return elem_create_cat(vobh, dir_version, name, eltype, 0, ELEM_MODE_DEFAULT, 0, event, 1, nullptr, element);
}

extern "C" tbs_status_t nsdir_define_default(vob_vob_h_t vobh, int old_level, int new_level,
                                             const vob_event_info_t *event) {
    constexpr const char *routine = "nsdir_define_default";
    vob_read::trace_called(kModule, routine);
    // Runs only when the level crosses from negative to non-negative, for example old -1 and new
    // 0. Every other pair returns success at once.
    if (old_level >= 0 || new_level < 0) return TBS_ST_OK;
    if (event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    const imsg_msg_table_t *catalog = _nsdir_vob_msg_table_adr();
    char comment[kCommentSize] = "";
    // predefined shares the caller's event but points at the local buffer. That buffer is
    // rewritten before lost+found is created, so each element gets its own comment.
    vob_event_info_t predefined = *event;
    predefined.comment = comment;
    imsg_snprintf(comment, sizeof comment, catalog, NSDIR_MSG_ROOT_COMMENT);
    tbs_dbid_t root = 0;
    // The root element is created with no parent version and no name.
    tbs_status_t status = nsdir_elem_create_cat(0, vobh, nullptr, 0, &predefined, &root);
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, kWkRootDir, root, 1, nullptr);
    tbs_dbid_t main = 0;
    tbs_dbid_t latest = 0;
    if (status == TBS_ST_OK) status = elem_get_main_branch(vobh, root, &main);
    if (status == TBS_ST_OK) status = branch_get_latest_ver(vobh, main, &latest);
    tbs_dbid_t lost_found = 0;
    if (status == TBS_ST_OK) {
        imsg_snprintf(comment, sizeof comment, catalog, NSDIR_MSG_LOST_FOUND_COMMENT);
        // lost+found is cataloged in the latest version of the root's new main branch.
        status = nsdir_elem_create_cat(latest, vobh, "lost+found", 0, &predefined, &lost_found);
    }
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, kWkLostFound, lost_found, 1, nullptr);
    // Each step runs only while status is OK. The first failure goes to one level.fail, and no
    // later step runs.
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({43}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t removed = 0;
                   int moved = 0;
                   // Version 0 and a null name are placeholders. On replay nsdir_uncatalog_obj
                   // takes the directory and name from call.entry.
                   return nsdir_uncatalog_obj(call.vobh, 0, nullptr, 0, 0, 0, 0, 1, nullptr, call.entry, 1, 0, &removed,
                                              &moved);
               }});
