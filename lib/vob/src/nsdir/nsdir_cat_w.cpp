// Cataloguing an object under a name in a directory version, fresh or from an "lnname" entry;
// emptying a directory version.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_task_procs.h"
#include "kssvclib/imsg_prompt.h"
#include "nsdir_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_pname.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/nsdir", "lib/vob/nsdir_w"};
// The operation code of a name link, used for both the access check and the recorded event.
constexpr vob_op_t kOpLnname = 32;
// Feature level from which an adopted element is given the directory's component root.
constexpr int kCrdeLevel = 3;
constexpr int kEvilTwinLevel = 7;
// Well-known object number of the lost+found directory, looked up through map_get_wk_obj.
constexpr int kWkLostFound = 17;
// Directory reads take at most 32 entries per batch, with their names in a 512-byte buffer.
constexpr int kEntryBatch = 32;
constexpr size_t kNamesSize = 512;
constexpr size_t kDisplaySize = 1024;
constexpr size_t kQuestionSize = 4096;
// Bytes added to a directory version's stored size per entry, on top of the name length:
// cataloguing "src" adds 3 + 20 = 23.
constexpr uint64_t kEntryOverhead = 20;

// Names that can never be entries: empty, "." and "..", and names holding a separator or a
// control character, which would become file names in views. Refused in every mode.
bool invalid_name(std::string_view name) {
    // For example, "a/b", ".." and a name holding a tab (0x09) are refused here, while "..a" and
    // ".x" pass; a trailing dot is checked separately by the caller.
    if (name.empty() || name == "." || name == "..") return true;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

// Prints the catalog message at index, with an optional name argument, and always answers
// TBS_ST_FAILED, so a caller can either return it directly or print it and then return another
// status.
tbs_status_t refuse(int index, const char *name = nullptr) {
    imsg_print(IMSG_ERROR, _nsdir_vob_msg_table_adr(), index, name);
    return TBS_ST_FAILED;
}

// The identifier the log entry carries: versions past the cache.
tbs_status_t log_oid(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid) {
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) return status;
    // Only directory versions, versions, derived-object versions, derived objects and the two
    // further type codes take the readthru lookup; every other type uses the cached one, and a
    // failed type lookup is returned as is.
    const bool readthru = mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_VERSION ||
                          mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_DERIVED_OBJECT || mtype == 22 ||
                          mtype == 26;
    return readthru ? map_obj_get_oid_readthru(vobh, dbid, oid) : map_obj_get_oid(vobh, dbid, oid);
}

// Writability of the directory version for operation op: the checkout requirement, a
// checked-in version of a replicated VOB (unless replicated_ok), and the access check.
tbs_status_t check_modifiable(vob_vob_h_t vobh, vob_op_t op, tbs_dbid_t dir_version, int checkout_required,
                              int replicated_ok, int master_check) {
    int writable = 0;
    if (const tbs_status_t status = nsdir_check_writable(vobh, dir_version, checkout_required == 0, &writable);
        status != TBS_ST_OK) {
        return status;
    }
    // A version that is not writable is refused here only when replicated_ok is unset and the VOB
    // is replicated; in an unreplicated VOB the access check below decides.
    if (replicated_ok == 0 && writable == 0) {
        int replicated = 0;
        if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
        if (replicated != 0) return refuse(NSDIR_MSG_REPLICATED_CHECKED_IN);
    }
    // With no checkout required, the access check is told the directory is writable (1) whatever
    // nsdir_check_writable found; with one required, its own answer is passed.
    return acc_check_moddir(op, vobh, dir_version, checkout_required != 0 ? writable : 1, master_check);
}

// The evil-twin rule from feature level 7: another version of the directory element in which
// name designates another element. Replaying it only warns; setting 2 asks, setting 1
// refuses.
// A database failure is handed back in *db_failed for the caller to report.
tbs_status_t check_evil_twin(vob_vob_h_t vobh, vob_write::LoggedWrite &write, tbs_dbid_t dir_version,
                             tbs_dbid_t object, const char *name, db_status_t *db_failed) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // Below level 7, or with an enforcement setting other than 1 or 2, the database is never
    // queried and the entry is allowed.
    if (level < kEvilTwinLevel) return TBS_ST_OK;
    vob_evil_twin_info_t settings{};
    if (const tbs_status_t status = ob_evil_twin_get_info(vobh, &settings); status != TBS_ST_OK) return status;
    if (settings.enforcement != 1 && settings.enforcement != 2) return TBS_ST_OK;
    db_dbid_t twin = 0;
    db_dbid_t second = 0;
    if (const db_status_t db_status = db_ns_check_nsdir_ver_entry(write.dbh(), dir_version, object, name, &twin, &second);
        db_status != DB_OK) {
        *db_failed = db_status;
        return TBS_ST_FAILED;
    }
    // twin is nonzero when some other version of the directory element binds name to a different
    // element; zero means no conflict.
    if (twin == 0) return TBS_ST_OK;
    char twin_name[kDisplaySize] = "";
    if (const tbs_status_t status = obj_get_name_ext(vobh, twin, sizeof twin_name, twin_name); status != TBS_ST_OK) {
        return status;
    }
    const imsg_msg_table_t *catalog = _nsdir_vob_msg_table_adr();
    // When replaying, enforcement never blocks: the warning names the entry, this directory
    // version, its element's oid and the twin, and the check answers OK unless gathering those
    // fails.
    if (write.replaying()) {
        char own_name[kDisplaySize] = "";
        tbs_dbid_t element = 0;
        tbs_oid_t element_oid{};
        char oid_text[TBS_ID_STR_SIZE] = "";
        tbs_status_t status = obj_get_name_ext(vobh, dir_version, sizeof own_name, own_name);
        if (status == TBS_ST_OK) status = map_ver_get_elem(vobh, dir_version, &element);
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, element, &element_oid);
        if (status != TBS_ST_OK) return status;
        imsg_print(IMSG_WARNING, catalog, NSDIR_MSG_EVIL_TWIN_REPLAYED, name, own_name,
                   tbs_oid_to_str(&element_oid, oid_text), twin_name);
        return TBS_ST_OK;
    }
    // Setting 1 refuses outright with a continuation message, leaving the caller's fail to report
    // the failure.
    if (settings.enforcement == 1) {
        imsg_print(IMSG_CONTINUATION, catalog, NSDIR_MSG_EVIL_TWIN, name, twin_name);
        return TBS_ST_FAILED;
    }
    // Setting 2 joins the detection message and the question into one prompt; only an explicit yes
    // lets the entry proceed, and no is the default answer.
    char detected[kQuestionSize] = "";
    char ask[kQuestionSize] = "";
    imsg_snprintf(detected, sizeof detected, catalog, NSDIR_MSG_EVIL_TWIN, name, twin_name);
    imsg_snprintf(ask, sizeof ask, catalog, NSDIR_MSG_EVIL_TWIN_ASK);
    const std::string question = std::string(detected) + ask;
    return imsg_prompt_yes_no(0, question.c_str(), 12, IMSG_ANSWER_NO) == IMSG_ANSWER_YES ? TBS_ST_OK : TBS_ST_FAILED;
}

// A file or directory element goes only into a directory of its own component (the
// lost+found directory takes any); one without a component root takes the directory's,
// after the entry is made (*adopt).
tbs_status_t check_component(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object, const char *name,
                             tbs_dbid_t *adopt) {
    *adopt = 0;
    tbs_dbid_t object_root = 0;
    // An element whose component root cannot be read is refused with its name printed, and the
    // lookup status, not TBS_ST_FAILED, is returned.
    if (const tbs_status_t status = elem_get_crde(vobh, object, &object_root); status != TBS_ST_OK) {
        refuse(NSDIR_MSG_NO_OBJECT_CRDE, name);
        return status;
    }
    tbs_dbid_t directory = 0;
    tbs_dbid_t directory_root = 0;
    tbs_status_t status = map_ver_get_elem(vobh, dir_version, &directory);
    if (status == TBS_ST_OK) status = elem_get_crde(vobh, directory, &directory_root);
    if (status != TBS_ST_OK) {
        refuse(NSDIR_MSG_NO_DIRECTORY_CRDE);
        return status;
    }
    tbs_dbid_t lost_found = 0;
    if (status = map_get_wk_obj(vobh, kWkLostFound, &lost_found); status != TBS_ST_OK) return status;
    // Refusal needs all three: the target is not lost+found, the object already has a root, and
    // that root differs from the directory's. For example, root R1 into a directory rooted at R2
    // fails, while root 0 always passes.
    if (directory != lost_found && object_root != 0 && object_root != directory_root) {
        return refuse(NSDIR_MSG_OTHER_COMPONENT);
    }
    // adopt is set for lost+found as well, so an unrooted element placed there takes lost+found's
    // own component root.
    if (object_root == 0) *adopt = directory_root;
    return TBS_ST_OK;
}

// The directory version's stored status with the new entry: size, links of a directory
// element, times. A version without a stored status keeps none.
tbs_status_t grow_status(vob_vob_h_t vobh, tbs_dbid_t dir_version, size_t name_length, vob_mtype_t mtype,
                         const struct timeval &when) {
    tbs_fstat_db_t fstat{};
    const tbs_status_t status = map_obj_get_fstat_db_no_perm(vobh, dir_version, &fstat);
    // TBS_ST_NOT_FOUND means the version keeps no stored status, which is left absent rather than
    // created.
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    fstat.size += name_length + kEntryOverhead;
    // Only directory elements raise the link count; files and symbolic links change the size
    // alone.
    if (mtype == VOB_MTYPE_DIR_ELEM) ++fstat.nlink;
    // All three times take the operation time, which on replay is the mtime carried in the log
    // entry, so a replayed catalog sets the times that were logged.
    fstat.first_time = when;
    fstat.mtime = when;
    fstat.ctime = when;
    return obj_set_fstat_db(vobh, dir_version, &fstat);
}

}  // namespace

// Binds name to object in a directory version as one logged write, either for a caller or
// replaying a received lnname log entry. Order: type and writability checks, name checks,
// duplicate, evil-twin and component checks, the database entry, component adoption, stored
// status, event, checkout comment, then the log record.
extern "C" tbs_status_t nsdir_catalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t object,
                                          int checkout_required, int no_co_comment, int replicated_ok,
                                          const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log,
                                          int master_check) {
    constexpr const char *routine = "nsdir_catalog_obj";
    vob_read::trace_called(kModule, routine);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    struct timeval when {};
    // On replay the log body supplies the directory, object, name and time, with oids mapped back
    // to local dbids, and the checkout and replication restrictions are lifted so the logged
    // operation is applied.
    if (write.replaying()) {
        if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return write.fail(status, __LINE__);
        // Any other logged op reaching this routine is an internal error.
        if (write.body().op != VOB_OPLOG_OP_LNNAME) {
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        }
        const vob_oplog_lnname_t &body = write.body().body.lnname;
        if (const tbs_status_t status = write.dbid_of(body.nsdir_ver_oid, &dir_version); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = write.dbid_of(body.obj_oid, &object); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        name = body.name_p;
        when = body.nsdir_ver_fstat_mtime;
        event = write.event();
        checkout_required = 0;
        replicated_ok = 1;
    } else if (const tbs_status_t status = ob_get_time(vobh, &when); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // This check follows the replay branch, so values from either path are validated the same way.
    if (dir_version == 0 || object == 0 || name == nullptr) {
        return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, dir_version, {VOB_MTYPE_DIR_VERSION});
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_mtype_t mtype = 0;
    // Only file elements, directory elements and symbolic links can be catalogued; mtype is kept
    // for the later steps.
    if (const tbs_status_t status = vob_read::check_mtype(
            vobh, kModule, routine, __LINE__, object,
            std::initializer_list<vob_mtype_t>{VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM, VOB_MTYPE_SYMLINK}, &mtype);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status =
            check_modifiable(vobh, kOpLnname, dir_version, checkout_required, replicated_ok, master_check);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }

    const std::string_view entry_name(name);
    if (invalid_name(entry_name)) return write.fail(refuse(NSDIR_MSG_INVALID_NAME, name), __LINE__);
    // A trailing dot is refused only for new operations; replayed names are accepted with one.
    if (!write.replaying() && entry_name.back() == '.') {
        return write.fail(refuse(NSDIR_MSG_ENDS_IN_DOT, name), __LINE__);
    }
    // A nonzero answer from the version-extended pathname check brings only a warning; the entry
    // is still made.
    if (tbs_version_ext_pname_sil(name, 0, 0, 1) != 0) {
        imsg_print(IMSG_WARNING, _nsdir_vob_msg_table_adr(), NSDIR_MSG_EXTENDED_NAME, name);
    }
    db_dbid_t existing = 0;
    // An existing entry of the same name refuses the catalog; any lookup answer other than found
    // or not-found is a database failure.
    if (const db_status_t db_status = db_nsdir_ver_lookup_entry(write.dbh(), dir_version, name, &existing);
        db_status == DB_OK) {
        return write.fail(refuse(NSDIR_MSG_ENTRY_EXISTS, name), __LINE__);
    } else if (db_status != DB_NOT_FOUND) {
        return write.fail_db(db_status, __LINE__);
    }
    // Symbolic links skip both the evil-twin and the component checks, so adopt stays 0 for them.
    if (mtype != VOB_MTYPE_SYMLINK) {
        db_status_t db_failed = DB_OK;
        if (const tbs_status_t status = check_evil_twin(vobh, write, dir_version, object, name, &db_failed);
            status != TBS_ST_OK) {
            // A database failure from the twin query is reported through fail_db, and any other
            // refusal through fail.
            return db_failed != DB_OK ? write.fail_db(db_failed, __LINE__) : write.fail(status, __LINE__);
        }
    }
    tbs_dbid_t adopt = 0;
    if (mtype != VOB_MTYPE_SYMLINK) {
        if (const tbs_status_t status = check_component(vobh, dir_version, object, name, &adopt); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }

    // The entry is written only after every check has passed.
    if (const db_status_t db_status = db_nsdir_ver_catalog_obj(write.dbh(), dir_version, name, object);
        db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    // Adoption applies only from feature level 3; below that the element keeps no component root
    // and the step still succeeds. A failed set prints its own message before the write fails.
    if (adopt != 0) {
        int level = 0;
        tbs_status_t status = map_get_feature_level(vobh, &level);
        if (status == TBS_ST_OK && level >= kCrdeLevel) {
            status = elem_set_crde(vobh, object, adopt, 0, nullptr);
            if (status != TBS_ST_OK) refuse(NSDIR_MSG_SET_CRDE_FAILED, name);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = grow_status(vobh, dir_version, entry_name.size(), mtype, when);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }

    // The description is built only for new operations, so a replay records its event with an
    // empty comment and appends no checkout comment.
    char comment[kDisplaySize] = "";
    if (!write.replaying()) {
        imsg_snprintf(comment, sizeof comment, _nsdir_vob_msg_table_adr(), NSDIR_MSG_ADDED, utl_mtype_to_str(mtype),
                      name);
    }
    tbs_dbid_t event_dbid = 0;
    // Without an event, event_dbid stays 0 and is passed to append as such.
    if (event != nullptr) {
        if (const tbs_status_t status =
                vob_write::record_event(vobh, dir_version, VOB_EVKIND_MODIFY, kOpLnname, event, comment, &event_dbid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // The checkout comment is appended only when the caller allowed it and the directory version
    // is checked out; reading the checkout state can fail the write on its own.
    if (!write.replaying() && no_co_comment == 0) {
        int checked_out = 0;
        tbs_status_t status = ver_is_checked_out(vobh, dir_version, &checked_out);
        if (status == TBS_ST_OK && checked_out != 0) {
            status = nsdir_internal::append_ckout_comment(vobh, dir_version, comment);
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }

    // The op is always set, but the lnname fields are filled only for a new operation with logging
    // asked for; append receives log != 0 alongside the event dbid.
    vob_oplog_data_t body{};
    body.op = VOB_OPLOG_OP_LNNAME;
    if (!write.replaying() && log != 0) {
        vob_oplog_lnname_t &lnname = body.body.lnname;
        if (const tbs_status_t status = log_oid(vobh, dir_version, &lnname.nsdir_ver_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = log_oid(vobh, object, &lnname.obj_oid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // The body refers to the caller's string itself; the const is cast away only to fit the
        // field's type.
        lnname.name_p = const_cast<char *>(name);
        lnname.nsdir_ver_fstat_mtime = when;
    }
    if (const tbs_status_t status = write.append(body, event_dbid, log != 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

// Removes every entry of a directory version inside one write level, reading all the names before
// removing any.
extern "C" tbs_status_t nsdir_uncatalog_all(vob_vob_h_t vobh, tbs_dbid_t dir_version, const vob_event_info_t *event) {
    constexpr const char *routine = "nsdir_uncatalog_all";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // Every name first, then their removal: removing moves no offset the reading relies on.
    std::vector<std::string> names;
    vob_nsdir_offset_t position = 0;
    // Each batch continues from the offset of the last entry read; an empty batch or end being set
    // stops the loop. For example, 70 entries could be read as 32, 32 and 6, with position moving
    // after each.
    for (int end = 0; end == 0;) {
        char text[kNamesSize];
        tbs_dirent_t entries[kEntryBatch];
        int count = 0;
        if (const tbs_status_t status =
                nsdir_next_entries(vobh, dir_version, position, text, sizeof text, entries, kEntryBatch, &count, &end);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (count == 0) break;
        for (int i = 0; i < count; ++i) names.emplace_back(entries[i].name);
        position = entries[count - 1].offset;
    }
    for (const std::string &name : names) {
        // Lost+found taken, no checkout needed, no events, replicated allowed, not logged,
        // no mastership check.
        if (const tbs_status_t status = nsdir_uncatalog_obj(vobh, dir_version, name.c_str(), 0, 0, 1, 1, 1, event,
                                                            nullptr, 0, 0, nullptr, nullptr);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    return level.end();
}

// Moves an object's name from source to target in three steps: catalog under the new name,
// uncatalog the old name, then add the move comments.
extern "C" tbs_status_t nsdir_recat_obj(vob_vob_h_t vobh, tbs_dbid_t source, const char *source_name, tbs_dbid_t target,
                                        const char *target_name, tbs_dbid_t object, int checkout_required,
                                        const vob_event_info_t *event) {
    constexpr const char *routine = "nsdir_recat_obj";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The new name first: the object is never without one. The checkout comments follow the
    // move, below.
    if (const tbs_status_t status =
            nsdir_catalog_obj(vobh, target, target_name, object, checkout_required, 1, 0, event, nullptr, 1, 1);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // The uncatalog reports the object that source_name designated; a different object than the
    // one moved is an internal error, raised after both writes were made.
    tbs_dbid_t removed = 0;
    if (const tbs_status_t status = nsdir_uncatalog_obj(vobh, source, source_name, 0, checkout_required, 0, 1, 0,
                                                        event, nullptr, 1, 1, &removed, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (removed != object) return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    // The level is ended before the move comments, so the comments are appended outside it, and
    // their status becomes the result.
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    return nsdir_internal::append_move_comments(vobh, source, target, event);
}

namespace {

// Writes per transaction in nsdir_set_entries: 40 writes commit as 16 and 16, and finish commits
// the last 8.
constexpr int kSetGroup = 16;

struct NamedEntry {
    std::string name;
    tbs_dbid_t object = 0;
};

// Sorting uses the same strcmp byte order as the merge loops' comparisons, so the two sorted lists
// can be walked in step.
bool by_name(const NamedEntry &a, const NamedEntry &b) { return std::strcmp(a.name.c_str(), b.name.c_str()) < 0; }

// The writes of nsdir_set_entries in transactions of at most kSetGroup operations each.
class GroupedWrites {
public:
    GroupedWrites(vob_vob_h_t vobh, tbs_dbid_t dir_version, const vob_event_info_t *event)
        : vobh_(vobh), dir_version_(dir_version), event_(event), level_(vobh, kModule, "nsdir_set_entries") {}

    tbs_status_t catalog(const NamedEntry &entry) {
        return step([&] {
            return nsdir_catalog_obj(vobh_, dir_version_, entry.name.c_str(), entry.object, 1, 0, 0, event_, nullptr,
                                     1, 1);
        });
    }
    tbs_status_t uncatalog(const NamedEntry &entry) {
        return step([&] {
            return nsdir_uncatalog_obj(vobh_, dir_version_, entry.name.c_str(), 0, 1, 0, 0, 0, event_, nullptr, 1, 1,
                                       nullptr, nullptr);
        });
    }
    // Commits the last group.
    tbs_status_t finish() { return done_ == 0 ? TBS_ST_OK : level_.end(); }

private:
    template <class Write>
    tbs_status_t step(Write write) {
        // The first write of a group opens the level; the sixteenth commits it and resets the
        // counter, so the next write opens a new one.
        if (done_ == 0) {
            if (const tbs_status_t status = level_.start_write(); status != TBS_ST_OK) return status;
        }
        // A failed write fails the open level, and the callers' loops stop at the first non-OK
        // status.
        if (const tbs_status_t status = write(); status != TBS_ST_OK) return level_.fail(status, __LINE__);
        if (++done_ < kSetGroup) return TBS_ST_OK;
        done_ = 0;
        return level_.end();
    }

    vob_vob_h_t vobh_;
    tbs_dbid_t dir_version_;
    const vob_event_info_t *event_;
    vob_read::Level level_;
    int done_ = 0;
};

// The entries dir_version holds now.
tbs_status_t current_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, std::vector<NamedEntry> *entries) {
    vob_nsdir_offset_t position = 0;
    for (int end = 0; end == 0;) {
        char text[kNamesSize];
        tbs_dirent_t batch[kEntryBatch];
        int count = 0;
        if (const tbs_status_t status =
                nsdir_next_entries(vobh, dir_version, position, text, sizeof text, batch, kEntryBatch, &count, &end);
            status != TBS_ST_OK) {
            return status;
        }
        if (count == 0) break;
        // Same batch loop as nsdir_uncatalog_all, keeping each name with the object it designates.
        for (int i = 0; i < count; ++i) entries->push_back({batch[i].name, batch[i].object});
        position = batch[count - 1].offset;
    }
    return TBS_ST_OK;
}

}  // namespace

// Makes a directory version hold exactly the given entries: reads the current ones, sorts both
// lists by name, and applies only the differences in grouped transactions.
extern "C" tbs_status_t nsdir_set_entries(vob_vob_h_t vobh, stg_area_t area, tbs_dbid_t dir_version,
                                          const tbs_dirent_t *entries, int count) {
    constexpr const char *routine = "nsdir_set_entries";
    vob_read::trace_called(kModule, routine);
    // A count of 0 with null entries is accepted and removes every current entry.
    if (dir_version == 0 || count < 0 || (count > 0 && entries == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    std::vector<NamedEntry> old_entries;
    if (const tbs_status_t status = current_entries(vobh, dir_version, &old_entries); status != TBS_ST_OK) {
        return status;
    }
    std::vector<NamedEntry> new_entries;
    for (int i = 0; i < count; ++i) {
        if (entries[i].name == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
        new_entries.push_back({entries[i].name, entries[i].object});
    }
    std::sort(old_entries.begin(), old_entries.end(), by_name);
    std::sort(new_entries.begin(), new_entries.end(), by_name);
    // Another client may have changed the directory: nothing cached is trusted.
    if (const tbs_status_t status = map_all_cache_action(vobh, MAP_CACHE_FLUSH, 0); status != TBS_ST_OK) return status;
    // Every given object must still resolve to an oid after the flush; one that does not is
    // refused as a changed directory, before anything is written.
    for (const NamedEntry &entry : new_entries) {
        tbs_oid_t oid{};
        if (const tbs_status_t status = map_obj_get_oid(vobh, entry.object, &oid); status != TBS_ST_OK) {
            refuse(NSDIR_MSG_DIRECTORY_CHANGED);
            return status;
        }
    }
    vob_event_info_t event{};
    // From here on, every path reaches event_info_free below, since the loops never return early.
    if (const tbs_status_t status = event_info_get_def_or_curr(vobh, area, &event); status != TBS_ST_OK) return status;
    GroupedWrites writes(vobh, dir_version, &event);
    // New names first, so that an object that only changes its name never becomes an orphan;
    // then the names that go and those bound to another object.
    tbs_status_t status = TBS_ST_OK;
    // First pass catalogues new names only. Example: old {a:1, b:2, c:3}, new {b:2, c:4, d:5}: a
    // is skipped, b and c match, and d is catalogued once the old list runs out (order 1).
    for (std::size_t i = 0, j = 0; status == TBS_ST_OK && j < new_entries.size();) {
        const int order = i < old_entries.size() ? std::strcmp(old_entries[i].name.c_str(), new_entries[j].name.c_str())
                                                 : 1;
        if (order < 0) {
            ++i;
        } else if (order > 0) {
            status = writes.catalog(new_entries[j++]);
        } else {
            ++i;
            ++j;
        }
    }
    // Second pass over the same example: a is uncatalogued (order -1 once nothing is left to
    // compare, or a name absent from the new list), b keeps object 2 and is left alone, and c goes
    // from 3 to 4.
    for (std::size_t i = 0, j = 0; status == TBS_ST_OK && i < old_entries.size();) {
        const int order = j < new_entries.size() ? std::strcmp(old_entries[i].name.c_str(), new_entries[j].name.c_str())
                                                 : -1;
        if (order < 0) {
            status = writes.uncatalog(old_entries[i++]);
        } else if (order > 0) {
            ++j;
        } else {
            // Same name with another object: the old binding is removed before the new one is
            // catalogued, since catalog refuses a name that already exists.
            if (old_entries[i].object != new_entries[j].object) {
                status = writes.uncatalog(old_entries[i]);
                if (status == TBS_ST_OK) status = writes.catalog(new_entries[j]);
            }
            ++i;
            ++j;
        }
    }
    // finish commits the last partial group only when every write succeeded.
    if (status == TBS_ST_OK) status = writes.finish();
    (void)event_info_free(vobh, &event);
    return status;
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({42}, {.write = [](const vob_replay::Call &call) {
                   // The row for {42} passes no directory, name or object; nsdir_catalog_obj
                   // rebuilds them from call.entry, with logging on and no mastership check.
                   return nsdir_catalog_obj(call.vobh, 0, nullptr, 0, 0, 0, 1, nullptr, call.entry, 1, 0);
               }});
