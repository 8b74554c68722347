// Keeping views in step after a write has committed: the view's caches are invalidated, and
// a snapshot view is brought up to date in place. Nothing here runs inside a transaction, and
// a failure never undoes the write: it is reported as a warning and returned.
#include <cstdio>
#include <cstring>

#include "../map/vob_ob_peers.h"
#include "kssvclib/date.h"
#include "kssvclib/pfm.h"
#include "obj_rel_internal.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/ver.h"

namespace {

using obj_rel::call_failed;
using obj_rel::kModule;

// Size of the user and process buffers that ws_get_load_info fills.
constexpr size_t kInfoSize = 256;
// Room ws_get_view_ext may write for the relative pathname. relative is two chars longer, for the
// leading backslash and the terminator: 1023 + 2 = 1025.
constexpr size_t kRelativeSize = 1023;
// Load state that obj_check_for_ws_update treats as an update already in progress.
constexpr int kLoadInProgress = 3;
// Marks a cell of kTranslations with no code; translate treats it like an op that has no row.
constexpr int kNoCode = -1;

// Which update of the snapshot layer an operation kind is translated for.
enum class Update { object, name, version };

// Operation kinds and the snapshot update codes they map onto (kNoCode: not translated).
struct Translation {
    vob_op_t op;
    int object;
    int name;
    int version;
};

// Each row gives the code for each update kind. For example, op 55 maps to 1 for an object update
// and to 6 for a name update, and has no version code.
constexpr Translation kTranslations[] = {
    {0, 5, kNoCode, kNoCode},        // none
    {10, 2, kNoCode, 2},             // checkout
    {11, kNoCode, 7, kNoCode},       // mkelem
    {13, 4, kNoCode, 4},             // checkin
    {14, 0, kNoCode, kNoCode},       // rmelem
    {15, 10, kNoCode, kNoCode},      // rmbranch
    {17, kNoCode, 6, kNoCode},       // rmname
    {27, 3, kNoCode, kNoCode},       // uncheckout
    {32, kNoCode, 9, kNoCode},       // lnname
    {33, kNoCode, 8, kNoCode},       // mkslink
    {55, 1, 6, kNoCode},             // rmslink
};

// The snapshot update code of op; an operation kind the update does not know is an internal
// error and 1001.
tbs_status_t translate(Update update, vob_op_t op, int *code) {
    // A linear scan where the first row with op decides. A kNoCode cell and an op with no row both
    // end in the logged internal error: op 11 with Update::object finds kNoCode, breaks out, logs
    // and returns TBS_ST_FAILED.
    for (const Translation &row : kTranslations) {
        if (row.op != op) continue;
        *code = update == Update::object ? row.object : update == Update::name ? row.name : row.version;
        if (*code != kNoCode) return TBS_ST_OK;
        break;
    }
    char text[64];
    // snprintf keeps the text within the 64-char buffer, and op is printed as unsigned.
    std::snprintf(text, sizeof text, "Unhandled VOB OP - %u.\n", static_cast<unsigned>(op));
    tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, kModule.source, __LINE__, 0, text);
    return TBS_ST_FAILED;
}

// A null pointer counts as empty, so callers can skip with a single test.
bool empty(const char *text) { return text == nullptr || text[0] == '\0'; }

// A null pointer and TBS_OID_NULL both count as no oid.
bool null_oid(const tbs_oid_t *oid) { return oid == nullptr || tbs_oid_eq(oid, &TBS_OID_NULL); }

// The handles a snapshot update holds: released on every exit, a raised failure included.
struct SnapshotHandles {
    struct view_handle *view = nullptr;
    ws_h_t *snapshot = nullptr;
    SnapshotHandles() = default;
    SnapshotHandles(const SnapshotHandles &) = delete;
    SnapshotHandles &operator=(const SnapshotHandles &) = delete;
    ~SnapshotHandles() {
        // Throughout the file, the ws_ and view_ functions are compared with null before use, and
        // an absent one is skipped. The snapshot handle is freed before the view handle.
        if (snapshot != nullptr && ws_free_handle != nullptr) ws_free_handle(&snapshot);
        if (view != nullptr && view_free_handle != nullptr) view_free_handle(view);
    }
};

// A pathname opened in the snapshot view that holds it: the handle and the rest of the
// pathname relative to the view's root, after a leading "\".
struct SnapshotPath {
    SnapshotHandles handles;
    // The backslash is already in place; open_path writes the rest after it.
    char relative[kRelativeSize + 2] = "\\";
};

// Opens the snapshot view of pname; false when pname lies in no snapshot view.
bool open_path(const char *pname, SnapshotPath &path) {
    // Without ws_get_view_ext there is no snapshot layer, and the pathname is treated as lying in
    // no snapshot view. A success that leaves the handle null also gives false.
    if (ws_get_view_ext == nullptr) return false;
    return ws_get_view_ext(pname, 0, &path.handles.snapshot, nullptr, kRelativeSize, path.relative + 1) == TBS_ST_OK &&
           path.handles.snapshot != nullptr;
}

// Updates the snapshot view of the view of tag inside a cleanup frame: unless another update
// of it is in progress (name: the object named in the message, or null), update(snapshot
// handle, replica uuid, the code op translates to). A dynamic view updates nothing (0); the
// failure to open the view is returned.
template <class F>
tbs_status_t in_snapshot_view(vob_vob_h_t vobh, const char *tag, const char *name, Update kind, vob_op_t op,
                              F &&update) {
    return pfm::barrier_rethrow(
        [&]() -> tbs_status_t {
            // Without view_get_handle_by_tag, the result is TBS_ST_NOT_APPLICABLE, and the public
            // routines return it as it stands.
            if (view_get_handle_by_tag == nullptr) return TBS_ST_NOT_APPLICABLE;
            SnapshotHandles handles;
            if (const tbs_status_t status = view_get_handle_by_tag(tag, 1, &handles.view); status != TBS_ST_OK) {
                return status;
            }
            // Failing to get a snapshot handle is not reported; it is treated like a dynamic view.
            if (ws_get_handle_by_viewh == nullptr ||
                ws_get_handle_by_viewh(handles.view, &handles.snapshot) != TBS_ST_OK || handles.snapshot == nullptr) {
                return TBS_ST_OK;
            }
            // A busy view is skipped with success. obj_check_for_ws_update has already printed the
            // busy warning, since report is 1.
            if (obj_check_for_ws_update(handles.snapshot, name, 1)) return TBS_ST_OK;
            tbs_uuid_t replica{};
            int code = 0;
            tbs_status_t status = map_get_replica_uuid(vobh, &replica);
            // The code is looked up only after the replica uuid was read. An op with no code for
            // this kind fails here, before update runs.
            if (status == TBS_ST_OK) status = translate(kind, op, &code);
            if (status != TBS_ST_OK) return status;
            return update(handles.snapshot, &replica, code);
        },
        [](tbs_status_t) {});
}

// The element behind object: a version's element, else the object itself; its oid.
tbs_status_t element_oid(vob_vob_h_t vobh, tbs_dbid_t object, tbs_oid_t *oid) {
    vob_mtype_t mtype = 0;
    tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype);
    if (status != TBS_ST_OK) return status;
    tbs_dbid_t element = object;
    // The three version meta types are mapped to their element through ver_get_elem. Any other
    // object is its own element.
    if (mtype == VOB_MTYPE_VERSION || mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION) {
        if (status = ver_get_elem(vobh, object, &element); status != TBS_ST_OK) return status;
    }
    return map_obj_get_oid(vobh, element, oid);
}

// The view-cache step of the invalidations: inval(out is-snapshot), named call in the
// call-failure message when it fails. A view client that is not loaded answers 1003.
template <class F>
tbs_status_t invalidate(const char *call, bool loaded, int *is_snapshot, F &&inval) {
    *is_snapshot = 0;
    // *is_snapshot is cleared first, so a caller sees 0 when the client is not loaded or inval is
    // never run.
    if (!loaded) return TBS_ST_NOT_APPLICABLE;
    const tbs_status_t status = inval(is_snapshot);
    // A failed call prints the call-failure warning naming call, and its status still goes back to
    // the caller.
    if (status != TBS_ST_OK) call_failed(IMSG_WARNING, call, status);
    return status;
}

// The view-cache step of a VOB's object: reads the replica uuid and the oid of object (given
// when object is 0) into *oid, then invalidate(call, ...) with inval(replica, oid, out).
template <class F>
tbs_status_t invalidate_in_vob(vob_vob_h_t vobh, tbs_dbid_t object, const tbs_oid_t *given, const char *call,
                               bool loaded, tbs_oid_t *oid, int *is_snapshot, F &&inval) {
    *is_snapshot = 0;
    tbs_uuid_t replica{};
    *oid = given != nullptr ? *given : tbs_oid_t{};
    tbs_status_t status = map_get_replica_uuid(vobh, &replica);
    // A given oid is used as it stands when object is 0. A nonzero object has its oid looked up,
    // overwriting the given one.
    if (status == TBS_ST_OK && object != 0) status = map_obj_get_oid(vobh, object, oid);
    if (status != TBS_ST_OK) return status;
    return invalidate(call, loaded, is_snapshot, [&](int *out) { return inval(&replica, oid, out); });
}

// Prints the object-trouble warning with the status text and hands the status back, so a caller
// can return it in one step.
tbs_status_t inval_obj_trouble(tbs_status_t status) {
    imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_INVAL_TROUBLE, tbs_strerror(status));
    return status;
}

tbs_status_t inval_name_trouble(const char *name, tbs_status_t status) {
    imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_INVAL_NAME_TROUBLE, name, tbs_strerror(status));
    return status;
}

// Invalidates an element, given by its oid, in the view's caches, then updates the snapshot
// view unless no_update.
tbs_status_t inval_element(vob_vob_h_t vobh, const tbs_oid_t *object_oid, const char *tag, vob_op_t op,
                           int no_update, tbs_dbid_t object) {
    tbs_oid_t oid{};
    int is_snapshot = 0;
    tbs_status_t status = invalidate_in_vob(
        vobh, object, object_oid, "view_inval_obj", view_inval_obj != nullptr, &oid, &is_snapshot,
        [&](const tbs_uuid_t *replica, const tbs_oid_t *target, int *out) {
            return view_inval_obj(tag, replica, target, static_cast<int>(op), 1, out);
        });
    // A failed replica or oid lookup, a failed view_inval_obj, or an unloaded client gives the
    // trouble warning and returns its status. No snapshot update is tried.
    if (status != TBS_ST_OK) return inval_obj_trouble(status);
    // Only a snapshot view needs the update, and no_update lets a caller stop after the
    // invalidation.
    if (!is_snapshot || no_update) return TBS_ST_OK;
    tbs_oid_t element = oid;
    // With a dbid, the snapshot update gets the element's oid. For a version, the caches were
    // invalidated with the version's oid, but the update uses its element's. A given oid is used
    // unchanged.
    if (object != 0) status = element_oid(vobh, object, &element);
    if (status == TBS_ST_OK) status = obj_load_ws_elem_oid(vobh, &element, tag, op);
    if (status != TBS_ST_OK) {
        // A failed snapshot update prints a warning and a note, and its status is returned.
        imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_WS_OBJ_TROUBLE, tbs_strerror(status));
        imsg_print(IMSG_NOTE, _obj_vob_msg_table_adr(), OBJ_MSG_WS_SEPARATE_UPDATE);
    }
    return status;
}

// Invalidates a name in a directory in the view's caches, then updates the snapshot view's
// name unless no_update. The directory is given by dbid (directory) or by its oid and its
// element's oid.
tbs_status_t inval_name(vob_vob_h_t vobh, tbs_dbid_t directory, const tbs_oid_t *directory_oid,
                        const tbs_oid_t *element_oid_given, tbs_dbid_t named, const char *name, int lost_found,
                        const char *tag, vob_op_t op, int no_update) {
    tbs_oid_t oid{};
    int is_snapshot = 0;
    tbs_status_t status = invalidate_in_vob(
        vobh, directory, directory_oid, "view_inval_name", view_inval_name != nullptr, &oid, &is_snapshot,
        [&](const tbs_uuid_t *replica, const tbs_oid_t *target, int *out) {
            return view_inval_name(tag, replica, target, name, 1, out);
        });
    if (status != TBS_ST_OK) return inval_name_trouble(name, status);
    if (!is_snapshot || no_update) return TBS_ST_OK;
    // A lost+found name only adds two warnings; the update still goes ahead.
    if (lost_found) {
        imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_WS_LOST_FOUND);
        imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_WS_LOST_FOUND_UPDATE);
    }
    tbs_oid_t element = element_oid_given != nullptr ? *element_oid_given : tbs_oid_t{};
    // When the directory is given by dbid, its element's oid replaces any given one, as in
    // inval_element.
    if (directory != 0) status = element_oid(vobh, directory, &element);
    if (status == TBS_ST_OK) status = obj_load_ws_name_oid(vobh, &element, named, name, tag, op);
    if (status != TBS_ST_OK) {
        imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_WS_NAME_TROUBLE, name, tbs_strerror(status));
        imsg_print(IMSG_NOTE, _obj_vob_msg_table_adr(), OBJ_MSG_WS_SEPARATE_UPDATE);
    }
    return status;
}

}  // namespace

// Returns 1 when a load of the snapshot view is in progress and 0 otherwise. An automatic view, a
// missing ws_get_load_info or a failed read all give 0. report only decides whether the warning
// and note are printed.
extern "C" int obj_check_for_ws_update(ws_h_t *snapshot, const char *name, int report) {
    vob_read::trace_called(kModule, "obj_check_for_ws_update");
    int automatic = 0;
    if (ws_get_is_automatic_view != nullptr && ws_get_is_automatic_view(snapshot, &automatic) == TBS_ST_OK &&
        automatic) {
        return 0;
    }
    int state = 0;
    int64_t start = 0;
    char user[kInfoSize] = "";
    char process[kInfoSize] = "";
    if (ws_get_load_info == nullptr ||
        ws_get_load_info(snapshot, &state, &start, nullptr, user, sizeof user, process, sizeof process) !=
            TBS_ST_OK ||
        state != kLoadInProgress) {
        return 0;
    }
    if (!report) return 1;
    char since[DATE_FMT_LONG_DATE_TIME_SIZE];
    date_fmt_long_date_time(start, since);
    // A non-null name picks the warning that names the object; null picks the one without.
    if (name != nullptr) {
        imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_WS_BUSY_NAME, name, since, user, process);
    } else {
        imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_WS_BUSY, since, user, process);
    }
    imsg_print(IMSG_NOTE, _obj_vob_msg_table_adr(), OBJ_MSG_WS_SYNC_UPDATE);
    return 1;
}

extern "C" tbs_status_t obj_load_ws_elem_oid(vob_vob_h_t vobh, const tbs_oid_t *element, const char *tag,
                                             vob_op_t op) {
    constexpr const char *routine = "obj_load_ws_elem_oid";
    vob_read::trace_called(kModule, routine);
    // An empty tag or a null oid is success with no work. These are tested before vobh, so a null
    // vobh is refused only when there is something to do.
    if (empty(tag) || null_oid(element)) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return in_snapshot_view(vobh, tag, nullptr, Update::object, op,
                            [&](ws_h_t *snapshot, const tbs_uuid_t *replica, int code) {
                                return ws_vob_op_update_obj != nullptr
                                           ? ws_vob_op_update_obj(snapshot, replica, element, code)
                                           : TBS_ST_NOT_APPLICABLE;
                            });
}

extern "C" tbs_status_t obj_load_ws_elem(vob_vob_h_t vobh, tbs_dbid_t element, const char *tag, vob_op_t op) {
    constexpr const char *routine = "obj_load_ws_elem";
    vob_read::trace_called(kModule, routine);
    if (empty(tag) || element == 0) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    tbs_oid_t oid{};
    // The dbid is turned into its oid, and the oid routine does the rest.
    if (const tbs_status_t status = map_obj_get_oid(vobh, element, &oid); status != TBS_ST_OK) return status;
    return obj_load_ws_elem_oid(vobh, &oid, tag, op);
}

extern "C" tbs_status_t obj_load_ws_name_oid(vob_vob_h_t vobh, const tbs_oid_t *directory, tbs_dbid_t named,
                                             const char *name, const char *tag, vob_op_t op) {
    constexpr const char *routine = "obj_load_ws_name_oid";
    vob_read::trace_called(kModule, routine);
    if (empty(tag) || null_oid(directory) || empty(name)) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // name goes to in_snapshot_view, so a busy warning names it.
    return in_snapshot_view(vobh, tag, name, Update::name, op,
                            [&](ws_h_t *snapshot, const tbs_uuid_t *replica, int code) {
                                return ws_vob_op_update_name != nullptr
                                           ? ws_vob_op_update_name(snapshot, replica, directory, named, name, code)
                                           : TBS_ST_NOT_APPLICABLE;
                            });
}

extern "C" tbs_status_t obj_set_ws_version(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version,
                                           const char *pname, int keep, const char *tag, vob_op_t op,
                                           int *modified) {
    constexpr const char *routine = "obj_set_ws_version";
    vob_read::trace_called(kModule, routine);
    // Cleared before any return, so *modified is 0 on every path that does not reach the modified
    // check.
    if (modified != nullptr) *modified = 0;
    if (empty(tag) || element == 0 || version == 0) return TBS_ST_OK;
    if (vobh == nullptr || empty(pname)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return pfm::barrier_rethrow(
        [&]() -> tbs_status_t {
            SnapshotPath path;
            // A pname in no snapshot view is success with nothing done.
            if (!open_path(pname, path)) return TBS_ST_OK;
            ws_h_t *snapshot = path.handles.snapshot;
            if (obj_check_for_ws_update(snapshot, pname, 1)) return TBS_ST_OK;
            tbs_uuid_t replica{};
            tbs_oid_t version_oid{};
            int code = 0;
            tbs_status_t status = map_get_replica_uuid(vobh, &replica);
            if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, version, &version_oid);
            if (status == TBS_ST_OK) status = translate(Update::version, op, &code);
            if (status != TBS_ST_OK) return status;
            // keep 0 passes 1 to the load, and a nonzero keep passes 0. The load's status becomes
            // the routine's result.
            const tbs_status_t loaded =
                ws_vob_op_load_scope_ver != nullptr
                    ? ws_vob_op_load_scope_ver(snapshot, path.relative, &version_oid, keep ? 0 : 1, code)
                    : TBS_ST_NOT_APPLICABLE;
            // The view server learns the element's new version whatever the load answered.
            tbs_oid_t element_oid{};
            struct view_handle *view = ws_get_view_handle != nullptr ? ws_get_view_handle(snapshot, 0) : nullptr;
            if (view != nullptr && view_inval_set_ws_version != nullptr &&
                map_obj_get_oid(vobh, element, &element_oid) == TBS_ST_OK) {
                view_inval_set_ws_version(view, &replica, &element_oid);
            }
            tbs_fstat_db_t fstat{};
            int changed = 0;
            // *modified is set only when the caller asked for it, the file stat succeeded and the
            // check answered; otherwise it stays 0.
            if (modified != nullptr && ws_is_modified_wso != nullptr &&
                tbs_get_fstat_db(pname, 0, &fstat, nullptr) == 0 &&
                ws_is_modified_wso(snapshot, 0, path.relative, &fstat, 0, &changed) == TBS_ST_OK) {
                *modified = changed ? 1 : 0;
            }
            // Neither the view server call nor the modified check changes the returned status.
            return loaded;
        },
        [](tbs_status_t) {});
}

extern "C" tbs_status_t obj_move_ws_obj(const char *source_dir, const char *source_name, const char *target_dir,
                                        const char *target_name) {
    constexpr const char *routine = "obj_move_ws_obj";
    vob_read::trace_called(kModule, routine);
    if (source_dir == nullptr || source_name == nullptr || target_dir == nullptr || target_name == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return pfm::barrier_rethrow(
        [&]() -> tbs_status_t {
            SnapshotPath source;
            // A source in no snapshot view is success with nothing moved.
            if (!open_path(source_dir, source)) return TBS_ST_OK;
            SnapshotPath target;
            // Both directories must open and carry the same view oid. A target in no snapshot view
            // fails the same way as a target in another view.
            const bool same_view = open_path(target_dir, target) && ws_get_ws_oid != nullptr && [&] {
                const tbs_oid_t source_oid = ws_get_ws_oid(source.handles.snapshot);
                const tbs_oid_t target_oid = ws_get_ws_oid(target.handles.snapshot);
                return tbs_oid_eq(&source_oid, &target_oid) != 0;
            }();
            if (!same_view) {
                imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_WS_MOVE_VIEWS);
                imsg_print(IMSG_FOLLOW_ON, _obj_vob_msg_table_adr(), OBJ_MSG_WS_MOVE_FAILED, target_dir, "\\",
                           target_name);
                return TBS_ST_FAILED;
            }
            // The busy check uses the source view, which by now is also the target's view.
            if (obj_check_for_ws_update(source.handles.snapshot, source_name, 1)) return TBS_ST_OK;
            return ws_vob_op_rename_scope != nullptr
                       ? ws_vob_op_rename_scope(source.handles.snapshot, source.relative, source_name,
                                                target.relative, target_name)
                       : TBS_ST_NOT_APPLICABLE;
        },
        [](tbs_status_t) {});
}

extern "C" tbs_status_t obj_inval_obj(vob_vob_h_t vobh, tbs_dbid_t object, const char *tag, vob_op_t op,
                                      int no_snapshot_update) {
    constexpr const char *routine = "obj_inval_obj";
    vob_read::trace_called(kModule, routine);
    if (empty(tag) || object == 0) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // By dbid: inval_element reads the object's oid, and its element's oid for the snapshot
    // update.
    return inval_element(vobh, nullptr, tag, op, no_snapshot_update, object);
}

extern "C" tbs_status_t obj_inval_elem_oid(vob_vob_h_t vobh, const tbs_oid_t *element, const char *tag, vob_op_t op,
                                           int no_snapshot_update) {
    constexpr const char *routine = "obj_inval_elem_oid";
    vob_read::trace_called(kModule, routine);
    if (empty(tag) || null_oid(element)) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // By oid: the one oid serves both the invalidation and the snapshot update, with object passed
    // as 0.
    return inval_element(vobh, element, tag, op, no_snapshot_update, 0);
}

extern "C" tbs_status_t obj_inval_name(vob_vob_h_t vobh, tbs_dbid_t directory, tbs_dbid_t named, const char *name,
                                       int lost_found, const char *tag, vob_op_t op, int no_snapshot_update) {
    constexpr const char *routine = "obj_inval_name";
    vob_read::trace_called(kModule, routine);
    if (empty(tag) || directory == 0 || empty(name)) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // named is passed on for the snapshot name update only.
    return inval_name(vobh, directory, nullptr, nullptr, named, name, lost_found, tag, op, no_snapshot_update);
}

extern "C" tbs_status_t obj_inval_name_oid(vob_vob_h_t vobh, const tbs_oid_t *directory,
                                           const tbs_oid_t *directory_element, const char *name, const char *tag,
                                           vob_op_t op, int no_snapshot_update) {
    constexpr const char *routine = "obj_inval_name_oid";
    vob_read::trace_called(kModule, routine);
    if (empty(tag) || null_oid(directory) || null_oid(directory_element) || empty(name)) return TBS_ST_OK;
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // No named object is known when working from oids, so 0 goes in its place and for lost_found.
    return inval_name(vobh, 0, directory, directory_element, 0, name, 0, tag, op, no_snapshot_update);
}

// Needs no VOB handle: only the view caches are invalidated, from the replica uuid and the
// directory oid, and the unnamed int is not used. A snapshot view is never updated here, only
// warned about unless no_snapshot_message is set.
extern "C" tbs_status_t obj_inval_oid_name_oid(const tbs_uuid_t *replica, const tbs_oid_t *directory,
                                               const char *name, const char *tag, int, int no_snapshot_message) {
    constexpr const char *routine = "obj_inval_oid_name_oid";
    vob_read::trace_called(kModule, routine);
    if (empty(tag) || null_oid(directory) || empty(name)) return TBS_ST_OK;
    if (replica == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    int is_snapshot = 0;
    const tbs_status_t status =
        invalidate("view_inval_name_oid", view_inval_name_oid != nullptr, &is_snapshot,
                   [&](int *out) { return view_inval_name_oid(tag, replica, directory, name, 1, out); });
    if (status != TBS_ST_OK) return inval_name_trouble(name, status);
    if (is_snapshot && !no_snapshot_message) {
        imsg_print(IMSG_WARNING, _obj_vob_msg_table_adr(), OBJ_MSG_WS_NOT_UPDATED);
    }
    // Success is returned even when the snapshot warning was printed.
    return TBS_ST_OK;
}
