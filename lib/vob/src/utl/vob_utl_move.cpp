// Moving an element: the VOB change between the trigger firings, with the views that show
// either side kept in step.
#include "vobstorlib/vob_utl_move.h"

#include <cerrno>
#include <string>

#include "../map/vob_ob_peers.h"
#include "../read_frame.h"
#include "../vob_call.h"
#include "../vob_triggers.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/unix_nt.h"
#include "../ob/ob_cursor_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "utl_vocab.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_resolve.h"

namespace {

// Tags and source name used for error reports from this file.
constexpr vob_read::Module kModule{"vob/utl", "lib/vob/vob_utl_move"};
constexpr size_t kDirSize = 1024;
constexpr size_t kLeafSize = 256;
constexpr size_t kTagSize = 256;
// Checkout records are read from the element's cursor this many at a time.
constexpr int kCkoutBatch = 8;
// Operation code passed to obj_inval_name for the source name.
constexpr vob_op_t kOpRmname = 17;
// Operation code passed to obj_inval_name for the destination name.
constexpr vob_op_t kOpLnname = 32;
// Message numbers in the utl message table used by move and check_cycle.
constexpr int kMsgCheckedOutElsewhere = 137;
constexpr int kMsgCycle = 144;
constexpr int kMsgOtherView = 650;
constexpr int kMsgSnapshotNotUpdated = 652;

// One side of the move as the user sees it: the pathname's directory and leaf and the view
// that directory lies in (empty tag, nil uuid outside any view).
struct Side {
    std::string dir;
    std::string leaf;
    char tag[kTagSize] = "";
    tbs_uuid_t view_uuid = TBS_UUID_NULL;
    bool snapshot = false;
};

// Splits the pathname and asks which view holds its directory; a failed split is logged but the
// code goes on with the buffers as they are.
void locate(const char *pname, Side *side) {
    char dir[kDirSize] = "";
    char leaf[kLeafSize] = "";
    if (fileutl_strip_leaf(pname, sizeof dir, dir, sizeof leaf, leaf) != TBS_ST_OK) {
        tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TOO_LONG, kModule.source, __LINE__, 0);
    }
    // A bare leaf such as "foo" has an empty directory, which becomes ".".
    side->dir = dir[0] != '\0' ? dir : ".";
    side->leaf = leaf;
    int is_snapshot = 0;
    // A missing view client or a failed query leaves the side outside any view: empty tag, nil
    // uuid, not a snapshot.
    if (view_get_view_info_ws == nullptr ||
        view_get_view_info_ws(side->dir.c_str(), 0, side->tag, sizeof side->tag, nullptr, 0, nullptr, 0, nullptr, 0,
                              &side->view_uuid, &is_snapshot) != TBS_ST_OK) {
        side->tag[0] = '\0';
        side->view_uuid = TBS_UUID_NULL;
        is_snapshot = 0;
    }
    side->snapshot = is_snapshot != 0;
}

// The snapshot view of a directory opened, with the directory relative to its root.
class Snapshot {
public:
    Snapshot() = default;
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;
    // The handle is freed only when open obtained it.
    ~Snapshot() {
        if (handle_ != nullptr && ws_free_handle != nullptr) ws_free_handle(&handle_);
    }
    // Returns TBS_ST_NOT_APPLICABLE without the snapshot client; on success the remainder gets a
    // leading backslash, e.g. "src\lib" becomes "\src\lib".
    tbs_status_t open(const std::string &dir) {
        if (ws_get_view_ext == nullptr) return TBS_ST_NOT_APPLICABLE;
        char rest[kDirSize];
        if (const tbs_status_t status = ws_get_view_ext(dir.c_str(), 0, &handle_, nullptr, sizeof rest, rest);
            status != TBS_ST_OK) {
            return status;
        }
        relative_ = std::string("\\") + rest;
        return TBS_ST_OK;
    }
    ws_h_t *handle() const { return handle_; }
    const std::string &relative() const { return relative_; }

private:
    ws_h_t *handle_ = nullptr;
    std::string relative_;
};

// Whether the snapshot view's load rules let the name move; 1001 when they do not.
tbs_status_t check_snapshot_rename(const Side &source, const Side &dest) {
    Snapshot from;
    Snapshot to;
    if (const tbs_status_t status = from.open(source.dir); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = to.open(dest.dir); status != TBS_ST_OK) return status;
    if (ws_is_rename_ok == nullptr) return TBS_ST_NOT_APPLICABLE;
    int ok = 0;
    if (const tbs_status_t status = ws_is_rename_ok(from.handle(), from.relative().c_str(), source.leaf.c_str(),
                                                    to.relative().c_str(), 0, &ok);
        status != TBS_ST_OK) {
        return status;
    }
    return ok != 0 ? TBS_ST_OK : TBS_ST_FAILED;
}

// Refuses to put a directory element below itself: from the destination directory upward,
// each pathname that resolves in a VOB must not be the element.
tbs_status_t check_cycle(vob_vob_h_t vobh, tbs_dbid_t object, const std::string &dest_dir) {
    char path[kDirSize];
    if (const tbs_status_t status = fileutl_abspn(dest_dir.c_str(), sizeof path, path); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED_PATH, "fileutl_abspn",
                   dest_dir.c_str(), imsg_strerror(errno));
        return TBS_ST_FAILED;
    }
    for (std::string current = path;;) {
        vob_vob_h_t found_vob = nullptr;
        tbs_dbid_t found = 0;
        // The walk stops with OK at the first pathname that does not resolve in a VOB, which ends
        // the search above the VOB's root.
        if (vob_resolve_vob_obj(current.c_str(), 1, 0, &found_vob, &found) != TBS_ST_OK) return TBS_ST_OK;
        tbs_dbid_t element = 0;
        // Only objects in the same VOB handle are mapped to their element and compared.
        if (found_vob == vobh && obj_get_elem(vobh, found, &element) == TBS_ST_OK && element == object) {
            imsg_print(IMSG_ERROR, _utl_vob_msg_table_adr(), kMsgCycle, dest_dir.c_str());
            return TBS_ST_FAILED;
        }
        char parent[kDirSize];
        // Stops at the top: an empty parent, or a parent equal to the current path as for "/".
        if (fileutl_strip_leaf(current.c_str(), sizeof parent, parent, 0, nullptr) != TBS_ST_OK ||
            parent[0] == '\0' || current == parent) {
            return TBS_ST_OK;
        }
        current = parent;
    }
}

// Where the element is checked out: in the view of both sides (here) or in another view.
struct Checkouts {
    bool here = false;
    bool elsewhere = false;
};

// Walks every checkout of the element in batches; with a nil view every checkout counts as
// elsewhere.
tbs_status_t find_checkouts(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_uuid_t &view, Checkouts *found) {
    return ob_cursor_walk<ver_ckout_info_t, kCkoutBatch>(
        vobh,
        [&](ob_cursor_t **cursor, ver_ckout_info_t *infos, int *count) {
            return elem_next_ckouts(vobh, element, cursor, kCkoutBatch, infos, count);
        },
        [&](const ver_ckout_info_t &info) -> tbs_status_t {
            if (!tbs_uuid_eq(&view, &TBS_UUID_NULL) && tbs_uuid_eq(&info.view_uuid, &view)) {
                found->here = true;
            } else {
                found->elsewhere = true;
            }
            return TBS_ST_OK;
        });
}

// Order: checks that change nothing, pre-operation triggers, the catalog change, then view
// follow-up and post-operation triggers.
tbs_status_t move(vob_vob_h_t vobh, tbs_dbid_t source_dir, const char *source_name, tbs_dbid_t dest_dir,
                  const char *dest_name, tbs_dbid_t object, const char *source_pname, const char *dest_pname,
                  const vob_event_info_t *event) {
    constexpr const char *routine = "vob_utl_move";
    // Refused inside an open transaction, before any argument is checked.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    if (source_name == nullptr || dest_name == nullptr || source_pname == nullptr || dest_pname == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_mtype_t mtype = 0;
    // The object type decides the cycle check and the checkout search below.
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;

    Side source;
    Side dest;
    locate(source_pname, &source);
    locate(dest_pname, &dest);
    // Involving a snapshot view requires both sides in the same view and a rename allowed by that
    // view's load rules.
    if (source.snapshot || dest.snapshot) {
        if (!tbs_uuid_eq(&source.view_uuid, &dest.view_uuid)) {
            char text[1024];
            imsg_snprintf(text, sizeof text, _utl_vob_msg_table_adr(), kMsgOtherView);
            imsg_print(IMSG_ERROR, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_RENAME, source_pname, dest_pname,
                       text);
            return TBS_ST_FAILED;
        }
        if (const tbs_status_t status = check_snapshot_rename(source, dest); status != TBS_ST_OK) return status;
    }
    // Only a directory element can be moved below itself.
    if (mtype == VOB_MTYPE_DIR_ELEM) {
        if (const tbs_status_t status = check_cycle(vobh, object, dest.dir); status != TBS_ST_OK) return status;
    }

    // trig_move gathers the move's triggers into the session's slot; a failing pre-operation
    // trigger stops the move before the catalog changes.
    vob_triggers::Session triggers(vobh);
    if (const tbs_status_t status =
            trig_move(vobh, source_dir, source_name, dest_dir, dest_name, object, source_pname, dest_pname,
                      source.tag, dest.tag, event, triggers.slot());
        status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = triggers.fire_pre(); status != TBS_ST_OK) return status;
    // The catalog change itself; on failure nothing in any view is updated and no post trigger
    // fires.
    if (const tbs_status_t status =
            nsdir_recat_obj(vobh, source_dir, source_name, dest_dir, dest_name, object, 1, event);
        status != TBS_ST_OK) {
        return status;
    }

    // The name has moved: from here on the views are only brought in step.
    if (source.tag[0] != '\0') (void)obj_inval_name(vobh, source_dir, 0, source_name, 0, source.tag, kOpRmname, 1);
    // Each side is invalidated only when it lies in a view, and the results are ignored.
    if (dest.tag[0] != '\0') (void)obj_inval_name(vobh, dest_dir, 0, dest_name, 0, dest.tag, kOpLnname, 1);
    Checkouts checkouts;
    // Only file and directory elements have their checkouts looked up.
    if (mtype == VOB_MTYPE_FILE_ELEM || mtype == VOB_MTYPE_DIR_ELEM) {
        // Checkouts count as here only when both sides are in the same non-nil view; otherwise the
        // nil view makes every checkout elsewhere.
        const bool one_view = !tbs_uuid_eq(&source.view_uuid, &TBS_UUID_NULL) &&
                              tbs_uuid_eq(&source.view_uuid, &dest.view_uuid);
        const tbs_uuid_t view = one_view ? source.view_uuid : TBS_UUID_NULL;
        if (const tbs_status_t status = find_checkouts(vobh, object, view, &checkouts); status != TBS_ST_OK) {
            return status;
        }
    }
    // Outside a snapshot, a checkout in this view is renamed in the file system too; a failure
    // only warns because the catalog has already changed.
    if (!source.snapshot && checkouts.here && unix_nt_rename(source_pname, dest_pname) != 0) {
        imsg_print(IMSG_WARNING, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CANT_RENAME, source_pname, dest_pname,
                   imsg_strerror(errno));
    }
    // For a snapshot source the pathname is stat'ed through the view client and the result
    // ignored.
    if (source.snapshot && view_get_xstat != nullptr) {
        view_vstat_t vstat{};
        (void)view_get_xstat(source_pname, 0, &vstat, nullptr, nullptr, nullptr, nullptr);
    }
    if (checkouts.elsewhere) imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), kMsgCheckedOutElsewhere, dest_pname);
    // The snapshot view's own record of the move is updated; a failure only warns.
    if (source.snapshot) {
        if (const tbs_status_t status =
                obj_move_ws_obj(source.dir.c_str(), source.leaf.c_str(), dest.dir.c_str(), dest.leaf.c_str());
            status != TBS_ST_OK) {
            imsg_print(IMSG_WARNING, _utl_vob_msg_table_adr(), kMsgSnapshotNotUpdated, source_pname, dest_pname,
                       tbs_strerror(status));
        }
    }
    // Post-operation triggers fire after all view updates, and the move reports OK whatever the
    // warnings above.
    triggers.fire_post(object);
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t vob_utl_move(vob_vob_h_t vobh, tbs_dbid_t source_dir, const char *source_name,
                                     tbs_dbid_t dest_dir, const char *dest_name, tbs_dbid_t object,
                                     const char *source_pname, const char *dest_pname, const vob_event_info_t *event) {
    // Runs move inside vob_barrier for vobh; the lambda takes the arguments by reference.
    return vob_barrier("vob_utl_move", vobh, [&] {
        return move(vobh, source_dir, source_name, dest_dir, dest_name, object, source_pname, dest_pname, event);
    });
}
