// The export read of the local log: entries in order from a start order or from where a
// receiver's epoch row ends, in buffers of up to 128 stored entries that a cursor keeps
// between calls, each handed out in the library form with its event, the version it created
// and the config-record chain of a derived-object checkin.
#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_event.h"
#include "dbwirelib/db_event_procs.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_replica_procs.h"
#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "oplog_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/do.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/replica.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/ver.h"

struct oplog_cursor {
    struct Slot {
        int count;               // stored entries in buffer
        int handed_out;          // of them handed out and not yet released
        db_oplog_entry_t *buffer;
        uint64_t fetched;        // when the buffer was filled: slots are released oldest first
    };
    int consumed;  // entries of the current buffer already passed
    int current;   // the slot being read; -1 when the next read fetches
    Slot *slots;
    int slot_count;
    vob_oplog_order_t next_start;  // the order the next fetch reads after
    bool short_batch;              // the current buffer came back with fewer than 128 entries
    bool done;                     // the stop order was passed
    uint64_t fetches;
};

namespace {

constexpr vob_read::Module kModule{"vob/oplog", __FILE__};
constexpr int kBatch = 128;
constexpr int kFirstSlots = 16;
constexpr int kModernEventLevel = 7;
constexpr size_t kNameSize = 256;
constexpr size_t kPathSize = 1024;

using Slot = oplog_cursor::Slot;

void release_buffer(Slot &slot) {
    if (slot.buffer == nullptr) return;
    db_oplog_free_entries(nullptr, slot.buffer, slot.count);
    stg_free(slot.buffer);
    slot = Slot{};
}

tbs_status_t make_cursor(oplog_cursor_t **made) {
    auto *cursor = static_cast<oplog_cursor_t *>(stg_malloc(sizeof(oplog_cursor_t)));
    if (cursor == nullptr) return TBS_ST_NO_MEMORY;
    *cursor = oplog_cursor_t{};
    cursor->current = -1;
    cursor->slots = static_cast<Slot *>(stg_malloc(sizeof(Slot) * kFirstSlots));
    if (cursor->slots == nullptr) {
        stg_free(cursor);
        return TBS_ST_NO_MEMORY;
    }
    std::fill_n(cursor->slots, kFirstSlots, Slot{});
    cursor->slot_count = kFirstSlots;
    *made = cursor;
    return TBS_ST_OK;
}

// The first slot without a buffer, the slots doubled when every one has one; -1 when memory
// runs out.
int free_slot(oplog_cursor_t *cursor) {
    for (int i = 0; i < cursor->slot_count; ++i) {
        if (cursor->slots[i].buffer == nullptr) return i;
    }
    const int grown = cursor->slot_count * 2;
    auto *slots = static_cast<Slot *>(stg_realloc(cursor->slots, sizeof(Slot) * static_cast<size_t>(grown)));
    if (slots == nullptr) return -1;
    std::fill(slots + cursor->slot_count, slots + grown, Slot{});
    const int first = cursor->slot_count;
    cursor->slots = slots;
    cursor->slot_count = grown;
    return first;
}

void release_extras(vob_vob_h_t vobh, vob_oplog_entry_t &entry) {
    if (entry.event != nullptr) {
        db_event_legacy_free(nullptr, entry.event);
        entry.event = nullptr;
        entry.event_count = 0;
    }
    if (entry.cr_info != nullptr) {
        oplog_free_cr_info(vobh, entry.cr_info);
        stg_free(entry.cr_info);
        entry.cr_info = nullptr;
    }
}

// The name of a replica for the filter messages, or "(dbid: n)".
void replica_label(vob_vob_h_t vobh, tbs_dbid_t replica, char (&name)[kNameSize]) {
    name[0] = '\0';
    if (obj_get_name_sil(vobh, replica, sizeof name, name) != TBS_ST_OK || name[0] == '\0') {
        imsg_snprintf(name, sizeof name, _oplog_vob_msg_table_adr(), OPLOG_MSG_DBID, static_cast<unsigned long>(replica));
    }
}

// What one call reads with.
struct Export {
    vob_vob_h_t vobh;
    vob_read::Level &level;
    bool no_extras;
    int feature_level;
    utl_trans_restart_t *restart;
    hash_table_t *sent;
    // The origins met in this call: a log holds the entries of few replicas, so each one's
    // identifier is read once per call rather than once per entry.
    std::vector<std::pair<tbs_dbid_t, tbs_oid_t>> origins;

    tbs_status_t origin_oid(tbs_dbid_t replica, tbs_oid_t *oid) {
        for (const auto &[dbid, known] : origins) {
            if (dbid == replica) {
                *oid = known;
                return TBS_ST_OK;
            }
        }
        if (const tbs_status_t status = map_obj_get_oid(vobh, replica, oid); status != TBS_ST_OK) return status;
        origins.emplace_back(replica, *oid);
        return TBS_ST_OK;
    }
};

// The receiver lacks the entry after {replica, id} when the local row holds newer entries of
// that replica: that entry must be in the log. *ok false after messages 22, 23 and 17 when
// it is not (the first entry of the replica found after order, when there is one, named).
tbs_status_t check_next(Export &ex, const vob_epoch_row_entry_t &position, vob_oplog_order_t order, bool *ok) {
    *ok = true;
    vob_oplog_order_t next = 0;
    db_status_t db_status = db_oplog_find_entry(ex.level.dbh(), position.replica_dbid, position.oplog_id + 1, &next,
                                                nullptr);
    if (db_status == DB_OK) return TBS_ST_OK;
    if (db_status != DB_NOT_FOUND) return ex.level.fail_db(db_status, __LINE__);
    // Not there: the first entry of the replica after the position, if any, is named.
    bool found = false;
    vob_oplog_id_t found_id = 0;
    vob_oplog_order_t from = order;
    db_oplog_entry_t batch[kBatch];
    for (bool more = true; more && !found;) {
        int got = 0;
        db_status = db_oplog_next_entries(ex.level.dbh(), 0, from, kBatch, batch, &got);
        if (db_status != DB_OK) return ex.level.fail_db(db_status, __LINE__);
        for (int i = 0; i < got && !found; ++i) {
            if (batch[i].replica == position.replica_dbid) {
                found = true;
                found_id = batch[i].id;
            }
            from = batch[i].order;
        }
        db_oplog_free_entries(nullptr, batch, got);
        more = got == kBatch;
    }
    char name[kNameSize];
    replica_label(ex.vobh, position.replica_dbid, name);
    const imsg_msg_table_t *catalog = _oplog_vob_msg_table_adr();
    imsg_print(IMSG_ERROR, catalog, OPLOG_MSG_NO_ENTRY, name, static_cast<unsigned long>(position.oplog_id));
    if (found && found_id != position.oplog_id + 1) {
        imsg_print(IMSG_ERROR, catalog, OPLOG_MSG_FIRST_ENTRY, name, static_cast<unsigned long>(found_id));
    }
    imsg_print(IMSG_ERROR, catalog, OPLOG_MSG_GAP);
    *ok = false;
    return TBS_ST_OK;
}

// The order a new filtered read starts after: the smallest local order of the filter's
// positions (a position of id 0 holds nothing of its replica: the log's start), each
// checked against the local epoch row. A position the log no longer holds: the database's
// status; a failed check: 1001.
tbs_status_t filter_start(Export &ex, int filter_count, const vob_epoch_row_entry_t *filter, vob_oplog_order_t *start) {
    tbs_dbid_t local = 0;
    if (const tbs_status_t status = map_get_wk_obj(ex.vobh, MAP_WKOBJ_LOCAL_REPLICA, &local); status != TBS_ST_OK) {
        return ex.level.fail(status, __LINE__);
    }
    vob_epoch_row_entry_t *row = nullptr;
    int row_count = 0;
    if (const tbs_status_t status = replica_get_epoch_row(ex.vobh, local, STG_AREA_HEAP, &row, &row_count);
        status != TBS_ST_OK) {
        return ex.level.fail(status, __LINE__);
    }
    vob_oplog_order_t smallest = std::numeric_limits<vob_oplog_order_t>::max();
    bool failed = false;
    tbs_status_t status = TBS_ST_OK;
    for (int i = 0; i < filter_count && status == TBS_ST_OK; ++i) {
        const vob_epoch_row_entry_t &position = filter[i];
        vob_oplog_order_t order = 0;
        if (position.oplog_id != 0) {
            const db_status_t db_status =
                db_oplog_find_entry(ex.level.dbh(), position.replica_dbid, position.oplog_id, &order, nullptr);
            if (db_status != DB_OK) {
                status = ex.level.fail_db(db_status, __LINE__);
                break;
            }
        }
        smallest = std::min(smallest, order);
        for (int j = 0; j < row_count && status == TBS_ST_OK; ++j) {
            if (row[j].replica_dbid != position.replica_dbid || row[j].oplog_id <= position.oplog_id) continue;
            bool ok = true;
            status = check_next(ex, position, order, &ok);
            failed = failed || !ok;
            break;
        }
    }
    replica_free_epoch_row(ex.vobh, local, row, row_count);
    if (status != TBS_ST_OK) return status;
    if (failed) return ex.level.fail(TBS_ST_FAILED, __LINE__);
    *start = smallest;
    return TBS_ST_OK;
}

bool passes(const db_oplog_entry_t &stored, int filter_count, const vob_epoch_row_entry_t *filter) {
    if (filter_count <= 0 || filter == nullptr) return true;
    for (int i = 0; i < filter_count; ++i) {
        if (filter[i].replica_dbid == stored.replica && filter[i].oplog_id < stored.id) return true;
    }
    return false;
}

// The entry's event into *room in the legacy form; *found false when the database no longer
// holds it.
tbs_status_t read_event(Export &ex, db_dbid_t event, vob_event_legacy_info_t *room, bool *found) {
    *found = false;
    *room = vob_event_legacy_info_t{};
    db_status_t db_status = DB_OK;
    if (ex.feature_level >= kModernEventLevel) {
        vob_event_info_t modern{};
        db_status = db_event_get_info(ex.level.dbh(), event, &modern);
        if (db_status == DB_OK) {
            room->area = STG_AREA_HEAP;
            room->kind = modern.kind;
            room->time = modern.time.tv_sec;
            room->login_name = modern.login_name;
            room->group_name = modern.group_name;
            room->full_name = modern.full_name;
            room->host_name = modern.host_name;
            room->comment = modern.comment;
            room->further_dbid = modern.further_dbid;
            room->op = modern.op;
        }
    } else {
        db_status = db_event_legacy_get_info(ex.level.dbh(), event, room);
    }
    if (db_status == DB_DBID_NOT_FOUND) return TBS_ST_OK;
    if (db_status != DB_OK) return ex.level.fail_db(db_status, __LINE__);
    *found = true;
    return TBS_ST_OK;
}

// The version the record created, when this replica holds it with its data.
tbs_status_t created_version(Export &ex, const tbs_oid_t &named, vob_oplog_entry_t *out, tbs_dbid_t *version) {
    *version = 0;
    if (tbs_oid_eq(&named, &TBS_OID_NULL)) return TBS_ST_OK;
    tbs_status_t status = map_obj_oid_to_dbid(ex.vobh, &named, version);
    if (status == TBS_ST_NOT_FOUND) {
        *version = 0;
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return status;
    char path[kPathSize];
    status = ver_get_data_pname(ex.vobh, *version, &named, 0, 1, sizeof path, path);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    out->version_oid = named;
    return TBS_ST_OK;
}

// The chain of a derived-object checkin's record, the predecessor's record marked as sent
// first so that the chain refers to it. Memory running out here gives 1062.
tbs_status_t record_chain(Export &ex, const tbs_oid_t &named, tbs_dbid_t version, vob_oplog_entry_t *out) {
    if (version == 0) return TBS_ST_OK;
    tbs_dbid_t record = 0;
    tbs_status_t status = do_oid_get_crh(ex.vobh, &named, &record);
    if (status == TBS_ST_NOT_FOUND || (status == TBS_ST_OK && record == 0)) return TBS_ST_OK;
    if (status != TBS_ST_OK) return status;
    tbs_dbid_t pred = 0;
    if (status = ver_get_pred_ver(ex.vobh, version, &pred); status != TBS_ST_OK) return status;
    if (pred != 0) {
        vob_mtype_t mtype = 0;
        if (status = map_obj_get_mtype(ex.vobh, pred, &mtype); status != TBS_ST_OK) return status;
        tbs_dbid_t pred_record = 0;
        if (mtype == VOB_MTYPE_DO_VERSION) {
            status = do_get_crh(ex.vobh, pred, &pred_record);
            if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
        }
        if (pred_record != 0 && (ex.sent == nullptr || hash_int_lookup(ex.sent, pred_record) == nullptr)) {
            status = oplog_build_cr_chain(ex.vobh, &ex.sent, pred_record, nullptr, ex.level.handle(), ex.restart);
            if (status != TBS_ST_OK) return status;
        }
    }
    auto *node = static_cast<oplog_cr_info_t *>(stg_malloc(sizeof(oplog_cr_info_t)));
    if (node == nullptr) return TBS_ST_NO_MEMORY;
    *node = oplog_cr_info_t{};
    status = oplog_build_cr_chain(ex.vobh, &ex.sent, record, node, ex.level.handle(), ex.restart);
    if (status != TBS_ST_OK) {
        stg_free(node);
        return status;
    }
    out->cr_info = node;
    return TBS_ST_OK;
}

// Fills *out from stored; its event goes to *event_room. *chain_memory is set when the
// failure is memory running out while the chain was built. On failure nothing of out is
// left to release.
tbs_status_t fill(Export &ex, const db_oplog_entry_t &stored, vob_oplog_entry_t *out, vob_event_legacy_info_t *room,
                  bool *chain_memory) {
    *chain_memory = false;
    *out = vob_oplog_entry_t{};
    if (stored.event_count > 1) return vob_read::internal_error(kModule, __LINE__);
    if (const tbs_status_t status = ex.origin_oid(stored.replica, &out->replica_oid); status != TBS_ST_OK) {
        return status;
    }
    out->oplog_id = stored.id;
    out->op_time = stored.op_time;
    out->data_size = stored.body_len;
    out->data = stored.body;
    out->create_time = stored.second_time;
    out->order = stored.order;
    if (!ex.no_extras && stored.event_count == 1 && stored.events != nullptr && stored.events[0] != 0) {
        bool found = false;
        if (const tbs_status_t status = read_event(ex, stored.events[0], room, &found); status != TBS_ST_OK) {
            return status;
        }
        if (found) {
            out->event_count = 1;
            out->event = room;
        }
    }
    vob_oplog_data_t body{};
    vob_oplog_data_t *decoded = nullptr;
    tbs_status_t status = oplog_decode_data(out->data, out->data_size, &body, &decoded);
    if (status == TBS_ST_OK) {
        out->op = body.op;
        if (!ex.no_extras) {
            const tbs_oid_t *named = nullptr;
            switch (body.op) {
            case VOB_OPLOG_OP_MKBRANCH_V0:
            case VOB_OPLOG_OP_MKBRANCH_V2:
            case VOB_OPLOG_OP_MKBRANCH_V5:
            case VOB_OPLOG_OP_MKBRANCH:
                named = &body.body.mkbranch.zero_ver_oid;
                break;
            case VOB_OPLOG_OP_CHECKIN_V0:
            case VOB_OPLOG_OP_CHECKIN_DO_V0:
            case VOB_OPLOG_OP_CHECKIN:
            case VOB_OPLOG_OP_CHECKIN_DO:
                named = &body.body.checkin.ver_oid;
                break;
            default:
                break;
            }
            tbs_dbid_t version = 0;
            if (named != nullptr) status = created_version(ex, *named, out, &version);
            if (status == TBS_ST_OK &&
                (body.op == VOB_OPLOG_OP_CHECKIN_DO || body.op == VOB_OPLOG_OP_CHECKIN_DO_V0)) {
                status = record_chain(ex, *named, version, out);
                *chain_memory = status == TBS_ST_NO_MEMORY;
            }
        }
        oplog_decode_free(&decoded);
    }
    if (status != TBS_ST_OK) release_extras(ex.vobh, *out);
    return status;
}

}  // namespace

extern "C" {

tbs_status_t oplog_next_entries(vob_vob_h_t vobh, int reverse, vob_oplog_order_t start, vob_oplog_order_t stop,
                                int filter_count, const vob_epoch_row_entry_t *filter, int max, int one_only,
                                int no_extras, vob_event_legacy_info_t *events, oplog_cursor_t **cursor,
                                vob_oplog_entry_t *entries, int *count) {
    constexpr const char *routine = "oplog_next_entries";
    vob_read::trace_called(kModule, routine);
    if (count != nullptr) *count = 0;
    if (cursor == nullptr || count == nullptr || (max > 0 && (entries == nullptr || (!no_extras && events == nullptr)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (filter == nullptr) filter_count = 0;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    Export ex{vobh, level, no_extras != 0, 0, nullptr, nullptr, {}};

    const bool created = *cursor == nullptr;
    if (created) {
        oplog_cursor_t *made = nullptr;
        if (const tbs_status_t status = make_cursor(&made); status != TBS_ST_OK) return level.fail(status, __LINE__);
        if (start != 0) {
            made->next_start = reverse != 0 ? start + 1 : start - 1;
        } else if (filter_count > 0) {
            if (const tbs_status_t status = filter_start(ex, filter_count, filter, &made->next_start);
                status != TBS_ST_OK) {
                oplog_close_cursor(vobh, &made);
                return status;
            }
        }
        *cursor = made;
    }
    oplog_cursor_t *c = *cursor;
    if (max <= 0) return level.end();

    int handed = 0;
    tbs_status_t status = utl_setup_transaction_restart(0, 0, &ex.restart);
    if (status == TBS_ST_OK && !ex.no_extras) status = map_get_feature_level(vobh, &ex.feature_level);
    bool returning = false;
    while (status == TBS_ST_OK && !c->done && !returning) {
        if (status = utl_restart_trans(ex.restart, vobh, level.handle()); status != TBS_ST_OK) break;
        if (c->current < 0) {
            auto *buffer = static_cast<db_oplog_entry_t *>(stg_malloc(sizeof(db_oplog_entry_t) * kBatch));
            if (buffer == nullptr) {
                status = TBS_ST_NO_MEMORY;
                break;
            }
            int got = 0;
            if (const db_status_t db_status =
                    db_oplog_next_entries(level.dbh(), reverse != 0, c->next_start, kBatch, buffer, &got);
                db_status != DB_OK) {
                stg_free(buffer);
                status = level.fail_db(db_status, __LINE__);
                break;
            }
            if (got == 0) {
                stg_free(buffer);
                break;
            }
            const int index = free_slot(c);
            if (index < 0) {
                db_oplog_free_entries(nullptr, buffer, got);
                stg_free(buffer);
                status = TBS_ST_NO_MEMORY;
                break;
            }
            c->slots[index] = Slot{got, 0, buffer, ++c->fetches};
            c->current = index;
            c->consumed = 0;
            c->short_batch = got < kBatch;
        }
        Slot &slot = c->slots[c->current];
        while (c->consumed < slot.count) {
            const db_oplog_entry_t &stored = slot.buffer[c->consumed];
            if (stop != 0 && stop < stored.order) {
                c->done = true;
                break;
            }
            if (!passes(stored, filter_count, filter)) {
                ++c->consumed;
                c->next_start = stored.order;
                continue;
            }
            bool chain_memory = false;
            status = fill(ex, stored, &entries[handed], ex.no_extras ? nullptr : &events[handed], &chain_memory);
            if (status != TBS_ST_OK) {
                // Out of memory for a chain: the entry waits in the buffer for the next call;
                // a call that could hand out nothing says so rather than look like the end.
                if (chain_memory && handed > 0) status = TBS_ST_OK;
                returning = true;
                break;
            }
            ++slot.handed_out;
            ++handed;
            ++c->consumed;
            c->next_start = stored.order;
            if (one_only != 0 || handed == max) {
                returning = true;
                break;
            }
        }
        if (status != TBS_ST_OK) break;
        if (c->done || c->consumed >= slot.count) {
            // Used up, or dropped at the stop order.
            if (slot.handed_out == 0) release_buffer(slot);
            c->current = -1;
            if (c->short_batch && !returning) break;
        }
    }
    utl_free_transaction_restart(ex.restart);
    hash_delete_ht(ex.sent);
    if (status == TBS_ST_OK) status = level.end();
    if (status != TBS_ST_OK) {
        level.abort();
        oplog_free_entries(vobh, c, handed, entries);
        if (created) oplog_close_cursor(vobh, cursor);
        return status;
    }
    *count = handed;
    return TBS_ST_OK;
}

tbs_status_t oplog_free_entries(vob_vob_h_t vobh, oplog_cursor_t *cursor, int count, vob_oplog_entry_t *entries) {
    vob_read::trace_called(kModule, "oplog_free_entries");
    if (entries != nullptr) {
        for (int i = 0; i < count; ++i) release_extras(vobh, entries[i]);
    }
    if (cursor == nullptr) return TBS_ST_OK;
    // The entries came from the oldest buffers still handed out, in order.
    std::vector<Slot *> order;
    for (int i = 0; i < cursor->slot_count; ++i) {
        if (cursor->slots[i].buffer != nullptr) order.push_back(&cursor->slots[i]);
    }
    std::sort(order.begin(), order.end(), [](const Slot *a, const Slot *b) { return a->fetched < b->fetched; });
    int remaining = std::max(count, 0);
    for (Slot *slot : order) {
        const bool current = cursor->current >= 0 && slot == &cursor->slots[cursor->current];
        if (current || slot->handed_out > remaining) {
            slot->handed_out -= std::min(slot->handed_out, remaining);
            break;
        }
        remaining -= slot->handed_out;
        release_buffer(*slot);
    }
    return TBS_ST_OK;
}

tbs_status_t oplog_close_cursor(vob_vob_h_t, oplog_cursor_t **cursor) {
    vob_read::trace_called(kModule, "oplog_close_cursor");
    if (cursor == nullptr || *cursor == nullptr) return TBS_ST_OK;
    oplog_cursor_t *c = *cursor;
    for (int i = 0; i < c->slot_count; ++i) release_buffer(c->slots[i]);
    stg_free(c->slots);
    stg_free(c);
    *cursor = nullptr;
    return TBS_ST_OK;
}

tbs_status_t oplog_id_to_order(vob_vob_h_t vobh, tbs_dbid_t replica, vob_oplog_id_t id, vob_oplog_order_t *order) {
    constexpr const char *routine = "oplog_id_to_order";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, order); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    vob_oplog_order_t found = 0;
    const db_status_t db_status = db_oplog_find_entry(level.dbh(), replica, id, &found, nullptr);
    if (db_status == DB_NOT_FOUND) {
        if (imsg_should_trace(kModule.tag, 2)) {
            imsg_print_shared(IMSG_TRACE, kModule.tag, nullptr, IMSG_LITERAL,
                              "oplog entry (replica_dbid %lu, oplog_id %lu) appears to have been scrubbed\n",
                              static_cast<unsigned long>(replica), static_cast<unsigned long>(id));
        }
        return level.not_found();
    }
    if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    return level.end_with(order, found);
}

}  // extern "C"
