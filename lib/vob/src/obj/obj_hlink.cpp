// The hyperlinks at an object: their arrows in batches, the objects at their other ends,
// and the hyperlink of a type between two objects.
#include <vector>

#include "dbwirelib/db_label_procs.h"
#include "obj_rel_internal.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/obj_rel.h"

namespace {

using obj_rel::kTag;

// While tracing at level 1, a given hyperlink type must be one.
tbs_status_t check_hltype(vob_vob_h_t vobh, tbs_dbid_t hltype, const char *routine) {
    // A zero type means hyperlinks of any type, so there is nothing to check. Any other dbid must
    // be of the hyperlink type kind.
    if (hltype == 0) return TBS_ST_OK;
    return obj_rel::check_mtype(vobh, hltype, routine, {VOB_MTYPE_HLINK_TYPE});
}

// Prints catalog entry index with one integer, only when imsg_should_trace allows level 4 for the
// tag. value defaults to 0 for texts with no conversion.
void trace_line(int index, int value = 0) {
    if (imsg_should_trace(kTag, 4)) imsg_print_shared(IMSG_TRACE, kTag, _obj_vob_msg_table_adr(), index, value);
}

// A hyperlink that was found: its own VOB and dbid.
struct Found {
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t hlink = 0;
};

// Reads the info of each of count hyperlinks of vobh and answers the first whose chosen end
// (the to-end when to_end, else the from-end) is end_object of end_vobh.
tbs_status_t match_end(vob_vob_h_t vobh, const tbs_dbid_t *hlinks, int count, bool to_end, vob_vob_h_t end_vobh,
                       tbs_dbid_t end_object, Found *found) {
    // The loop also ends once found->hlink is set. A Found that already holds a match reads no
    // info, and entries after the first match are skipped.
    for (int i = 0; i < count && found->hlink == 0; ++i) {
        hlink_info_t info{};
        if (const tbs_status_t status = hlink_hlinkh_get_info(vobh, hlinks[i], STG_AREA_HEAP, 0, &info);
            status != TBS_ST_OK) {
            return status;
        }
        // to_end true compares the to-end of hyperlinks leaving the searched object, and false
        // compares the from-end of hyperlinks arriving at it. Both the VOB handle and the dbid
        // must agree, so an equal dbid in another VOB does not match.
        const vob_vob_h_t end_of = to_end ? info.to_vobh : info.from_vobh;
        const tbs_dbid_t object_of = to_end ? info.to_obj : info.from_obj;
        if (end_of == end_vobh && object_of == end_object) {
            // The hyperlink's own handle is kept beside its dbid because info reports it apart
            // from vobh.
            found->vobh = info.hlink_vobh;
            found->hlink = info.hlink;
        }
        hlink_free_hlink_info(&info);
    }
    return TBS_ST_OK;
}

// The read level of the well-known search, moved between the two handles.
class MovingLevel {
public:
    // A level still held at scope exit is aborted rather than ended, so an early return leaves no
    // level open. Only end() closes it normally.
    ~MovingLevel() { abort(); }
    // Reuses the held level when it is already on vobh, and otherwise ends the old level before
    // starting one on the new handle. Example: use(A), use(A), use(B) starts on A once, ends A,
    // then starts on B.
    tbs_status_t use(vob_vob_h_t vobh) {
        if (vobh == vobh_ && token_ != nullptr) return TBS_ST_OK;
        if (const tbs_status_t status = end(); status != TBS_ST_OK) return status;
        vobh_ = vobh;
        return map_db_start_trans(vobh_, DB_AREA_MAIN, DB_INTENT_READ, &token_);
    }
    tbs_status_t end() {
        if (token_ == nullptr) return TBS_ST_OK;
        const tbs_status_t status = map_db_end_trans(vobh_, &token_);
        if (status != TBS_ST_OK) abort();
        return status;
    }
    void abort() {
        if (token_ != nullptr) map_db_abort_trans(vobh_, &token_);
    }

private:
    vob_vob_h_t vobh_ = nullptr;
    db_db_h_t token_ = nullptr;
};

// The other object's side of the well-known search: the hyperlinks of the batch in hand and
// the following batches, until one starts at the object.
tbs_status_t scan_other_side(vob_vob_h_t other_vobh, tbs_dbid_t other_object, tbs_dbid_t other_type,
                             ob_cursor_t **cursor, tbs_dbid_t *batch, int count, vob_vob_h_t vobh, tbs_dbid_t object,
                             Found *found) {
    // Each pass matches the batch in hand before checking the cursor, so the batch read as the
    // cursor closes is still matched. The pass ends on an error, a match, or a spent cursor.
    for (;;) {
        // These hyperlinks arrive at other_object, so their from-end is compared with object in
        // vobh.
        if (const tbs_status_t status = match_end(other_vobh, batch, count, false, vobh, object, found);
            status != TBS_ST_OK || found->hlink != 0 || *cursor == nullptr) {
            return status;
        }
        // Overwrites batch and count in place. An empty batch with the cursor still open just
        // loops again.
        if (const tbs_status_t status = obj_next_hlinks(other_vobh, other_object, other_type, OBJ_HLINK_TO_OBJ, cursor,
                                                        OBJ_WK_HLINK_BATCH, batch, &count);
            status != TBS_ST_OK) {
            return status;
        }
    }
}

// Reads the other side's first batch first. If it is empty, nothing is found, and if it holds at
// most OBJ_WK_HLINK_SMALL, that side is scanned. Otherwise own batches are matched until one is
// larger than that first batch, and then the search switches sides, resuming from the held batch.
// Example: with the other first batch above the small limit, say 40, and own batches of 25 then
// 50, the 25 are matched, then the 50 trigger the switch.
tbs_status_t find_wk(MovingLevel &level, vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh,
                     tbs_dbid_t other_object, int wk_index, ob_cursor_t **own_cursor, ob_cursor_t **other_cursor,
                     Found *found) {
    if (const tbs_status_t status = level.use(other_vobh); status != TBS_ST_OK) return status;
    tbs_dbid_t other_type = 0;
    // The well-known type is looked up in each VOB on its own. A zero type returns OK with found
    // empty, which the caller reports as not found.
    if (const tbs_status_t status = map_get_wk_obj(other_vobh, wk_index, &other_type);
        status != TBS_ST_OK || other_type == 0) {
        return status;
    }
    tbs_dbid_t other_batch[OBJ_WK_HLINK_BATCH];
    int other_count = 0;
    // other_batch and other_count are kept so a later switch to this side loses no hyperlinks.
    if (const tbs_status_t status = obj_next_hlinks(other_vobh, other_object, other_type, OBJ_HLINK_TO_OBJ,
                                                    other_cursor, OBJ_WK_HLINK_BATCH, other_batch, &other_count);
        status != TBS_ST_OK || other_count == 0) {
        return status;
    }
    if (other_count <= OBJ_WK_HLINK_SMALL) {
        return scan_other_side(other_vobh, other_object, other_type, other_cursor, other_batch, other_count, vobh,
                               object, found);
    }
    if (const tbs_status_t status = level.use(vobh); status != TBS_ST_OK) return status;
    tbs_dbid_t type = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, wk_index, &type); status != TBS_ST_OK || type == 0) {
        return status;
    }
    do {
        tbs_dbid_t batch[OBJ_WK_HLINK_BATCH];
        int count = 0;
        // Hyperlinks leaving object are matched below by their to-end.
        if (const tbs_status_t status =
                obj_next_hlinks(vobh, object, type, OBJ_HLINK_FROM_OBJ, own_cursor, OBJ_WK_HLINK_BATCH, batch, &count);
            status != TBS_ST_OK) {
            return status;
        }
        // The other side is the shorter walk: scan it instead.
        if (count > other_count) {
            // The level moves back to the other VOB before scanning.
            if (const tbs_status_t status = level.use(other_vobh); status != TBS_ST_OK) return status;
            return scan_other_side(other_vobh, other_object, other_type, other_cursor, other_batch, other_count, vobh,
                                   object, found);
        }
        if (const tbs_status_t status = match_end(vobh, batch, count, true, other_vobh, other_object, found);
            status != TBS_ST_OK || found->hlink != 0) {
            return status;
        }
    } while (*own_cursor != nullptr);
    return TBS_ST_OK;
}

}  // namespace

// Fills hlinks with up to max hyperlink dbids at object in direction and sets *count. A bad
// argument zeroes *count where it can.
extern "C" tbs_status_t obj_next_hlinks(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                        ob_cursor_t **cursor, int max, tbs_dbid_t *hlinks, int *count) {
    if (vobh == nullptr || object == 0 || cursor == nullptr || hlinks == nullptr || count == nullptr || max <= 0) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_hlinks", __LINE__);
    }
    ob_trace_called(kTag, "obj_next_hlinks");
    return obj_rel::next_batch(vobh, "obj_next_hlinks", cursor, count,
                               [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
                                   // A type check failure goes back in status with db_status left
                                   // DB_OK, and the arrows are then not read.
                                   obj_rel::Step step{DB_OK, check_hltype(vobh, hltype, "obj_next_hlinks")};
                                   if (step.status != TBS_ST_OK) return step;
                                   step.db_status =
                                       db_obj_next_arrows(token, object, direction, hltype, server, max, hlinks, got);
                                   return step;
                               });
}

// Like obj_next_hlinks, but passes per_trans through to the server read.
extern "C" tbs_status_t obj_next_batch_hlinks(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                              ob_cursor_t **cursor, int max, int per_trans, tbs_dbid_t *hlinks,
                                              int *count) {
    if (vobh == nullptr || object == 0 || cursor == nullptr || hlinks == nullptr || count == nullptr || max <= 0) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_batch_hlinks", __LINE__);
    }
    ob_trace_called(kTag, "obj_next_batch_hlinks");
    return obj_rel::next_batch(
        vobh, "obj_next_batch_hlinks", cursor, count, [&](db_db_h_t token, db_rcursor_h_t *server, int *got) {
            obj_rel::Step step{DB_OK, check_hltype(vobh, hltype, "obj_next_batch_hlinks")};
            if (step.status != TBS_ST_OK) return step;
            trace_line(OBJ_MSG_BATCH_HLINKS_START, per_trans);
            step.db_status =
                db_obj_next_batch_arrows(token, object, direction, hltype, server, max, per_trans, hlinks, got);
            // The fallback ignores per_trans.
            if (step.db_status == DB_INCOMPATIBLE) {
                // An older server: asked the single-transaction way, on every call.
                trace_line(OBJ_MSG_BATCH_HLINKS_FALLBACK);
                step.db_status = db_obj_next_arrows(token, object, direction, hltype, server, max, hlinks, got);
            }
            return step;
        });
}

// Reads a batch of hyperlinks, then the objects at their ends, giving one vobhs, dbids and
// unavailable entry per hyperlink. reserved is ignored, and both options go straight to
// hlink_hlinkhs_get_objs.
extern "C" tbs_status_t obj_next_hlink_objs_genl(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype,
                                                 int reserved, int direction, int first_option, int second_option,
                                                 ob_cursor_t **cursor, int max, vob_vob_h_t *vobhs, tbs_dbid_t *dbids,
                                                 int *unavailable, int *count) {
    (void)reserved;
    ob_trace_called(kTag, "obj_next_hlink_objs_genl");
    if (vobh == nullptr || object == 0 || cursor == nullptr || max <= 0 || vobhs == nullptr || dbids == nullptr ||
        unavailable == nullptr || count == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(obj_rel::kModule, "obj_next_hlink_objs_genl", __LINE__);
    }
    // The local array caps a batch, so a max above OBJ_HLINK_OBJS_MAX asks for only
    // OBJ_HLINK_OBJS_MAX.
    tbs_dbid_t hlinks[OBJ_HLINK_OBJS_MAX];
    const int wanted = max < OBJ_HLINK_OBJS_MAX ? max : OBJ_HLINK_OBJS_MAX;
    // A failure here or below zeroes *count, so a failed call reports no entries.
    if (const tbs_status_t status = obj_next_hlinks(vobh, object, hltype, direction, cursor, wanted, hlinks, count);
        status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    if (*cursor == nullptr) return TBS_ST_OK;
    int any_unavailable = 0;
    if (const tbs_status_t status = hlink_hlinkhs_get_objs(vobh, hlinks, *count, direction, first_option,
                                                           second_option, vobhs, dbids, &any_unavailable);
        status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    // Each flag comes from its own returned handle: a null handle gives 1, and any other gives 0.
    for (int i = 0; i < *count; ++i) unavailable[i] = vobhs[i] == nullptr ? 1 : 0;
    return TBS_ST_OK;
}

extern "C" tbs_status_t obj_next_hlink_objs(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                            ob_cursor_t **cursor, int max, vob_vob_h_t *vobhs, tbs_dbid_t *dbids,
                                            int *unavailable, int *count) {
    return obj_next_hlink_objs_genl(vobh, object, hltype, 0, direction, 0, 0, cursor, max, vobhs, dbids, unavailable,
                                    count);
}

// Sets *has to 1 when object has at least one hyperlink of hltype (0 for any type) in direction.
// *has is cleared before the level starts, so it stays 0 on a later failure.
extern "C" tbs_status_t obj_has_hlink(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, int direction,
                                      int *has) {
    ob_trace_called(kTag, "obj_has_hlink");
    if (vobh == nullptr || object == 0 || has == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_has_hlink", __LINE__);
    }
    *has = 0;
    vob_read::Level level(vobh, obj_rel::kModule, "obj_has_hlink");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t hlink = 0;
    int count = 0;
    // Asks for one hyperlink at a time. It goes on while the cursor is open and nothing came back,
    // because a batch can be empty before the cursor is spent.
    do {
        if (const tbs_status_t status = obj_next_hlinks(vobh, object, hltype, direction, &cursor, 1, &hlink, &count);
            status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return level.fail(status, __LINE__);
        }
    } while (cursor != nullptr && count == 0);
    *has = count > 0 ? 1 : 0;
    if (const tbs_status_t status = ob_cursor_close(vobh, &cursor); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Finds a hyperlink of hltype whose from-end is object and whose to-end is other_object in
// other_vobh. It returns TBS_ST_NOT_FOUND with *hlink 0 when none matches.
extern "C" tbs_status_t obj_find_hlink(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh,
                                       tbs_dbid_t other_object, tbs_dbid_t hltype, vob_vob_h_t *hlink_vobh,
                                       tbs_dbid_t *hlink) {
    ob_trace_called(kTag, "obj_find_hlink");
    if (vobh == nullptr || object == 0 || hlink == nullptr) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_find_hlink", __LINE__);
    }
    *hlink = 0;
    if (hlink_vobh != nullptr) *hlink_vobh = nullptr;
    vob_mtype_t mtype = 0;
    // Unlike the batch readers, zero is not "any type" here. A hyperlink type is required and is
    // checked before the read level starts.
    if (hltype == 0) return vob_read::invalid_arg(obj_rel::kModule, "obj_find_hlink", __LINE__);
    if (const tbs_status_t status = map_obj_get_mtype(vobh, hltype, &mtype); status != TBS_ST_OK) return status;
    if (mtype != VOB_MTYPE_HLINK_TYPE) return vob_read::invalid_arg(obj_rel::kModule, "obj_find_hlink", __LINE__);
    vob_read::Level level(vobh, obj_rel::kModule, "obj_find_hlink");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    Found found;
    do {
        tbs_dbid_t handle = 0;
        int count = 0;
        // A step that returns no hyperlink gives count 0, so match_end reads nothing.
        tbs_status_t status = obj_next_hlinks(vobh, object, hltype, OBJ_HLINK_FROM_OBJ, &cursor, 1, &handle, &count);
        if (status == TBS_ST_OK) status = match_end(vobh, &handle, count, true, other_vobh, other_object, &found);
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return level.fail(status, __LINE__);
        }
    } while (cursor != nullptr && found.hlink == 0);
    if (const tbs_status_t status = ob_cursor_close(vobh, &cursor); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (hlink_vobh != nullptr) *hlink_vobh = found.vobh;
    *hlink = found.hlink;
    const tbs_status_t status = level.end();
    // A failed end outranks the search result. Otherwise an empty Found becomes TBS_ST_NOT_FOUND.
    return status != TBS_ST_OK ? status : found.hlink != 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
}

// Unlike obj_find_hlink, other_vobh must be non-null, and the type comes from wk_index in each
// VOB. Both cursors are closed whatever find_wk returns.
extern "C" tbs_status_t obj_find_wk_hlink(vob_vob_h_t vobh, tbs_dbid_t object, vob_vob_h_t other_vobh,
                                          tbs_dbid_t other_object, int wk_index, vob_vob_h_t *hlink_vobh,
                                          tbs_dbid_t *hlink) {
    ob_trace_called(kTag, "obj_find_wk_hlink");
    if (vobh == nullptr || object == 0 || other_vobh == nullptr || other_object == 0 || hlink == nullptr ||
        map_wk_obj_mtype(wk_index) != VOB_MTYPE_HLINK_TYPE) {
        return vob_read::invalid_arg(obj_rel::kModule, "obj_find_wk_hlink", __LINE__);
    }
    *hlink = 0;
    if (hlink_vobh != nullptr) *hlink_vobh = nullptr;
    MovingLevel level;
    ob_cursor_t *own_cursor = nullptr;
    ob_cursor_t *other_cursor = nullptr;
    Found found;
    tbs_status_t status =
        find_wk(level, vobh, object, other_vobh, other_object, wk_index, &own_cursor, &other_cursor, &found);
    const tbs_status_t closed_own = ob_cursor_close(vobh, &own_cursor);
    const tbs_status_t closed_other = ob_cursor_close(other_vobh, &other_cursor);
    // The first failure wins: find_wk's, then the own cursor's close, then the other's.
    if (status == TBS_ST_OK) status = closed_own != TBS_ST_OK ? closed_own : closed_other;
    if (status != TBS_ST_OK) return status;  // the level aborts
    if (const tbs_status_t ended = level.end(); ended != TBS_ST_OK) return ended;
    if (hlink_vobh != nullptr) *hlink_vobh = found.vobh;
    *hlink = found.hlink;
    return found.hlink != 0 ? TBS_ST_OK : TBS_ST_NOT_FOUND;
}
