// Removal of what a view holds in a VOB: its derived-object reference counts, the
// hyperlinks on its checked-out versions, its checkouts, stream, activity or work items,
// derived objects and config records. Each step commits on its own, so a failed call leaves
// what it removed removed and a second call goes on from there.
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_admin_procs.h"
#include "dbwirelib/db_derived_procs.h"
#include "ob_next_internal.h"
#include "ob_w_internal.h"
#include "vobstorlib/cr.h"
#include "vobstorlib/do.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_mount.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_next.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/pfl_view.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/utl_v.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/work.h"

using ob_w::kModule;

namespace ob_view_refs {

// Batch sizes for the cursor reads. Each is passed both as the collect template argument and as
// the limit to the matching next call, and the two must agree because the item array holds Batch
// entries. kCountBatch also sets how many reference-count updates share one write transaction in
// lower_ref_counts.
constexpr int kCountBatch = 32;
constexpr int kCkoutBatch = 16;
constexpr int kHlinkBatch = 16;
constexpr int kDoBatch = 32;
// Compared with the feature level that find_view reads. For example, level 5 logs
// VOB_OPLOG_OP_UNCHECKOUT_V0, while level 6 or 7 logs VOB_OPLOG_OP_UNCHECKOUT.
constexpr int kLevelFlaggedUncheckout = 6;  // from here an uncheckout is logged as 176
// Below this level, remove_process_refs goes through work_rm_view instead.
constexpr int kLevelStreams = 7;            // from here a process VOB keeps streams and activities

// An iteration's cursor, closed however the walk ends (a raised failure included).
class Cursor {
public:
    explicit Cursor(vob_vob_h_t vobh) : vobh_(vobh) {}
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
    // The cursor is closed only while it is still open. A walk that has run to its end has already
    // left the pointer null, and collect relies on that to stop looping.
    ~Cursor() {
        if (cursor_ != nullptr) ob_cursor_close(vobh_, &cursor_);
    }
    // The next call receives this address so it can open, advance and finally clear the cursor.
    ob_cursor_t **slot() { return &cursor_; }
    bool more() const { return cursor_ != nullptr; }

private:
    vob_vob_h_t vobh_;
    ob_cursor_t *cursor_ = nullptr;
};

// Every item of an iteration, Batch at a time: next(slot, items, &count) reads a batch. The
// whole list is read before anything is removed, so that removals cannot move the cursor
// past items it has not handed out.
template <class Item, int Batch, class Next>
tbs_status_t collect(vob_vob_h_t vobh, Next next, std::vector<Item> *all) {
    Cursor cursor(vobh);
    do {
        // Zeroed for each batch so that no entry carries data over from the previous read.
        Item items[Batch] = {};
        int count = 0;
        // A failed read returns at once. The Cursor destructor closes a cursor left open, and
        // batches appended before the failure stay in *all.
        if (const tbs_status_t status = next(cursor.slot(), items, &count); status != TBS_ST_OK) return status;
        // A batch is appended only if the cursor is still open after the read, so the read that
        // ends the walk adds no items.
        if (cursor.more()) all->insert(all->end(), items, items + count);
    } while (cursor.more());
    return TBS_ST_OK;
}

// The view's checkout records.
tbs_status_t view_checkouts(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, std::vector<ver_ckout_info_t> *checkouts) {
    // The lambda adapts ob_next_ckouts to the next(slot, items, &count) shape that collect
    // expects.
    return collect<ver_ckout_info_t, kCkoutBatch>(vobh, [&](ob_cursor_t **cursor, ver_ckout_info_t *items, int *count) {
        return ob_next_ckouts(vobh, view_uuid, cursor, kCkoutBatch, items, count);
    }, checkouts);
}

// The derived objects made in the view (by its dbid).
tbs_status_t view_dos(vob_vob_h_t vobh, tbs_dbid_t view, std::vector<tbs_dbid_t> *objects) {
    // This name is used in reports because every caller of view_dos is reached from
    // ob_delete_view_refs.
    constexpr const char *routine = "ob_delete_view_refs";
    return collect<tbs_dbid_t, kDoBatch>(vobh, [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
        // The inner lambda fills one batch from the server-side cursor in the main area. It
        // returns the database status, the served count and the source line to ob_batch_step.
        return ob_batch_step(vobh, routine, DB_AREA_MAIN, cursor, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
            ObBatch batch;
            batch.db_status = db_view_next_dos(dbh, view, server, kDoBatch, items, &batch.served);
            batch.line = __LINE__;
            return batch;
        });
    }, objects);
}

// The view's dbid in the VOB, 0 when the VOB does not know it; the feature level too when
// level is given.
tbs_status_t find_view(vob_vob_h_t vobh, const char *routine, const tbs_uuid_t *view_uuid, tbs_dbid_t *view,
                       int *level = nullptr) {
    *view = 0;
    // A read-level transaction that is ended or failed on every path below.
    vob_read::Level read(vobh, kModule, routine);
    if (const tbs_status_t status = read.start(); status != TBS_ST_OK) return status;
    db_dbid_t found = 0;
    // DB_NOT_FOUND counts as an answer and not an error, so *view keeps 0. Any other non-OK status
    // fails the read.
    if (const db_status_t db_status = db_view_find(read.dbh(), view_uuid, &found);
        db_status != DB_OK && db_status != DB_NOT_FOUND) {
        return read.fail_db(db_status, __LINE__);
    } else if (db_status == DB_OK) {
        *view = found;
    }
    // Only the first lookup in ob_delete_view_refs asks for the level. Later lookups just check
    // whether the view's dbid still exists.
    if (level != nullptr) {
        if (const tbs_status_t status = map_get_feature_level(vobh, level); status != TBS_ST_OK) {
            return read.fail(status, __LINE__);
        }
    }
    return read.end();
}

// Lowers each derived object's reference count by the view's count, a batch per write
// transaction of the link-count area.
tbs_status_t lower_ref_counts(vob_vob_h_t vobh, const char *routine, const tbs_uuid_t *view_uuid) {
    // One derived object paired with the count of references the view holds on it.
    struct Link {
        tbs_oid_t object;
        int count;
    };
    std::vector<Link> links;
    if (const tbs_status_t status = collect<Link, kCountBatch>(vobh, [&](ob_cursor_t **cursor, Link *items,
                                                                        int *count) {
            // The next call fills two parallel arrays. Their entries are joined into Link items
            // only when the read succeeds, and *count never exceeds kCountBatch.
            tbs_oid_t objects[kCountBatch] = {};
            int counts[kCountBatch] = {};
            const tbs_status_t read =
                do_lc_next_view_link_counts(vobh, view_uuid, cursor, kCountBatch, objects, counts, count);
            for (int i = 0; read == TBS_ST_OK && i < *count; ++i) items[i] = {objects[i], counts[i]};
            return read;
        }, &links);
        status != TBS_ST_OK) {
        return status;
    }
    // Each slice of kCountBatch links commits in its own transaction. For example, 70 links give
    // slices 0–31, 32–63 and 64–69. If the second slice fails, the first 32 updates stay
    // committed.
    for (std::size_t first = 0; first < links.size(); first += kCountBatch) {
        vob_read::Level write(vobh, kModule, routine);
        if (const tbs_status_t status = write.start_in(DB_AREA_DO_LINKS, DB_INTENT_WRITE); status != TBS_ST_OK) {
            return status;
        }
        for (std::size_t i = first; i < links.size() && i < first + kCountBatch; ++i) {
            // The negated count removes the view's whole share of the object's references in one
            // update.
            if (const tbs_status_t status = do_oid_update_ref(vobh, &links[i].object, view_uuid, -links[i].count);
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
        }
        if (const tbs_status_t status = write.end(); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// Whether a checkout of a replicated VOB is governed by another replica than local.
tbs_status_t mastered_elsewhere(vob_vob_h_t vobh, bool replicated, tbs_dbid_t local, const ver_ckout_info_t &checkout,
                                bool *elsewhere) {
    *elsewhere = false;
    // A VOB that is not replicated has no other replica, so the master is never looked up.
    if (!replicated) return TBS_ST_OK;
    tbs_dbid_t master = 0;
    if (const tbs_status_t status = ver_ckout_get_master(vobh, &checkout, &master); status != TBS_ST_OK) {
        return status;
    }
    *elsewhere = master != local;
    return TBS_ST_OK;
}

// Undoes the view's checkouts in one write transaction, each logged as an uncheckout on a
// replicated VOB; one another replica governs is kept and sets *left.
tbs_status_t uncheckout_all(vob_vob_h_t vobh, const char *routine, const tbs_uuid_t *view_uuid, int level,
                            tbs_dbid_t local, const vob_event_info_t *event, bool *left) {
    // One logged write covers listing every checkout and undoing it. The first failure leaves
    // through write.fail.
    vob_write::LoggedWrite write(vobh, kModule, routine, nullptr);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    int replicated = 0;
    std::vector<ver_ckout_info_t> checkouts;
    // The status is chained, so the checkout list is read only if the replication query succeeded.
    tbs_status_t status = map_is_replicated(vobh, &replicated);
    if (status == TBS_ST_OK) status = view_checkouts(vobh, view_uuid, &checkouts);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    for (const ver_ckout_info_t &checkout : checkouts) {
        bool elsewhere = false;
        if (status = mastered_elsewhere(vobh, replicated != 0, local, checkout, &elsewhere); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // A checkout mastered by another replica stays in place, and the caller is told through
        // *left.
        if (elsewhere) {
            *left = true;
            continue;
        }
        vob_oplog_data_t body{};
        body.op = level >= kLevelFlaggedUncheckout ? VOB_OPLOG_OP_UNCHECKOUT : VOB_OPLOG_OP_UNCHECKOUT_V0;
        // The oid is read before obj_delete removes the version, so the log entry can still name
        // the version.
        if (status = map_obj_get_oid(vobh, checkout.version, &body.body.uncheckout.ckout_ver_oid);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // TBS_ST_NOT_FOUND is accepted for a version that has no process definition associated
        // with it.
        if (status = procdef_disassoc_with_ver(vobh, checkout.version);
            status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) {
            return write.fail(status, __LINE__);
        }
        if (status = obj_delete(vobh, checkout.version, event); status != TBS_ST_OK) {
            imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgCkoutNotRemoved,
                       static_cast<long>(checkout.version));
            return write.fail(status, __LINE__);
        }
        // The uncheckout record is appended only after the version is deleted. The replicated flag
        // goes with it.
        if (status = write.append(body, 0, replicated != 0); status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    return write.end();
}

// The view's stream and activity (from feature level 7, in a process VOB) or its work items
// (below 7); what another replica masters is kept and sets *left.
tbs_status_t remove_process_refs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid, tbs_dbid_t view, int level,
                                 tbs_dbid_t local, const vob_event_info_t *event, bool *left) {
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    int kept = 0;
    if (level >= kLevelStreams) {
        int process_vob = 0;
        // A process-VOB check that fails returns its error. A VOB that is not a process VOB
        // returns TBS_ST_OK with nothing removed.
        if (const tbs_status_t status = map_is_pvob(vobh, &process_vob); status != TBS_ST_OK || !process_vob) {
            return status;
        }
        if (const tbs_status_t status = pfl_view_unset_activity(vobh, view_uuid, event, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        // kept becomes nonzero when part of the stream cannot be removed here, for example because
        // it is replicated.
        if (const tbs_status_t status = utl_view_remove_stream(vobh, view_uuid, view, replicated, &kept);
            status != TBS_ST_OK) {
            return status;
        }
    } else if (const tbs_status_t status = work_rm_view(vobh, view, replicated, local, view_uuid, &kept);
               status != TBS_ST_OK) {
        return status;
    }
    // Something kept by either path makes the final result a warning rather than a failure.
    if (kept != 0) *left = true;
    return TBS_ST_OK;
}

// Deletes the derived objects made in the view, each in its own transactions.
tbs_status_t delete_view_dos(vob_vob_h_t vobh, tbs_dbid_t view) {
    std::vector<tbs_dbid_t> objects;
    if (const tbs_status_t status = view_dos(vobh, view, &objects); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t object : objects) {
        // Each deletion stands alone. If one fails, the objects deleted before it stay deleted.
        if (const tbs_status_t status = do_delete(vobh, object, 1, 0); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// A hyperlink on a checked-out version waiting for removal.
struct Pending {
    // Filled by hlink_hlinkh_get_arrow. It gives the hyperlink's oid, the VOB holding it, and the
    // VOBs at either end.
    hlink_arrow_t arrow;
    // The handle as obj_next_hlinks returned it, kept for obj_cleanup_broken_ver_hlink.
    tbs_dbid_t handle;
    tbs_dbid_t version;
};

// Building the std::string copies the text, so the result outlives the stack buffer.
std::string oid_text(const tbs_oid_t &oid) {
    char text[TBS_ID_STR_SIZE] = "";
    return tbs_oid_to_str(&oid, text);
}

// The hyperlinks to remove from the view's checked-out versions.
tbs_status_t pending_hlinks(vob_vob_h_t vobh, const char *routine, const tbs_uuid_t *view_uuid, tbs_dbid_t local,
                            tbs_oid_t *vob_oid, std::vector<Pending> *pending) {
    vob_read::Level read(vobh, kModule, routine);
    if (const tbs_status_t status = read.start(); status != TBS_ST_OK) return status;
    int replicated = 0;
    std::vector<ver_ckout_info_t> checkouts;
    tbs_status_t status = map_is_replicated(vobh, &replicated);
    if (status == TBS_ST_OK) status = map_get_vob_oid(vobh, vob_oid);
    if (status == TBS_ST_OK) status = view_checkouts(vobh, view_uuid, &checkouts);
    // Every later step is skipped once status is not OK, so the first failure reaches read.fail at
    // the end.
    for (std::size_t i = 0; status == TBS_ST_OK && i < checkouts.size(); ++i) {
        bool elsewhere = false;
        status = mastered_elsewhere(vobh, replicated != 0, local, checkouts[i], &elsewhere);
        const tbs_dbid_t version = checkouts[i].version;
        // obj_next_hlinks is walked once for each of the two direction values.
        for (const int direction : {0, 1}) {
            // A version mastered elsewhere contributes no hyperlinks, so those hyperlinks stay.
            if (status != TBS_ST_OK || elsewhere) break;
            std::vector<tbs_dbid_t> handles;
            status = collect<tbs_dbid_t, kHlinkBatch>(vobh, [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
                return obj_next_hlinks(vobh, version, 0, direction, cursor, kHlinkBatch, items, count);
            }, &handles);
            for (std::size_t h = 0; status == TBS_ST_OK && h < handles.size(); ++h) {
                Pending item{{}, handles[h], version};
                status = hlink_hlinkh_get_arrow(vobh, handles[h], &item.arrow);
                // A hyperlink held in this VOB whose ends are in one VOB is skipped. Only
                // hyperlinks held elsewhere or crossing VOBs become pending. The value is used
                // only when the arrow was read successfully.
                const bool local_only = tbs_oid_eq(&item.arrow.hlink_vob, vob_oid) &&
                                        tbs_oid_eq(&item.arrow.from_vob, &item.arrow.to_vob);
                if (status == TBS_ST_OK && !local_only) pending->push_back(item);
            }
        }
    }
    if (status != TBS_ST_OK) return read.fail(status, __LINE__);
    return read.end();
}

// Deletes one pending hyperlink in the VOB that holds it, or cleans up the version's side
// when that VOB or the hyperlink cannot be found.
tbs_status_t remove_pending(vob_vob_h_t vobh, const tbs_oid_t &vob_oid, const Pending &item,
                            const vob_event_info_t *event) {
    const std::string holder_text = oid_text(item.arrow.hlink_vob);
    if (imsg_should_trace(kModule.tag, 2)) {
        const std::string trace =
            "Removing hyperlink " + oid_text(item.arrow.hlink) + " held by VOB " + holder_text + "\n";
        imsg_print_shared(IMSG_TRACE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT, trace.c_str());
    }
    // The handle stays this VOB's own when the hyperlink is held here. Otherwise the holding VOB
    // is looked up by oid.
    vob_vob_h_t holder = vobh;
    tbs_status_t found = TBS_ST_OK;
    if (!tbs_oid_eq(&item.arrow.hlink_vob, &vob_oid)) {
        int flag = 0;
        found = map_vob_oid_to_vobh(&item.arrow.hlink_vob, &holder, &flag);
    }
    tbs_dbid_t hlink = 0;
    if (found == TBS_ST_OK) found = map_obj_oid_to_dbid(holder, &item.arrow.hlink, &hlink);
    // If the holding VOB or the hyperlink in it cannot be found, only this version's side is
    // cleaned up, with the lookup status passed along.
    if (found != TBS_ST_OK) {
        return obj_cleanup_broken_ver_hlink(vobh, item.handle, event, item.version, oid_text(vob_oid).c_str(), found);
    }
    const tbs_status_t status = hlink_delete(holder, hlink, 0, 1, 0, 1, 0, event, nullptr, 1);
    if (status != TBS_ST_OK) {
        // The error names the holding VOB and the hyperlink's dbid there, and the status from
        // hlink_delete is still returned.
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgXvobHlinkNotRemoved, holder_text.c_str(),
                   static_cast<int>(hlink), imsg_strerror(status));
    }
    return status;
}

// The start of both removals: the call trace, then the refusal inside a transaction
// (internal error, 1001) and of a null view (1072).
tbs_status_t enter(vob_vob_h_t vobh, const char *routine, const tbs_uuid_t *view_uuid, int line) {
    // The call is traced before either refusal, so refused calls appear in the trace too.
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, line);
        status != TBS_ST_OK) {
        return status;
    }
    return view_uuid != nullptr ? TBS_ST_OK : vob_read::invalid_arg(kModule, routine, line);
}

}  // namespace ob_view_refs

// Collects the pending hyperlinks in one read, then removes each one outside that read. The first
// failed removal returns, and the removals before it stay done. local is supplied by the caller
// and used for the mastership test.
extern "C" tbs_status_t ob_destroy_view_ckout_xvob_hlinks(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid,
                                                          const vob_event_info_t *event, tbs_dbid_t local) {
    constexpr const char *routine = "ob_destroy_view_ckout_xvob_hlinks";
    if (const tbs_status_t status = ob_view_refs::enter(vobh, routine, view_uuid, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t vob_oid{};
    std::vector<ob_view_refs::Pending> pending;
    if (const tbs_status_t status = ob_view_refs::pending_hlinks(vobh, routine, view_uuid, local, &vob_oid, &pending);
        status != TBS_ST_OK) {
        return status;
    }
    // Last found, first removed.
    for (auto item = pending.rbegin(); item != pending.rend(); ++item) {
        if (const tbs_status_t status = ob_view_refs::remove_pending(vobh, vob_oid, *item, event);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// Runs the removals in order, and each one commits before the next starts. After each step that
// can remove the view's record, the view is looked up again, and a view that has disappeared ends
// the call with TBS_ST_OK. The level is read once, at the start.
extern "C" tbs_status_t ob_delete_view_refs(vob_vob_h_t vobh, const tbs_uuid_t *view_uuid,
                                            const vob_event_info_t *event) {
    constexpr const char *routine = "ob_delete_view_refs";
    if (const tbs_status_t status = ob_view_refs::enter(vobh, routine, view_uuid, __LINE__); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t view = 0;
    int level = 0;
    if (const tbs_status_t status = ob_view_refs::find_view(vobh, routine, view_uuid, &view, &level);
        status != TBS_ST_OK) {
        return status;
    }
    // Reference counts are lowered even when the VOB does not know the view, because they are
    // found by the view's uuid and not by its dbid.
    if (const tbs_status_t status = ob_view_refs::lower_ref_counts(vobh, routine, view_uuid); status != TBS_ST_OK) {
        return status;
    }
    // With no view record there are no checkouts, process references, derived objects or config
    // records to walk.
    if (view == 0) return TBS_ST_OK;
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return status;
    }
    // Hyperlinks are removed before the uncheckout, because pending_hlinks finds them through
    // checkouts that uncheckout_all deletes.
    if (const tbs_status_t status = ob_destroy_view_ckout_xvob_hlinks(vobh, view_uuid, event, local);
        status != TBS_ST_OK) {
        return status;
    }
    bool left = false;
    if (const tbs_status_t status =
            ob_view_refs::uncheckout_all(vobh, routine, view_uuid, level, local, event, &left);
        status != TBS_ST_OK) {
        return status;
    }
    // The view's record may have gone with the uncheckout, so its dbid is fetched again.
    if (const tbs_status_t status = ob_view_refs::find_view(vobh, routine, view_uuid, &view); status != TBS_ST_OK) {
        return status;
    }
    if (view != 0) {
        if (const tbs_status_t status =
                ob_view_refs::remove_process_refs(vobh, view_uuid, view, level, local, event, &left);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = ob_view_refs::delete_view_dos(vobh, view); status != TBS_ST_OK) {
            return status;
        }
    }
    // If the view's record is gone, status is TBS_ST_OK here, so the call succeeds.
    if (const tbs_status_t status = ob_view_refs::find_view(vobh, routine, view_uuid, &view);
        status != TBS_ST_OK || view == 0) {
        return status;
    }
    if (const tbs_status_t status = cr_delete_stranded_crs(vobh, view, 0, nullptr); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = ob_view_refs::find_view(vobh, routine, view_uuid, &view);
        status != TBS_ST_OK || view == 0) {
        return status;
    }
    // New derived objects mean a build still runs in the view.
    std::vector<tbs_dbid_t> objects;
    // After delete_view_dos, any derived object still listed was made while this call was running.
    if (const tbs_status_t status = ob_view_refs::view_dos(vobh, view, &objects); status != TBS_ST_OK) {
        return status;
    }
    if (!objects.empty()) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgViewDosCreated);
        return TBS_ST_FAILED;
    }
    if (const tbs_status_t status = cr_remove_view_refs(vobh, view_uuid, view); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = ob_view_refs::find_view(vobh, routine, view_uuid, &view); status != TBS_ST_OK) {
        return status;
    }
    // A deliberate keep wins. The call succeeds with a warning even when the view's record
    // remains.
    if (left) {
        imsg_print(IMSG_WARNING, _ob_vob_msg_table_adr(), ob_w::kMsgViewRefsLeft);
        return TBS_ST_OK;
    }
    // The view is still known although nothing was kept on purpose, so the removal is reported as
    // failed.
    if (view != 0) {
        imsg_print(IMSG_ERROR, _ob_vob_msg_table_adr(), ob_w::kMsgViewRefsLeft);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}
