// Writes shared by every object kind: creation under a given oid, deletion, history events,
// and the one-field writes, each keeping the handle's caches in step.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../ob/ob_cursor_internal.h"
#include "obj_w_internal.h"
#include "../read_frame.h"
#include "../write_frame.h"
#include "dbwirelib/db_acl_procs.h"
#include "dbwirelib/db_directory_procs.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_object_procs.h"
#include "dbwirelib/db_policy_procs.h"
#include "tbssvclib/tbs_ids.h"
#include "kssvclib/pfm.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_names.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/do.h"
#include "vobstorlib/elem_info.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/tsop.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/vobsvr.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_xfer.h"
#include "../replay_row.h"

namespace {

// Tag and source handed to every level, trace and logged message in this file.
constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};

constexpr int kFeatureLevelEvents = 7;      // events in their current form
constexpr int kFeatureLevelSecurity = 8;    // objects governed by a given role map
constexpr vob_op_t kFirstCallerOp = 88;     // operations the caller's event info keeps
// One day in seconds; add_import_event adds it to the creation event's time.
constexpr long kImportAge = 86400;          // seconds after which a creation counts as an import

// Operation codes recorded in creation events.
enum : vob_op_t {
    kOpMktype = 5,
    kOpMkelem = 11,
    kOpMkbranch = 12,
    kOpCheckin = 13,
    kOpMkhlink = 21,
    kOpMkpool = 28,
    kOpMkslink = 33,
    kOpMkdo = 34,
    kOpMkvob = 43,
    kOpMkreplica = 45,
    kOpMkactivity = 58,
    kOpMkstate = 59,
    kOpMkrole = 60,
    kOpMkuser = 61,
    kOpMkcheckpoint = 62,
    kOpMkdomain = 64,
    kOpMkview = 79,
    kOpMkstream = 96,
    kOpMkbl = 99,
    kOpMkproject = 102,
    kOpMkcomp = 105,
    kOpMkfolder = 107,
    kOpMktimeline = 118,
    kOpMkpolicy = 123,
    kOpMkrolemap = 125,
};

// The operation of a kind's creation event; versions, activities and checkpoints take the
// caller's operation when it names one. 0 for kinds that have none.
vob_op_t creation_op(vob_mtype_t mtype, const vob_event_info_t &event) {
    switch (mtype) {
        case 1: return kOpMkvob;
        case 2: case 4: case 5: return kOpMkelem;
        // Kinds 3, 6 and 8 are the version kinds of is_version_kind: they take the caller's
        // operation when it is nonzero and fall back to checkin.
        case 3: case 6: case 8: return event.op != 0 ? event.op : kOpCheckin;
        case 7: return kOpMkslink;
        case 9: return kOpMkdo;
        case 10: return kOpMkhlink;
        case 11: return kOpMkbranch;
        case 12: return kOpMkpool;
        case 13: case 14: case 15: case 16: case 17: case 18: case 20: case 27: case 29: return kOpMktype;
        case 24: return kOpMkreplica;
        case 25: return kOpMkview;
        // Example: kind 28 with event.op 0 gives kOpMkactivity (58) and kind 33 gives
        // kOpMkcheckpoint (62); a nonzero event.op wins for either.
        case 28: case 33: {
            if (event.op != 0) return event.op;
            return mtype == 28 ? kOpMkactivity : kOpMkcheckpoint;
        }
        case 38: case 42: return kOpMkactivity;
        case 30: return kOpMkstate;
        case 31: return kOpMkrole;
        case 32: return kOpMkuser;
        case 34: return kOpMkdomain;
        case 35: return kOpMkcomp;
        case 36: return kOpMkfolder;
        case 37: return kOpMkproject;
        case 39: return kOpMkstream;
        case 40: return kOpMktimeline;
        case 41: return kOpMkbl;
        case 43: return kOpMkpolicy;
        case 44: return kOpMkrolemap;
        // Kinds without a case, such as 19 or 21, get operation 0.
        default: return 0;
    }
}

// The kinds check_mtype accepts for a type dbid given to obj_create_in_elem: the kinds creation_op
// records as kOpMktype, plus 43 and 44.
constexpr std::initializer_list<vob_mtype_t> kTypeKinds = {13, 14, 15, 16, 17, 18, 20, 27, 29, 43, 44};

// The kinds obj_delete lets through without reading the predefined flag.
bool is_derived_kind(vob_mtype_t mtype) { return mtype == 6 || mtype == 9 || mtype == 22 || mtype == 26; }
// The kinds, 27 through 42, that obj_create_in_elem creates only in a process VOB.
bool is_process_kind(vob_mtype_t mtype) { return mtype >= 27 && mtype <= 42; }
bool is_version_kind(vob_mtype_t mtype) { return mtype == 3 || mtype == 6 || mtype == 8; }

// The related object of a kind's creation event: a version's is the caller's (the view of a
// checkout, the branch type of a new branch's version 0).
tbs_dbid_t creation_related(vob_mtype_t mtype, const vob_event_info_t &event) {
    // Every other kind records 0 as its related object.
    return is_version_kind(mtype) ? event.further_dbid : 0;
}

// Kinds whose hyperlinks go with them (hyperlinks themselves do not have any).
bool has_hlinks(vob_mtype_t mtype) {
    // Example: kinds 4, 10, 19, 21 to 23, 26 and any above 44 give false, so obj_delete leaves
    // their hyperlinks alone.
    return (mtype >= 1 && mtype <= 9 && mtype != 4) || (mtype >= 11 && mtype <= 18) || mtype == 20 ||
           mtype == 24 || mtype == 25 || (mtype >= 27 && mtype <= 44);
}

// Logs OBJ_MSG_OID_EXISTS with the oid as text and the caller's line, and returns TBS_ST_FAILED
// for the caller to fail its level with.
tbs_status_t oid_taken(const tbs_oid_t &oid, int line) {
    char text[TBS_ID_STR_SIZE];
    tbs_log_int_error(kModule.tag, _obj_vob_msg_table_adr(), OBJ_MSG_OID_EXISTS, kModule.source, line, 0,
                      tbs_oid_to_str(&oid, text));
    return TBS_ST_FAILED;
}

// The stored form: the words the server keeps for itself go as 0.
tbs_fstat_db_t stored_form(const tbs_fstat_db_t &fstat) {
    tbs_fstat_db_t copy = fstat;
    copy.first_time_word = 0;
    copy.spare3 = 0;
    copy.spare4 = 0;
    return copy;
}

// Strict: seconds decide unless they are equal, then microseconds; equal times give false, so now
// {100, 7} is not later than then {100, 7}.
bool later_than(const timeval &now, const timeval &then) {
    return now.tv_sec != then.tv_sec ? now.tv_sec > then.tv_sec : now.tv_usec > then.tv_usec;
}

// Records an event of the current user (kind import, no operation) when the creation event
// is more than a day older than the server's clock.
tbs_status_t add_import_event(vob_vob_h_t vobh, tbs_dbid_t dbid, const vob_event_info_t &event) {
    timeval now{};
    if (const tbs_status_t status = ob_get_time(vobh, &now); status != TBS_ST_OK) return status;
    timeval limit = event.time;
    // Example: an event at 1000 s gives a limit of 87400 s; a server clock of 87400 s adds
    // nothing, one of 87401 s adds the import event.
    limit.tv_sec += kImportAge;
    if (!later_than(now, limit)) return TBS_ST_OK;
    vob_event_info_t current{};
    // The current user's event information is allocated on the heap and freed below whether or not
    // the event was added.
    tbs_status_t status = event_info_get_curr(vobh, STG_AREA_HEAP, &current);
    if (status == TBS_ST_OK) status = obj_add_event(vobh, dbid, VOB_EVKIND_IMPORT, 0, 0, &current, nullptr);
    const tbs_status_t freed = event_info_free(vobh, &current);
    // A failure to add the event is returned in preference to a failure to free.
    return status != TBS_ST_OK ? status : freed;
}

// *found when the iteration next(&cursor, items, &count) yields an item; the cursor is
// closed again.
template <class Next>
tbs_status_t any_item(vob_vob_h_t vobh, Next next, bool *found) {
    // Batches of one and a visitor that stops at the first item, so found becomes true as soon as
    // anything is listed.
    return ob_cursor_search<tbs_dbid_t, 1>(
        vobh, next,
        [](tbs_dbid_t, bool *stop) {
            *stop = true;
            return TBS_ST_OK;
        },
        found);
}

// The contents of an element, branch or version that must be deleted before it.
tbs_status_t check_no_contents(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, bool *empty) {
    bool found = false;
    tbs_status_t status = TBS_ST_OK;
    // An element is non-empty when it has a main branch, a branch when it lists a version, and a
    // version when it lists a sub-branch; every other kind counts as empty.
    if (mtype == VOB_MTYPE_FILE_ELEM || mtype == VOB_MTYPE_DIR_ELEM) {
        tbs_dbid_t main_branch = 0;
        status = elem_get_main_branch(vobh, dbid, &main_branch);
        found = main_branch != 0;
    } else if (mtype == VOB_MTYPE_BRANCH) {
        status = any_item(vobh, [&](ob_cursor_t **cursor, tbs_dbid_t *item, int *count) {
            return branch_next_vers(vobh, dbid, cursor, 1, item, count);
        }, &found);
    } else if (is_version_kind(mtype)) {
        status = any_item(vobh, [&](ob_cursor_t **cursor, tbs_dbid_t *item, int *count) {
            return ver_next_sub_branches(vobh, dbid, cursor, 1, item, count);
        }, &found);
    }
    *empty = !found;
    return status;
}

// The VOB's oid as text for messages, "\"UNKNOWN\"" when it cannot be read.
std::string vob_oid_text(vob_vob_h_t vobh) {
    tbs_oid_t vob_oid{};
    char text[TBS_ID_STR_SIZE] = "";
    if (map_get_vob_oid(vobh, &vob_oid) != TBS_ST_OK) return "\"UNKNOWN\"";
    return tbs_oid_to_str(&vob_oid, text);
}

// Prints message index with the VOB's oid text, the handle and the object; errors by default,
// IMSG_WARNING where cleanup finds nothing broken.
void print_hlink_problem(vob_vob_h_t vobh, int index, tbs_dbid_t handle, tbs_dbid_t object, int kind = IMSG_ERROR) {
    imsg_print(kind, _obj_vob_msg_table_adr(), index, vob_oid_text(vobh).c_str(), static_cast<long>(handle),
               static_cast<long>(object));
}

// Removes every hyperlink at the object, from-end first: each through its own VOB's
// deletion; one whose hyperlink object cannot be reached is cleaned up for a version and
// skipped for any other kind.
tbs_status_t delete_hlinks(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, const vob_event_info_t *event) {
    for (const int direction : {0, 1}) {
        // The handles first: each deletion changes what the cursor would walk.
        std::vector<tbs_dbid_t> handles;
        if (const tbs_status_t status = ob_cursor_walk<tbs_dbid_t, 1>(
                vobh,
                [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
                    // Batches of one hyperlink handle at the object for direction 0 or 1.
                    return obj_next_hlinks(vobh, dbid, 0, direction, cursor, 1, items, count);
                },
                [&](tbs_dbid_t handle) {
                    handles.push_back(handle);
                    return TBS_ST_OK;
                });
            status != TBS_ST_OK) {
            return status;
        }
        for (const tbs_dbid_t handle : handles) {
            vob_vob_h_t home = nullptr;
            tbs_dbid_t hlink = 0;
            // The handle resolves to the hyperlink's own VOB handle and dbid, and the deletion
            // runs there with the caller's event.
            const tbs_status_t found = hlink_hlinkh_get_hlink(vobh, handle, &home, &hlink);
            if (found == TBS_ST_OK) {
                if (const tbs_status_t status = hlink_delete(home, hlink, 0, 1, 0, 1, 0, event, nullptr, 1);
                    status != TBS_ST_OK) {
                    // The first failed deletion is reported and stops the walk; the handles after
                    // it are left.
                    print_hlink_problem(vobh, OBJ_MSG_HLINK_DELETE_PROBLEM, handle, dbid);
                    return status;
                }
            } else if (is_version_kind(mtype)) {
                if (const tbs_status_t status =
                        obj_cleanup_broken_ver_hlink(vobh, handle, event, dbid, nullptr, found);
                    status != TBS_ST_OK) {
                    return status;
                }
            }
        }
    }
    return TBS_ST_OK;
}

}  // namespace

// Clears a version's hyperlink whose handle did not resolve, judged by the handle's hyperlink
// info: unreadable info is reported; nothing unavailable gives a warning and the caller's status;
// both VOB handles present deletes the hyperlink by handle in this VOB; otherwise it is reported
// as cross-VOB and fails. Any failure also calls map_db_abort_trans on the handle.
extern "C" tbs_status_t obj_cleanup_broken_ver_hlink(vob_vob_h_t vobh, tbs_dbid_t handle,
                                                     const vob_event_info_t *event, tbs_dbid_t object,
                                                     const char *vob_oid_text_arg, tbs_status_t status) {
    (void)vob_oid_text_arg;  // the text is read again where a message needs it
    hlink_info_t info{};
    // The info is read onto the heap and freed at the end on every branch, including when reading
    // it failed.
    tbs_status_t result = hlink_hlinkh_get_info(vobh, handle, STG_AREA_HEAP, 1, &info);
    if (result != TBS_ST_OK) {
        print_hlink_problem(vobh, OBJ_MSG_HLINK_DELETE_PROBLEM, handle, object);
    } else if (!info.hlink_unavailable && !info.from_unavailable && !info.to_unavailable) {
        // Nothing is broken: the caller's lookup failed for another reason.
        print_hlink_problem(vobh, OBJ_MSG_HLINK_DELETE_PROBLEM, handle, object, IMSG_WARNING);
        // The caller's failing lookup status becomes the result, so the deletion still fails.
        result = status;
    } else if (info.from_vobh != nullptr && info.to_vobh != nullptr) {
        // Hyperlink dbid 0 with the handle: the deletion goes by handle in this VOB.
        result = hlink_delete(vobh, 0, handle, 1, 0, 1, 0, event, nullptr, 1);
        if (result != TBS_ST_OK) print_hlink_problem(vobh, OBJ_MSG_HLINK_DELETE_PROBLEM, handle, object);
    } else {
        print_hlink_problem(vobh, OBJ_MSG_CROSS_VOB_HLINK, handle, object);
        result = TBS_ST_FAILED;
    }
    hlink_free_hlink_info(&info);
    if (result != TBS_ST_OK) map_db_abort_trans(vobh, nullptr);
    return result;
}

// Records one event on object under element in a write level of its own, from a copy of the
// caller's event: kind and related object are replaced, and the operation as well unless the
// caller's is kFirstCallerOp or above. Example: a caller op of 90 stays, a caller op of 13 gives
// way to op.
extern "C" tbs_status_t obj_add_event_elem(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t element,
                                           vob_evkind_t kind, vob_op_t op, tbs_dbid_t related,
                                           const vob_event_info_t *event, tbs_dbid_t *event_dbid) {
    constexpr const char *routine = "obj_add_event_elem";
    vob_read::trace_called(kModule, routine);
    // Zeroed first, so every failure leaves 0 behind.
    if (event_dbid != nullptr) *event_dbid = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The level is started before the null check, so this failure goes through it.
    if (event == nullptr) return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    vob_event_info_t copy = *event;
    copy.kind = kind;
    copy.further_dbid = related;
    if (copy.op < kFirstCallerOp) copy.op = op;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    db_dbid_t made = 0;
    db_status_t db_status;
    // VOBs below kFeatureLevelEvents get the legacy row, which keeps the event time in whole
    // seconds only.
    if (feature_level >= kFeatureLevelEvents) {
        db_status = db_event_create(level.dbh(), object, element, &copy, &made);
    } else {
        const vob_event_legacy_info_t legacy{copy.area,          copy.kind,      copy.time.tv_sec,
                                             copy.login_name,    copy.group_name, copy.full_name,
                                             copy.host_name,     copy.comment,   copy.further_dbid,
                                             copy.op};
        db_status = db_event_legacy_create(level.dbh(), object, element, &legacy, &made);
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return status;
    // Written only after the level ended without error.
    if (event_dbid != nullptr) *event_dbid = made;
    return TBS_ST_OK;
}

// Looks up the object's element with obj_get_elem and records the event under it, both inside one
// write level; a null event is caught by obj_add_event_elem.
extern "C" tbs_status_t obj_add_event(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, vob_op_t op,
                                      tbs_dbid_t related, const vob_event_info_t *event, tbs_dbid_t *event_dbid) {
    constexpr const char *routine = "obj_add_event";
    vob_read::trace_called(kModule, routine);
    if (event_dbid != nullptr) *event_dbid = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    tbs_dbid_t element = 0;
    tbs_status_t status = obj_get_elem(vobh, object, &element);
    if (status == TBS_ST_OK) status = obj_add_event_elem(vobh, object, element, kind, op, related, event, event_dbid);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// Records the event with its comment replaced by the event's comment combined with comment under
// mode, allocated in the event's area.
extern "C" tbs_status_t obj_add_event_com(vob_vob_h_t vobh, tbs_dbid_t object, vob_evkind_t kind, vob_op_t op,
                                          tbs_dbid_t related, const vob_event_info_t *event, const char *comment,
                                          int mode, tbs_dbid_t *event_dbid) {
    constexpr const char *routine = "obj_add_event_com";
    vob_read::trace_called(kModule, routine);
    if (event_dbid != nullptr) *event_dbid = 0;
    // The combined comment needs an area to be allocated in, so a null area is refused like a null
    // event.
    if (event == nullptr || event->area == STG_AREA_NULL) return vob_read::invalid_arg(kModule, routine, __LINE__);
    char *combined = nullptr;
    if (const tbs_status_t status = event_combine_comments(event->comment, comment, mode, event->area, &combined);
        status != TBS_ST_OK) {
        return status;
    }
    vob_event_info_t copy = *event;
    copy.comment = combined;
    const tbs_status_t status = obj_add_event(vobh, object, kind, op, related, &copy, event_dbid);
    // Only a heap comment is freed here; for other areas combined is not released by this
    // function.
    if (event->area == STG_AREA_HEAP) stg_free(combined);
    return status;
}

// Creates an object of kind mtype under a given oid in one write level: checks, creates the row
// with or without a role map, primes the handle's caches and records the creation event, under
// element when that is nonzero. Traces and fails under the name obj_create_with_oid_rolemap.
tbs_status_t obj_create_in_elem(vob_vob_h_t vobh, const tbs_oid_t *oid, const char *name, vob_mtype_t mtype,
                                tbs_dbid_t type, tbs_dbid_t master, tbs_dbid_t rolemap, tbs_dbid_t element,
                                const vob_event_info_t *event, const tbs_fstat_db_t *fstat, tbs_dbid_t *dbid,
                                tbs_dbid_t *event_dbid) {
    constexpr const char *routine = "obj_create_with_oid_rolemap";
    vob_read::trace_called(kModule, routine);
    if (dbid != nullptr) *dbid = 0;
    if (event_dbid != nullptr) *event_dbid = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    // The type's kind is checked against kTypeKinds only while the tag traces at level 1.
    if (type != 0 && imsg_should_trace(kModule.tag, 1)) {
        if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, type, kTypeKinds);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    const bool derived = mtype == VOB_MTYPE_DERIVED_OBJECT;
    // Derived objects must come without an event and every other kind with one: a derived object
    // with an event, or any other kind without one, is an invalid argument.
    if (oid == nullptr || dbid == nullptr || derived != (event == nullptr)) {
        return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    }
    tbs_dbid_t holder = 0;
    const tbs_status_t lookup = map_obj_oid_to_dbid(vobh, oid, &holder);
    // A taken oid fails quietly with TBS_ST_EXISTS for a derived object and with a logged message
    // for any other kind.
    if (lookup == TBS_ST_OK) {
        return level.fail(derived ? TBS_ST_EXISTS : oid_taken(*oid, __LINE__), __LINE__);
    }
    // Only TBS_ST_NOT_FOUND lets the creation go on; other lookup failures are passed back.
    if (lookup != TBS_ST_NOT_FOUND) return level.fail(lookup, __LINE__);
    if (is_process_kind(mtype)) {
        int pvob = 0;
        if (const tbs_status_t status = map_is_pvob(vobh, &pvob); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (!pvob) {
            imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_NOT_PROCESS_VOB, utl_mtype_to_str(mtype),
                       map_get_any_vob_name(vobh));
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_fstat_db_t stored{};
    if (fstat != nullptr) stored = stored_form(*fstat);
    // The server gets the stored form, or null when the caller gave no file status.
    const tbs_fstat_db_t *sent = fstat != nullptr ? &stored : nullptr;
    db_dbid_t made = 0;
    // Example: at feature level 8 with rolemap 5 the object is created under that role map; at
    // level 7, or with rolemap 0, the plain creation runs and no role map is recorded.
    const db_status_t db_status =
        feature_level >= kFeatureLevelSecurity && rolemap != 0
            ? db_obj_create_with_security(level.dbh(), oid, mtype, name, type, master, sent, rolemap, &made)
            : db_obj_create(level.dbh(), oid, mtype, name, type, master, sent, &made);
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    // The handle's oid, kind and, when a file status was sent, file-status caches take the new
    // object's values at once.
    map_oid_cache_enter(vobh, made, oid);
    map_mtype_cache_enter(vobh, made, mtype);
    if (sent != nullptr) map_fstat_cache_enter(vobh, made, sent);
    if (event != nullptr) {
        // A nonzero element places the creation event under it directly; otherwise obj_add_event
        // looks the element up.
        tbs_status_t status =
            element != 0
                ? obj_add_event_elem(vobh, made, element, VOB_EVKIND_CREATE, creation_op(mtype, *event),
                                     creation_related(mtype, *event), event, event_dbid)
                : obj_add_event(vobh, made, VOB_EVKIND_CREATE, creation_op(mtype, *event),
                                creation_related(mtype, *event), event, event_dbid);
        // Versions, branches and creations while the handle is replaying never get an import
        // event.
        if (status == TBS_ST_OK && !is_version_kind(mtype) && mtype != VOB_MTYPE_BRANCH && !map_is_replaying(vobh)) {
            status = add_import_event(vobh, made, *event);
        }
        if (status != TBS_ST_OK) {
            // Reset so that no event dbid is reported for a failed creation.
            if (event_dbid != nullptr) *event_dbid = 0;
            return level.fail(status, __LINE__);
        }
    }
    return level.end_with(dbid, made);
}

extern "C" tbs_status_t obj_create_with_oid_rolemap(vob_vob_h_t vobh, const tbs_oid_t *oid, const char *name,
                                                    vob_mtype_t mtype, tbs_dbid_t type, tbs_dbid_t master,
                                                    tbs_dbid_t rolemap, const vob_event_info_t *event,
                                                    const tbs_fstat_db_t *fstat, tbs_dbid_t *dbid,
                                                    tbs_dbid_t *event_dbid) {
    // obj_create_in_elem with element 0, so the element is looked up for the event.
    return obj_create_in_elem(vobh, oid, name, mtype, type, master, rolemap, 0, event, fstat, dbid, event_dbid);
}

extern "C" tbs_status_t obj_create_with_oid(vob_vob_h_t vobh, const tbs_oid_t *oid, const char *name,
                                            vob_mtype_t mtype, tbs_dbid_t type, tbs_dbid_t master,
                                            const vob_event_info_t *event, const tbs_fstat_db_t *fstat,
                                            tbs_dbid_t *dbid, tbs_dbid_t *event_dbid) {
    // obj_create_with_oid_rolemap with rolemap 0, so no role map is recorded.
    return obj_create_with_oid_rolemap(vobh, oid, name, mtype, type, master, 0, event, fstat, dbid, event_dbid);
}

// Deletes an object in one write level after refusing predefined objects and objects that still
// have contents; first removes its hyperlinks where its kind has them and a directory version's
// catalogued names, then the row.
extern "C" tbs_status_t obj_delete(vob_vob_h_t vobh, tbs_dbid_t dbid, const vob_event_info_t *event) {
    constexpr const char *routine = "obj_delete";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    // Derived kinds skip the predefined-flag check.
    if (!is_derived_kind(mtype)) {
        vob_object_flags_t flags = 0;
        if (const tbs_status_t status = map_obj_get_flags(vobh, dbid, &flags); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if ((flags & OBJ_FLAG_PREDEFINED) != 0) {
            imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_PREDEFINED_DELETE);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
    }
    bool empty = true;
    if (const tbs_status_t status = check_no_contents(vobh, dbid, mtype, &empty); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (!empty) {
        // Contents left under an element, branch or version are an internal error: callers delete
        // them first.
        return level.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    if (has_hlinks(mtype)) {
        if (const tbs_status_t status = delete_hlinks(vobh, dbid, mtype, event); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // A directory version's names are uncatalogued with the caller's event before its row goes.
    if (mtype == VOB_MTYPE_DIR_VERSION) {
        if (const tbs_status_t status = nsdir_uncatalog_all(vobh, dbid, event); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (const db_status_t db_status = db_obj_delete(level.dbh(), dbid); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t obj_set_oid(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_oid_t *oid) {
    constexpr const char *routine = "obj_set_oid";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (oid == nullptr) {
        vob_read::invalid_arg(kModule, routine, __LINE__);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    tbs_dbid_t holder = 0;
    // The new oid must not be held by any object.
    const tbs_status_t lookup = map_obj_oid_to_dbid(vobh, oid, &holder);
    if (lookup == TBS_ST_OK) return level.fail(oid_taken(*oid, __LINE__), __LINE__);
    if (lookup != TBS_ST_NOT_FOUND) return level.fail(lookup, __LINE__);
    // The arrows here that name the object follow it, its to-ends then its from-ends; they are
    // collected before the object takes the new oid, under which they are not found.
    std::vector<tbs_dbid_t> handles[2];
    for (const int direction : {OBJ_HLINK_TO_OBJ, OBJ_HLINK_FROM_OBJ}) {
        if (const tbs_status_t status = ob_cursor_walk<tbs_dbid_t, 10>(
                vobh,
                [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
                    // Handles in batches of ten; the two direction values index the two-element
                    // handles array directly.
                    return obj_next_hlinks(vobh, dbid, 0, direction, cursor, 10, items, count);
                },
                [&](tbs_dbid_t handle) {
                    handles[direction].push_back(handle);
                    return TBS_ST_OK;
                });
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    if (const db_status_t db_status = db_obj_set_oid(level.dbh(), dbid, oid); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The whole oid cache is flushed, since it can still hold the old oid for this dbid.
    map_oid_cache_action(vobh, MAP_CACHE_FLUSH);
    for (const int direction : {OBJ_HLINK_TO_OBJ, OBJ_HLINK_FROM_OBJ}) {
        for (const tbs_dbid_t handle : handles[direction]) {
            // Each collected hyperlink handle records the new oid for the end it was found at.
            if (const tbs_status_t status = hlink_hlinkh_update_oid(vobh, handle, direction, oid);
                status != TBS_ST_OK) {
                return level.fail(status, __LINE__);
            }
        }
    }
    return level.end();
}

// Changes an object's kind and flushes the whole kind cache rather than updating one entry.
extern "C" tbs_status_t obj_set_mtype(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype) {
    constexpr const char *routine = "obj_set_mtype";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (const db_status_t db_status = db_obj_set_mtype(level.dbh(), dbid, mtype); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    map_mtype_cache_action(vobh, MAP_CACHE_FLUSH);
    return level.end();
}

extern "C" tbs_status_t obj_set_fstat_db(vob_vob_h_t vobh, tbs_dbid_t dbid, const tbs_fstat_db_t *fstat) {
    constexpr const char *routine = "obj_set_fstat_db";
    vob_read::trace_called(kModule, routine);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (fstat == nullptr) return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    // The stored form, with the server's words zeroed, is both written and entered in the cache,
    // so the two agree.
    const tbs_fstat_db_t stored = stored_form(*fstat);
    if (const db_status_t db_status = db_obj_set_fstat_db(level.dbh(), dbid, &stored); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    map_fstat_cache_enter(vobh, dbid, &stored);
    return level.end();
}

namespace {

// Operation and event kind that obj_set_rolemap records.
constexpr vob_op_t kOpSetrolemap = 127;
constexpr vob_evkind_t kEvkindModifyMd = 7;
// Element information without branch oids, branch links or version numbers, as read for
// reprotecting containers.
constexpr int kElemInfoOptions = ELEM_INFO_NO_BRANCH_OIDS | ELEM_INFO_NO_BRANCH_LINKS | ELEM_INFO_NO_VER_NUMS;

// The cleartext containers of the element's versions that exist, relative to the element's
// cleartext pool (0 when it has none): the version's container and its text-mode forms. Through
// the file server a candidate exists when the server answers 0 or 1063 for it (1052: it does
// not; any other answer ends the search); on direct access when the file is there.
tbs_status_t existing_cltxt_containers(vob_vob_h_t vobh, const elem_info_t &info, tbs_dbid_t *pool,
                                       std::vector<std::string> *found) {
    // The reprotect routine's name labels the read level below.
    constexpr const char *routine = "obj_reprotect_containers";
    int use_hvfs = 0;
    if (const tbs_status_t status = map_use_hvfs(vobh, &use_hvfs); status != TBS_ST_OK) return status;
    char pool_path[POOL_PNAME_SIZE];
    {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        tbs_status_t status = elem_get_pool(vobh, info.element, ELEM_POOL_CLEARTEXT, pool);
        if (status == TBS_ST_OK && *pool != 0) {
            // The pathname is relative for the file server and a client pathname for direct
            // access.
            status = pool_get_pname(vobh, *pool, use_hvfs ? POOL_PNAME_RELATIVE : POOL_PNAME_CLIENT,
                                    sizeof pool_path, pool_path);
        }
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (const tbs_status_t ended = level.end(); ended != TBS_ST_OK) return ended;
    }
    // Without a cleartext pool found stays empty and the result is TBS_ST_OK.
    if (*pool == 0) return TBS_ST_OK;
    const std::size_t prefix = std::strlen(pool_path);
    for (int i = 0; i < info.ver_count; ++i) {
        // A null oid in the information is read from the map; a version whose oid cannot be read
        // is skipped.
        tbs_oid_t oid = info.vers[i]->obj.oid;
        if (tbs_oid_eq(&oid, &TBS_OID_NULL) &&
            map_obj_get_oid(vobh, info.vers[i]->obj.dbid, &oid) != TBS_ST_OK) {
            continue;
        }
        char server_path[POOL_PNAME_SIZE] = "";
        if (use_hvfs) {
            const tbs_status_t status = ver_get_data_pname(vobh, info.vers[i]->obj.dbid, &oid, info.element, 1,
                                                           sizeof server_path, server_path);
            // A version without a data pathname is skipped.
            if (status == TBS_ST_NOT_FOUND) continue;
            if (status != TBS_ST_OK) return status;
            // The server's names lie below the pool's directory: the part after it is deferred.
            if (std::strncmp(server_path, pool_path, prefix) != 0 || server_path[prefix] != '\\') {
                return vob_read::internal_error(kModule, __LINE__);
            }
        }
        // Mode 0 is the container itself; modes 1 to 3 add a dot and the text mode's name.
        for (int mode = 0; mode <= 3; ++mode) {
            const char *extension = mode == 0 ? nullptr : tbs_text_mode_to_str(static_cast<tbs_text_mode_t>(mode));
            if (use_hvfs) {
                std::string candidate = server_path;
                if (extension != nullptr) candidate.append(".").append(extension);
                tbs_fstat_db_t fstat{};
                const tbs_status_t status = vob_xfer_get_fstat(vobh, candidate.c_str(), 1, &fstat);
                // TBS_ST_NO_PERMISSION still counts as existing; any other failure ends the
                // search.
                if (status == TBS_ST_NO_SUCH_FILE) continue;
                if (status != TBS_ST_OK && status != TBS_ST_NO_PERMISSION) return status;
                // The part after the pool path and its separator is kept.
                found->emplace_back(candidate.substr(prefix + 1));
                continue;
            }
            char relative[POOL_PNAME_SIZE];
            if (const tbs_status_t status =
                    pool_gen_cltxt_container_pname(vobh, *pool, &oid, extension, sizeof relative, relative);
                status != TBS_ST_OK) {
                return status;
            }
            char local[POOL_PNAME_SIZE];
            // A pathname that cannot be joined is skipped like an absent file.
            if (utl_concat_pname(pool_path, relative, sizeof local, local) == TBS_ST_OK &&
                unix_nt_access(local, F_OK) == 0) {
                found->emplace_back(relative);
            }
        }
    }
    return TBS_ST_OK;
}

// Holds suspension off and releases the handle's VOB-server connection on every way out.
class ServerSection {
public:
    // Suspension is inhibited for the section's lifetime; copying is deleted, so the server handle
    // is freed and suspension enabled once.
    explicit ServerSection(vob_vob_h_t vobh) : vobh_(vobh) { pfm_inhibit_suspend(); }
    ServerSection(const ServerSection &) = delete;
    ServerSection &operator=(const ServerSection &) = delete;
    ~ServerSection() {
        (void)map_vobsvr_free_handle(vobh_);
        pfm_enable_suspend();
    }

private:
    vob_vob_h_t vobh_;
};

}  // namespace

// Queues protection fixes for every source container in info, then, unless no_cleartext is set or
// the element type uses whole-copy management, for every existing cleartext container. With
// deferred null the fixes run before returning; otherwise they stay on *deferred for
// obj_containers_finalize or obj_containers_abort. Refused inside a transaction.
extern "C" tbs_status_t obj_reprotect_containers(vob_vob_h_t vobh, tbs_dbid_t element,
                                                 const vob_eacl_obj_mappable_t *acl, const elem_info_t *info,
                                                 int no_cleartext, pool_prot_array_t **deferred) {
    constexpr const char *routine = "obj_reprotect_containers";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (info == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    pool_prot_array_t *local = nullptr;
    // The caller's deferred list, or a local one when none is given.
    pool_prot_array_t **list = deferred != nullptr ? deferred : &local;
    tbs_status_t kept = TBS_ST_OK;
    for (int i = 0; i < info->cont_count; ++i) {
        // Each queuing status goes to keep_failure with kept, and the loop goes on to the next
        // container either way.
        vob_read::keep_failure(pool_fix_container_protection_defer(vobh, info->source_pool, element, acl,
                                                         info->conts[i]->pname, list),
                     &kept);
    }
    int whole_copy = 0;
    tbs_status_t status = no_cleartext ? TBS_ST_OK : tsop_uses_wc_mgr(vobh, info->eltype, &whole_copy);
    if (status == TBS_ST_OK && !no_cleartext && !whole_copy) {
        tbs_dbid_t pool = 0;
        std::vector<std::string> cleartext;
        status = existing_cltxt_containers(vobh, *info, &pool, &cleartext);
        for (const std::string &container : cleartext) {
            // A failed search stops the loop at once, so its partial list is not queued.
            if (status != TBS_ST_OK) break;
            vob_read::keep_failure(pool_fix_container_protection_defer(vobh, pool, element, acl, container.c_str(), list),
                         &kept);
        }
    }
    // A search or manager-lookup failure abandons everything queued, the caller's deferred list
    // included.
    if (status != TBS_ST_OK) {
        pool_fix_container_protection_abort(list);
        return status;
    }
    // When a container could not be queued, the rest is executed anyway, even on the caller's
    // deferred list. Example: kept X with execution OK returns X; execution failing with another
    // status Y returns TBS_ST_FAILED.
    if (kept != TBS_ST_OK) {
        const tbs_status_t applied = pool_fix_container_protection_execute(list);
        if (applied != TBS_ST_OK && applied != kept) kept = TBS_ST_FAILED;
        return kept;
    }
    // With deferred given, nothing runs here.
    return deferred == nullptr ? pool_fix_container_protection_execute(list) : TBS_ST_OK;
}

extern "C" tbs_status_t obj_containers_finalize(pool_prot_array_t **deferred) {
    return pool_fix_container_protection_execute(deferred);
}

extern "C" tbs_status_t obj_containers_abort(pool_prot_array_t **deferred) {
    pool_fix_container_protection_abort(deferred);
    return TBS_ST_OK;
}

// Associates object with rolemap as a logged write, locally or from a received entry; a replay
// takes both from the entry's oids and its event, and may skip the change itself while still
// logging the entry. Only governed kinds pass, after an access check; for a file element the
// containers are reprotected after the write ends, with a server connection held.
extern "C" tbs_status_t obj_set_rolemap(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "obj_set_rolemap";
    vob_read::trace_called(kModule, routine);
    // A local call needs an object; a replay takes it from entry.
    if (vobh == nullptr || (entry == nullptr && object == 0)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Feature level kFeatureLevelSecurity is required for local calls and replays alike.
    if (feature_level < kFeatureLevelSecurity) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_FEATURE_LEVEL_LOW, "modify rolemap association",
                   kFeatureLevelSecurity);
        return write.fail(TBS_ST_FEATURE_LEVEL_LOW, __LINE__);
    }
    tbs_dbid_t local = 0;
    int preserve = 1;  // a VOB without a local replica preserves
    tbs_status_t status = write.local_replica(&local);
    // The preserve setting is read only when a local replica exists.
    if (status == TBS_ST_OK && local != 0) status = map_replica_get_fk_preserve(vobh, local, &preserve);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    bool apply = true;
    if (write.replaying()) {
        status = write.admit();
        // A received entry for another operation is an internal error.
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_SETROLEMAP) {
            status = vob_read::internal_error(kModule, __LINE__);
        }
        // Bound before the status check but read only after it.
        const vob_oplog_setrolemap_t &received = write.body().body.setrolemap;
        if (status == TBS_ST_OK) status = write.dbid_of(received.object_oid, &object);
        if (status == TBS_ST_OK) status = write.dbid_of(received.rolemap_oid, &rolemap);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        event = write.event();
        // Example: preserve 1 here and in the entry applies the change; anything else applies it
        // only when this replica awaits recovery and the entry came from it.
        if (preserve != 1 || received.preserve_mode != 1) {
            int awaiting = 0;
            if (status = replica_is_awaiting_recovery(vobh, local, &awaiting); status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
            apply = awaiting && write.origin() == local;
        }
    }
    // The kinds a role map can govern: the VOB, elements, and kinds 43 and 44, which creation_op
    // records as policy and role-map creations.
    static constexpr vob_mtype_t kGoverned[] = {VOB_MTYPE_VOB, VOB_MTYPE_DIR_ELEM, VOB_MTYPE_FILE_ELEM, 43, 44};
    vob_mtype_t mtype = 0;
    if (status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, object, kGoverned, &mtype);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    int granted = 0;
    if (status = acc_check_set_rolemap(vobh, object, mtype, rolemap, preserve, &granted); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A refusal from acc_check_set_rolemap fails with TBS_ST_NO_PERMISSION.
    if (!granted) return write.fail(TBS_ST_NO_PERMISSION, __LINE__);
    elem_info_t *info = nullptr;
    // A skipped change still appends the entry below.
    if (apply) {
        if (const db_status_t db_status = db_obj_assoc_rolemap(write.dbh(), object, rolemap); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
        vob_event_info_t fallback{};
        // Without a caller's event the default or current event information is allocated on the
        // heap and freed right after the event is added.
        const bool own_event = event == nullptr;
        if (own_event && (status = event_info_get_def_or_curr(vobh, STG_AREA_HEAP, &fallback)) != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        status = obj_add_event(vobh, object, kEvkindModifyMd, kOpSetrolemap, rolemap, own_event ? &fallback : event,
                               nullptr);
        if (own_event) (void)event_info_free(vobh, &fallback);
        // For a file element the main branch's information is read now for the container phase
        // after the commit.
        if (status == TBS_ST_OK && mtype == VOB_MTYPE_FILE_ELEM) {
            tbs_dbid_t main_branch = 0;
            status = elem_get_main_branch(vobh, object, &main_branch);
            if (status == TBS_ST_OK) {
                status = elem_get_elem_info(vobh, object, kElemInfoOptions, &main_branch, 1, nullptr, 0, 1, &info);
            }
        }
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // From here on the element information is released on every way out.
    const std::unique_ptr<elem_info_t *, void (*)(elem_info_t **)> release(&info, [](elem_info_t **held) {
        elem_info_free(held);
    });
    vob_oplog_data_t body{};
    // A local change sends the oids of object and role map with this replica's preserve setting;
    // rolemap 0 leaves its oid zero-filled.
    if (!write.replaying()) {
        body.op = VOB_OPLOG_OP_SETROLEMAP;
        body.body.setrolemap.preserve_mode = static_cast<uint32_t>(preserve);
        status = map_obj_get_oid(vobh, object, &body.body.setrolemap.object_oid);
        if (status == TBS_ST_OK && rolemap != 0) status = map_obj_get_oid(vobh, rolemap, &body.body.setrolemap.rolemap_oid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // A received entry is appended as it came.
    if (status = write.append(write.replaying() ? write.body() : body, 0); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The whole object-permission cache is flushed once the association changed.
    map_objperm_cache_action(vobh, MAP_CACHE_FLUSH);
    // The container phase follows only when file element information was read.
    if (status = write.end(); status != TBS_ST_OK || info == nullptr) return status;
    ServerSection section(vobh);
    vobsvr_handle_t *server = nullptr;
    // The TCP server handle is fetched for the container phase and freed by the section's
    // destructor.
    status = map_get_vobsvrh_proto(vobh, MAP_VOBSVR_TCP, 0, &server);
    return status == TBS_ST_OK ? obj_reprotect_containers(vobh, object, nullptr, info, 0, nullptr) : status;
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({213}, {.write = [](const vob_replay::Call &call) {
                   // Received role-map entries run obj_set_rolemap with only the entry.
                   return obj_set_rolemap(call.vobh, 0, 0, nullptr, call.entry);
               }});

// --- Protection ---
// Named: the file shares a unity group with modules that have constants of these names.
namespace obj_w_protect {

// The operation that protect events record.
constexpr vob_op_t kOpProtect = 30;
constexpr int kFeatureLevelV4Protect = 2;
constexpr int kLabelBatch = 100;
// The nine rwx permission bits (0x1FF) and the modmaster bit, which permission-preserving replicas
// compare and send.
constexpr tbs_fmode_t kPreserveMask = 0x400001FFu;
constexpr tbs_fmode_t kModmasterBit = 0x40000000u;
constexpr tbs_fmode_t kSetUid = 0x800u;
constexpr tbs_fmode_t kSetGid = 0x400u;
constexpr tbs_fmode_t kOwnerExecute = 0x40u;
constexpr tbs_fmode_t kGroupExecute = 0x8u;
constexpr tbs_fmode_t kGroupRead = 0x20u;
// Owner, group and other write bits (0x80, 0x10, 0x2).
constexpr tbs_fmode_t kWriteBits = 0x92u;
// kElemInfoOptions with version oids left out as well.
constexpr int kElemInfoAll = kElemInfoOptions | ELEM_INFO_NO_VER_OIDS;

// The test by which obj_protect treats an owner or group sid as leave-as-is.
bool unchanged(const credutl_sid_t &sid) { return sid.bytes[1] == 1; }

// Kinds whose mode bits obj_protect may change.
bool mode_kind(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_FILE_ELEM || mtype == VOB_MTYPE_SYMLINK ||
           mtype == VOB_MTYPE_DERIVED_OBJECT;
}

// Kinds whose owner and group obj_protect may change: the mode kinds and more.
bool identity_kind(vob_mtype_t mtype) {
    return mode_kind(mtype) || mtype == VOB_MTYPE_HLINK || (mtype >= 12 && mtype <= 18) || mtype == 20 ||
           mtype == 24 || (mtype >= 27 && mtype <= 44);
}

// Derived objects, pools and trigger types keep their protection changes to themselves.
bool logged_kind(vob_mtype_t mtype) {
    return (mtype >= 1 && mtype <= 3) || (mtype >= 5 && mtype <= 8) || mtype == 10 || mtype == 11 ||
           (mtype >= 13 && mtype <= 16) || mtype == 18 || mtype == 20 || mtype == 24 || mtype == 25 ||
           (mtype >= 27 && mtype <= 44);
}

// Kinds whose data containers are reprotected after a protect commits.
bool has_containers(vob_mtype_t mtype) { return mtype == VOB_MTYPE_FILE_ELEM || mtype == VOB_MTYPE_DERIVED_OBJECT; }

// Prints text only while the tag traces at level.
void trace(int level, const char *text) {
    if (imsg_should_trace(kModule.tag, level)) imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "%s", text);
}

// Prints text as an error and returns TBS_ST_FAILED.
tbs_status_t refuse(const char *text) {
    imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "%s", text);
    return TBS_ST_FAILED;
}

// Whether a version carrying the label type is checked out: "Can't specify -modmaster ..." and
// 1001 then, or when the versions cannot be read. Each batch is read in a transaction of its own.
tbs_status_t refuse_modmaster_on_checkouts(vob_vob_h_t vobh, tbs_dbid_t label_type) {
    bool found = false;
    const tbs_status_t status = ob_cursor_search<tbs_dbid_t, kLabelBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *versions, int *count) {
            // Each batch is read in its own level, labelled obj_protect, so no transaction stays
            // open over the checkout tests.
            vob_read::Level level(vobh, kModule, "obj_protect");
            if (const tbs_status_t started = level.start(); started != TBS_ST_OK) return started;
            const tbs_status_t read = lbtype_next_objs(vobh, label_type, 0, 0, cursor, kLabelBatch, versions, count);
            if (read != TBS_ST_OK) return level.fail(read, __LINE__);
            return level.end();
        },
        [&](tbs_dbid_t version, bool *stop) {
            int checked_out = 0;
            const tbs_status_t read = ver_is_checked_out(vobh, version, &checked_out);
            *stop = checked_out != 0;
            return read;
        },
        &found);
    // Any failure of the search is reported as TBS_ST_FAILED.
    if (status != TBS_ST_OK) return TBS_ST_FAILED;
    if (found) return refuse("Can't specify -modmaster for a label type attached to checked out versions.\n");
    return TBS_ST_OK;
}

// The caller's set mask trimmed to what they may set on the object: write bits only on
// directory elements and derived objects, set-UID only by the owner, set-GID only by the
// owner who belongs to the group.
tbs_status_t trimmed_set_mask(vob_mtype_t mtype, const tbs_fstat_db_t &stored, const credutl_sid_t &group,
                              tbs_fmode_t set_mask, tbs_fmode_t *trimmed) {
    credutl_whole_credentials_t caller{};
    if (const tbs_status_t status = credutl_get_whole_credentials(&caller); status != TBS_ST_OK) return status;
    tbs_fmode_t bits = set_mask;
    // Example: set mask 0x1B6 on a file element keeps 0x124, the write bits dropped.
    if (mtype != VOB_MTYPE_DIR_ELEM && mtype != VOB_MTYPE_DERIVED_OBJECT) bits &= ~kWriteBits;
    const bool owner = credutl_has_user(&caller, &stored.owner) != 0;
    if (!owner) bits &= ~kSetUid;
    // Membership is tested against the stored group unless a new group is given.
    const credutl_sid_t &member_of = unchanged(group) ? stored.group : group;
    if (!owner || credutl_has_group_whole(&caller, &member_of) == 0) bits &= ~kSetGid;
    credutl_free_whole_credentials(&caller);
    *trimmed = bits;
    return TBS_ST_OK;
}

// The set-ID rules after the set bits were added: only files carry set-ID bits, and each needs
// its execute bit (a bit the object had already is dropped with a warning instead).
tbs_status_t check_set_id(vob_mtype_t mtype, tbs_fmode_t added, tbs_fmode_t stored_mode, tbs_fmode_t *mode) {
    // Newly added set-ID bits are refused outright on kinds without containers.
    if ((added & (kSetUid | kSetGid)) != 0 && !has_containers(mtype)) {
        return refuse("Set-ID supported for files only.\n");
    }
    const struct {
        tbs_fmode_t set_id;
        tbs_fmode_t execute;
    } rules[] = {{kSetUid, kOwnerExecute}, {kSetGid, kGroupExecute}};
    for (const auto &rule : rules) {
        // A rule applies only when its set-ID bit is on and its execute bit off.
        if ((*mode & rule.set_id) == 0 || (*mode & rule.execute) != 0) continue;
        // Example: mode 0x9A4 lacks owner execute (0x40); if the stored mode already had set-UID
        // the bit is dropped with a warning, leaving 0x1A4, otherwise the protect is refused.
        if ((stored_mode & rule.set_id) == 0) return refuse("Execute permission required for set-ID on execution.\n");
        imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL,
                   "Corresponding set-ID also disabled since set-ID requires execute permission.\n");
        *mode &= ~rule.set_id;
    }
    return TBS_ST_OK;
}

// Containers of an owner other than the VOB's owner must stay readable by the VOB's group.
tbs_status_t owner_needs_group_read(vob_vob_h_t vobh, const tbs_fstat_db_t &fstat, bool *needs) {
    const credutl_sid_credentials_t *vob_owner = nullptr;
    if (const tbs_status_t status = map_get_vob_owner(vobh, &vob_owner); status != TBS_ST_OK) return status;
    *needs = !credutl_sid_eq(&fstat.owner, &vob_owner->user) && (fstat.mode & kGroupRead) == 0;
    return TBS_ST_OK;
}

// Builds the event comment, joined by "; ", from the parts that apply and have text. Example: mode
// given as 644 and a new group staff give CHMOD 644; CHGRP staff.
std::string comment_of(const char *mode_text, const char *owner_text, const char *group_text, bool mode_given,
                       bool owner_changes, bool group_changes) {
    std::string comment;
    const auto add = [&](bool applies, const char *word, const char *text) {
        if (!applies || text == nullptr) return;
        if (!comment.empty()) comment += "; ";
        comment.append(word).append(" ").append(text);
    };
    add(mode_given, "CHMOD", mode_text);
    add(owner_changes, "CHOWN", owner_text);
    add(group_changes, "CHGRP", group_text);
    return comment;
}

// What the container phase after the commit needs.
struct Containers {
    vob_mtype_t mtype = 0;
    tbs_dbid_t pool = 0;                 // a derived object's
    char pname[POOL_PNAME_SIZE] = "";    // a derived object's container
    elem_info_t *info = nullptr;         // a file element's

    Containers() = default;
    Containers(const Containers &) = delete;
    Containers &operator=(const Containers &) = delete;
    // Frees the element information; copying is deleted so it is freed once.
    ~Containers() { elem_info_free(&info); }
};

// The change of a label type's modmaster bit: set needs modmaster enabled for the VOB (a
// local call is refused without it; a replayed set enables it), clear only acts where it is.
tbs_status_t change_modmaster(vob_vob_h_t vobh, tbs_dbid_t label_type, int modmaster, bool replaying) {
    int enabled = 0;
    if (const tbs_status_t status = ob_is_mod_master_enabled(vobh, &enabled); status != TBS_ST_OK) return status;
    if (!enabled && !replaying) return refuse("Can't specify modmaster options until modmaster is enabled for VOB.\n");
    if (modmaster == 1) {
        if (const tbs_status_t status = obj_set_mod_master(vobh, label_type, 1, 1); status != TBS_ST_OK) {
            return status;
        }
        // A replayed set on a VOB without modmaster enables modmaster for it after setting the
        // bit.
        if (replaying && !enabled) return ob_set_mod_master(vobh);
        return TBS_ST_OK;
    }
    // A clear does nothing where modmaster is not enabled.
    return enabled ? obj_set_mod_master(vobh, label_type, 1, 0) : TBS_ST_OK;
}

// The container phase of a committed protect.
tbs_status_t reprotect(vob_vob_h_t vobh, tbs_dbid_t object, const Containers &containers, int no_cleartext) {
    if (containers.mtype == VOB_MTYPE_DERIVED_OBJECT) {
        // A derived object has one container, fixed directly with the pool and pathname read
        // during the write.
        return pool_fix_container_protection(vobh, containers.pool, object, nullptr, containers.pname);
    }
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    // Below kFeatureLevelSecurity the reprotect runs without a server section; otherwise a TCP
    // server handle is held for it.
    if (feature_level < kFeatureLevelSecurity) {
        return obj_reprotect_containers(vobh, object, nullptr, containers.info, no_cleartext, nullptr);
    }
    ServerSection section(vobh);
    vobsvr_handle_t *server = nullptr;
    if (const tbs_status_t status = map_get_vobsvrh_proto(vobh, MAP_VOBSVR_TCP, 0, &server); status != TBS_ST_OK) {
        return status;
    }
    return obj_reprotect_containers(vobh, object, nullptr, containers.info, no_cleartext, nullptr);
}

}  // namespace obj_w_protect

// Changes an object's mode, owner, group and, for a label type, its modmaster bit, locally or from
// a received entry, as one logged write. The new file status is written with a modify-metadata
// event and, by kind and preserve setting, logged; after the write ends, a file element's or
// derived object's containers are reprotected. Refused inside a transaction. A replay ignores the
// caller's texts, masks and owner.
extern "C" tbs_status_t obj_protect(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner_text,
                                    const char *group_text, const char *mode_text, const credutl_sid_t *owner_arg,
                                    const credutl_sid_t *group_arg, int clear_mask, int set_mask,
                                    const vob_event_info_t *event, int modmaster, const vob_oplog_entry_t *entry,
                                    int no_cleartext) {
    using namespace obj_w_protect;
    constexpr const char *routine = "obj_protect";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && object == 0)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    // A null owner or group means no change to it.
    credutl_sid_t owner = owner_arg != nullptr ? *owner_arg : CREDUTL_SID_DONTCARE;
    credutl_sid_t group = group_arg != nullptr ? *group_arg : CREDUTL_SID_DONTCARE;
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    tbs_fstat_db_t received{};
    // A replay starts the write before reading the entry; a local call starts it only after the
    // checkout search, which reads in levels of its own.
    if (write.replaying()) {
        if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
        const vob_oplog_op_t op = entry->op;
        if (op != VOB_OPLOG_OP_PROTECT && op != VOB_OPLOG_OP_PROTECT_V3) {
            return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
        }
        // A v4 entry needs feature level kFeatureLevelV4Protect; a v3 entry is converted from its
        // older form.
        tbs_status_t status = op == VOB_OPLOG_OP_PROTECT
                                  ? vob_write::require_feature_level_named(vobh, kFeatureLevelV4Protect, "v4 protect")
                                  : TBS_ST_OK;
        if (status == TBS_ST_OK) status = write.admit();
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.protect.obj_oid, &object);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        if (op == VOB_OPLOG_OP_PROTECT) {
            received = write.body().body.protect.obj_fstat_db;
            // modmaster becomes 1 (set) when the entry's mode carries the bit and 2 (clear)
            // otherwise.
            modmaster = (received.mode & kModmasterBit) != 0 ? 1 : 2;
        } else {
            tbs_fstat_cvt_to_db(&write.body().body.protect.obj_fstat, 0, &received);
        }
        // The entry alone decides: masks -1 mean no local mode arithmetic, and the group comes
        // from the received status.
        owner = CREDUTL_SID_DONTCARE;
        group = received.group;
        owner_text = group_text = mode_text = nullptr;
        clear_mask = set_mask = -1;
        event = write.event();
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) {
        // A local call has not started the write yet, so the status goes back directly.
        return write.replaying() ? write.fail(status, __LINE__) : status;
    }
    const bool label_type = mtype == VOB_MTYPE_LABEL_TYPE;
    if (!write.replaying()) {
        if (label_type && modmaster == 1) {
            if (const tbs_status_t status = refuse_modmaster_on_checkouts(vobh, object); status != TBS_ST_OK) {
                return status;
            }
        }
        if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    }
    if (event == nullptr) return write.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    // modmaster 1 sets and 2 clears; other values leave the bit alone.
    if (label_type && (modmaster == 1 || modmaster == 2)) {
        if (const tbs_status_t status = change_modmaster(vobh, object, modmaster, write.replaying());
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }

    // Kind tests.
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A mask of -1 means that mask is not given.
    const bool mode_given = clear_mask != -1 || set_mask != -1;
    const bool identity_given = !unchanged(owner) || !unchanged(group);
    // At feature level 0 only directory elements, file elements and derived objects take owner or
    // group changes.
    if (identity_given && feature_level == 0 && mtype != VOB_MTYPE_DIR_ELEM && mtype != VOB_MTYPE_FILE_ELEM &&
        mtype != VOB_MTYPE_DERIVED_OBJECT) {
        imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_FEATURE_LEVEL_LOW, "protect", 1);
        return write.fail(TBS_ST_FEATURE_LEVEL_LOW, __LINE__);
    }
    // Example: a hyperlink passes with only an owner change but fails once a mask is given, as it
    // is an identity kind and not a mode kind.
    if (mode_given ? !mode_kind(mtype) : !identity_kind(mtype)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__, 0,
                          routine, utl_mtype_to_str(mtype));
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    // Symbolic links need v4 protect unless the call or the handle is replaying.
    if (mtype == VOB_MTYPE_SYMLINK && !write.replaying() && !map_is_replaying(vobh)) {
        if (const tbs_status_t status =
                vob_write::require_feature_level_named(vobh, kFeatureLevelV4Protect, "v4 protect");
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }

    tbs_fstat_db_t stored{};
    tbs_dbid_t local = 0;
    int preserve = MAP_PRESERVE_ALL;  // a VOB without a local replica preserves
    tbs_status_t status = obj_get_stored_fstat_db(vobh, object, &stored);
    if (status == TBS_ST_OK) status = write.local_replica(&local);
    if (status == TBS_ST_OK && local != 0) status = map_replica_get_fk_preserve(vobh, local, &preserve);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Any preserve setting other than these three is an internal error.
    if (preserve != MAP_PRESERVE_ALL && preserve != MAP_PRESERVE_NOT && preserve != MAP_PRESERVE_PERMS) {
        return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }

    // The received protection, by how much this replica preserves.
    bool apply = true;
    // Tells the access check whether the mode changes; a replay resets it by preserve setting.
    bool mode_changes = mode_given;
    tbs_fstat_db_t changed = stored;
    if (write.replaying()) {
        // Non-preserving replicas skip the change; permission-preserving ones take only the masked
        // bits and ctime, skipping when those bits are equal, and keep their own owner and group;
        // fully preserving ones take the whole mode and ctime, and owner and group when the
        // received group is not leave-as-is.
        if (preserve == MAP_PRESERVE_NOT) {
            trace(2, "Skip replay in non-preserving replica.\n");
            apply = false;
        } else if (preserve == MAP_PRESERVE_PERMS) {
            if ((received.mode & kPreserveMask) == (stored.mode & kPreserveMask)) {
                trace(2, "Skip replay in permission-preserving replica because no changes to rwx permissions.\n");
                apply = false;
            }
            changed.mode = received.mode & kPreserveMask;
            changed.ctime = received.ctime;
            group = CREDUTL_SID_DONTCARE;
            mode_changes = true;
        } else {
            changed.mode = received.mode;
            changed.ctime = received.ctime;
            if (!unchanged(received.group)) {
                changed.owner = received.owner;
                changed.group = received.group;
            }
            mode_changes = false;
        }
    }

    Containers containers;
    containers.mtype = mtype;
    tbs_dbid_t event_dbid = 0;
    if (apply) {
        // Only a shared derived object with a container is reprotected; its container's pathname
        // is read now for the phase after the commit.
        if (mtype == VOB_MTYPE_DERIVED_OBJECT) {
            tbs_boolean_t shared = 0;
            tbs_dbid_t container = 0;
            if (status = do_get_locn_info(vobh, object, &shared, &containers.pool, &container); status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
            if (!shared || container == 0) {
                return write.fail(refuse("Can't reprotect unshared derived object.\n"), __LINE__);
            }
            if (const db_status_t db_status =
                    db_container_get_pname(write.dbh(), container, sizeof containers.pname, containers.pname);
                db_status != DB_OK) {
                return write.fail_db(db_status, __LINE__);
            }
        }
        // The access check receives the group and whether the mode changes.
        if (status = acc_check_protect(vobh, object, &group, mode_changes ? 1 : 0); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (!write.replaying()) {
            // The clear mask is applied before the trimmed set mask.
            if (clear_mask != -1) changed.mode &= ~static_cast<tbs_fmode_t>(clear_mask);
            if (set_mask != -1) {
                tbs_fmode_t added = 0;
                status = trimmed_set_mask(mtype, stored, group, static_cast<tbs_fmode_t>(set_mask), &added);
                changed.mode |= added;
                if (status == TBS_ST_OK) status = check_set_id(mtype, added, stored.mode, &changed.mode);
                if (status != TBS_ST_OK) return write.fail(status, __LINE__);
            }
            if (!unchanged(owner)) changed.owner = owner;
            if (!unchanged(group)) changed.group = group;
            // Any owner or group change clears both set-ID bits. Example: mode 0x9ED with a new
            // owner becomes 0x1ED.
            if (identity_given) changed.mode &= ~(kSetUid | kSetGid);
            if (has_containers(mtype)) {
                bool needs = false;
                if (status = owner_needs_group_read(vobh, changed, &needs); status != TBS_ST_OK) {
                    return write.fail(status, __LINE__);
                }
                if (needs) {
                    imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL,
                               "Adding group read rights so owner will have read access to data containers.\n");
                    changed.mode |= kGroupRead;
                }
            }
            // The change time is the event's time.
            changed.ctime = event->time;
            // Only a local call folds the modmaster change into the mode here; a replay takes it
            // from the received mode.
            if (label_type && modmaster == 1) changed.mode |= kModmasterBit;
            if (label_type && modmaster == 2) changed.mode &= ~kModmasterBit;
        }
        if (status = obj_set_fstat_db(vobh, object, &changed); status != TBS_ST_OK) return write.fail(status, __LINE__);
        // Local calls only; an owner or group counts as changing only when it differs from the
        // stored one.
        const std::string comment =
            write.replaying() ? std::string()
                              : comment_of(mode_text, owner_text, group_text, mode_given,
                                           !unchanged(owner) && !credutl_sid_eq(&owner, &stored.owner),
                                           !unchanged(group) && !credutl_sid_eq(&group, &stored.group));
        if (status = vob_write::record_event(vobh, object, VOB_EVKIND_MODIFY_MD, kOpProtect, event, comment.c_str(),
                                             &event_dbid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // The file element's information is read inside the write for the container phase.
        if (mtype == VOB_MTYPE_FILE_ELEM) {
            tbs_dbid_t main_branch = 0;
            status = elem_get_main_branch(vobh, object, &main_branch);
            if (status == TBS_ST_OK) {
                status = elem_get_elem_info(vobh, object, kElemInfoOptions, &main_branch, 1, nullptr, 0, 1,
                                            &containers.info);
            }
            if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        }
    }

    // The log: a received entry is kept as it came; a local change is sent as far as this
    // replica preserves.
    if (write.replaying()) {
        if (status = write.append(write.body(), event_dbid); status != TBS_ST_OK) return write.fail(status, __LINE__);
    } else if (logged_kind(mtype)) {
        // Fully preserving replicas always log; permission-preserving ones log only a change of
        // the masked bits and send only those bits, with owner and group as CREDUTL_SID_DONTCARE
        // in v4 entries.
        bool log = preserve == MAP_PRESERVE_ALL;
        tbs_fstat_db_t sent = changed;
        if (preserve == MAP_PRESERVE_NOT) {
            trace(2, "Skip logging in non-preserving replica.\n");
        } else if (preserve == MAP_PRESERVE_PERMS) {
            log = (changed.mode & kPreserveMask) != (stored.mode & kPreserveMask);
            if (!log) {
                trace(2, "Skip logging in permissions-preserving replica because no changes to rwx permissions.\n");
            }
            sent.mode &= kPreserveMask;
        }
        if (log) {
            vob_oplog_data_t body{};
            // VOBs at kFeatureLevelV4Protect or above log v4 entries, others v3 ones.
            body.op = feature_level >= kFeatureLevelV4Protect ? VOB_OPLOG_OP_PROTECT : VOB_OPLOG_OP_PROTECT_V3;
            vob_oplog_protect_t &protect = body.body.protect;
            status = map_obj_get_oid(vobh, object, &protect.obj_oid);
            if (status == TBS_ST_OK && body.op == VOB_OPLOG_OP_PROTECT) {
                status = oplog_set_fstat_db(vobh, &sent, preserve == MAP_PRESERVE_ALL, &protect.obj_fstat_db);
                if (preserve == MAP_PRESERVE_PERMS) protect.obj_fstat_db.owner = protect.obj_fstat_db.group = CREDUTL_SID_DONTCARE;
            } else if (status == TBS_ST_OK) {
                status = oplog_set_fstat(vobh, &sent, preserve == MAP_PRESERVE_ALL, &protect.obj_fstat);
            }
            if (status == TBS_ST_OK) status = write.append(body, event_dbid);
            if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        }
    }
    if (status = write.end(); status != TBS_ST_OK) return status;
    // Skipped protects and kinds without containers end here.
    if (!apply || !has_containers(mtype)) return TBS_ST_OK;
    return reprotect(vobh, object, containers, no_cleartext);
}

// Records a protect event on a directory or file element and, for a file element, reprotects its
// source containers after the write level ends. Refused inside a transaction; a missing group read
// bit only warns.
extern "C" tbs_status_t obj_replica_reprotect_container(vob_vob_h_t vobh, tbs_dbid_t element,
                                                        const vob_event_info_t *event) {
    using namespace obj_w_protect;
    constexpr const char *routine = "obj_replica_reprotect_container";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    Containers containers;
    {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
        if (event == nullptr) return level.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
        static constexpr vob_mtype_t kElements[] = {VOB_MTYPE_DIR_ELEM, VOB_MTYPE_FILE_ELEM};
        tbs_status_t status = vob_read::check_mtype(vobh, kModule, routine, __LINE__, element, kElements,
                                                    &containers.mtype);
        if (status == TBS_ST_OK) status = obj_add_event(vobh, element, VOB_EVKIND_MODIFY_MD, kOpProtect, 0, event, nullptr);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        // A directory element gets the event only.
        if (containers.mtype == VOB_MTYPE_DIR_ELEM) return level.end();
        tbs_fstat_db_t stored{};
        bool needs = false;
        status = obj_get_stored_fstat_db(vobh, element, &stored);
        if (status == TBS_ST_OK) status = owner_needs_group_read(vobh, stored, &needs);
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (needs) {
            imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "Group read rights are missing; access will be limited.\n");
        }
        tbs_dbid_t main_branch = 0;
        status = elem_get_main_branch(vobh, element, &main_branch);
        if (status == TBS_ST_OK) {
            // Read with kElemInfoAll, so version oids are left out too.
            status = elem_get_elem_info(vobh, element, kElemInfoAll, &main_branch, 1, nullptr, 0, 1, &containers.info);
        }
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (status = level.end(); status != TBS_ST_OK) return status;
    }
    if (containers.info == nullptr) return TBS_ST_OK;
    // The first failed container stops the loop; the fixes made before it stay.
    for (int i = 0; i < containers.info->cont_count; ++i) {
        if (const tbs_status_t status = pool_fix_container_protection(
                vobh, containers.info->source_pool, element, nullptr, containers.info->conts[i]->pname);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// Replay of received protection entries.
VOB_REPLAY_ROW({54, 149}, {.write = [](const vob_replay::Call &call) {
                   // Received protect entries of either form run obj_protect with no masks, no
                   // texts and only the entry.
                   return obj_protect(call.vobh, 0, nullptr, nullptr, nullptr, nullptr, nullptr, -1, -1, nullptr, 0,
                                      call.entry, 0);
               }});
