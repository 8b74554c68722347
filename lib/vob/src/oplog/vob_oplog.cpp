// Public reads of the operation log: the export reads, their release, the dump of an entry,
// the order of an entry, and the plain calls on one entry's body.
#include "../vob_call.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"

namespace {

constexpr const char *kTag = "vob/oplog";

}  // namespace

extern "C" {

// Reads forward through the whole log. It passes reverse, start and stop as 0 and hands the
// caller's epoch filter to oplog_next_entries. one_only and the event room go through as given,
// and the flag after one_only is 0.
tbs_status_t vob_oplog_next_entries(vob_vob_h_t vobh, int filter_count, const vob_epoch_row_entry_t *filter, int max,
                                    int one_only, vob_event_legacy_info_t *events, oplog_cursor_t **cursor,
                                    vob_oplog_entry_t *entries, int *count) {
    return vob_barrier("vob_oplog_next_entries", vobh, [&] {
        return oplog_next_entries(vobh, 0, 0, 0, filter_count, filter, max, one_only, 0, events, cursor, entries,
                                  count);
    });
}

// Reads a range of the log with no filter (a count of 0 and a null filter). The direction and the
// start and stop orders come from the caller.
tbs_status_t vob_oplog_next_entries_in_range(vob_vob_h_t vobh, int reverse, vob_oplog_order_t start,
                                             vob_oplog_order_t stop, int max, int one_only,
                                             vob_event_legacy_info_t *events, oplog_cursor_t **cursor,
                                             vob_oplog_entry_t *entries, int *count) {
    return vob_barrier("vob_oplog_next_entries_in_range", vobh, [&] {
        return oplog_next_entries(vobh, reverse, start, stop, 0, nullptr, max, one_only, 0, events, cursor, entries,
                                  count);
    });
}

tbs_status_t vob_oplog_init_oplog_range(vob_vob_h_t vobh, int reverse, vob_oplog_order_t start, vob_oplog_order_t stop,
                                        int max, oplog_cursor_t **cursor, vob_oplog_entry_t *entries, int *count) {
    // No extras: no event is read, so the read needs no event room of the caller's.
    return vob_barrier("vob_oplog_init_oplog_range", vobh, [&] {
        // one_only is forced to 0, the flag after it is 1, and the event room is null.
        return oplog_next_entries(vobh, reverse, start, stop, 0, nullptr, max, 0, 1, nullptr, cursor, entries, count);
    });
}

tbs_status_t vob_oplog_free_entries(vob_vob_h_t vobh, oplog_cursor_t *cursor, int count, vob_oplog_entry_t *entries) {
    // Frees the entries a read served. The cursor and the count go along so oplog_free_entries can
    // match them to that read.
    return vob_barrier("vob_oplog_free_entries", vobh, [&] { return oplog_free_entries(vobh, cursor, count, entries); });
}

tbs_status_t vob_oplog_close_cursor(vob_vob_h_t vobh, oplog_cursor_t **cursor) {
    // The cursor is passed by address, so oplog_close_cursor can change the caller's pointer.
    return vob_barrier("vob_oplog_close_cursor", vobh, [&] { return oplog_close_cursor(vobh, cursor); });
}

tbs_status_t vob_oplog_dump_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, int long_form, int with_body,
                                  int lookup, const char *view) {
    return vob_barrier("vob_oplog_dump_entry", vobh,
                       [&] { return oplog_dump_entry(vobh, entry, long_form, with_body, lookup, view); });
}

tbs_status_t vob_oplog_id_to_order(vob_vob_h_t vobh, tbs_dbid_t replica, vob_oplog_id_t id, vob_oplog_order_t *order) {
    return vob_barrier("vob_oplog_id_to_order", vobh, [&] { return oplog_id_to_order(vobh, replica, id, order); });
}

tbs_status_t vob_oplog_get_ver_size(const vob_oplog_entry_t *entry, uint64_t *size, int *has_size) {
    // Runs outside vob_barrier because it reads only the given entry and takes no handle.
    return oplog_get_ver_size(entry, size, has_size);
}

tbs_status_t vob_label_oplog_decode_data(vob_vob_h_t vobh, const char *data, u_int length, tbs_dbid_t *dbid) {
    // Only dbid is checked here. A null or short buffer is left to oplog_decode_data, which then
    // fails.
    if (dbid == nullptr) return TBS_ST_INVALID_ARG;
    *dbid = 0;
    // The record lives on the stack. On success, decoded points at it. On failure,
    // oplog_decode_data has already released whatever was decoded and zeroed the record, so
    // nothing is left to free.
    vob_oplog_data_t body;
    vob_oplog_data_t *decoded = nullptr;
    tbs_status_t status = oplog_decode_data(data, length, &body, &decoded);
    if (status != TBS_ST_OK) {
        if (imsg_should_trace(kTag, 2)) imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "decode fail\n");
        return status;
    }
    // For both label operations, the label type is read through the mklabel member of the body.
    if (decoded->op == VOB_OPLOG_OP_MKLABEL || decoded->op == VOB_OPLOG_OP_RMLABEL) {
        const tbs_oid_t &lbtype = decoded->body.mklabel.lbtype_oid;
        // A null type oid skips the lookup and leaves dbid 0 with status OK.
        if (!tbs_oid_eq(&lbtype, &TBS_OID_NULL)) {
            status = map_obj_oid_to_dbid(vobh, &lbtype, dbid);
            // Any failed lookup resets dbid to 0. Only NOT_FOUND is then turned into success, and
            // every other error goes back to the caller.
            if (status != TBS_ST_OK) *dbid = 0;
            if (status == TBS_ST_NOT_FOUND) {
                // Not here yet: replay records the type as the missing input.
                oplog_save_missing_oid(&lbtype);
                status = TBS_ST_OK;
            }
        }
    } else {
        if (imsg_should_trace(kTag, 2)) {
            imsg_print_shared(IMSG_TRACE, kTag, nullptr, IMSG_LITERAL, "oplog is neither mklabel nor rmlabel: %d\n",
                              static_cast<int>(decoded->op));
        }
        // Any other operation leaves dbid 0 and answers INVALID_ARG.
        status = TBS_ST_INVALID_ARG;
    }
    // Runs on every path after a successful decode. It releases what the decoding allocated inside
    // the stack record.
    oplog_decode_free(&decoded);
    return status;
}

}  // extern "C"
