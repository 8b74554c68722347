// Version reads through batch cursors: the hyperlinks a version inherits, the versions of a
// task and the task links of a version.
#include <algorithm>
#include <vector>

#include "../read_batch.h"
#include "../read_frame.h"
#include "../obj/obj_rel_internal.h"
#include "dbwirelib/db_label_procs.h"
#include "kssvclib/grow_array.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/ver.h"
#include "ver_internal.h"

namespace {

using ver_read::kModule;
using ver_read::kVersionKinds;
// Batch size for each ver_next_inh_hlinks call made by ver_get_inh_hlinks, and the starting
// capacity of its grow array.
constexpr int kInhHlinksPerFetch = 8;
// Trace tag whose level 2 makes ver_get_inh_hlinks print the version, the ancestor and every
// gathered hyperlink.
constexpr const char *kInhTag = "vob/ver_inh_hlinks";

// While failure tracing is on, a given ancestor must be a version and a given hyperlink type
// one: else the unsupported-operation error and 1001.
tbs_status_t check_inh_args(vob_vob_h_t vobh, tbs_dbid_t ancestor, tbs_dbid_t hltype) {
    if (!imsg_should_trace(kModule.tag, 1)) return TBS_ST_OK;
    // A zero ancestor is passed on without a check.
    if (ancestor != 0) {
        if (const tbs_status_t status =
                vob_read::check_mtype(vobh, kModule, "ver_next_inh_hlinks", __LINE__, ancestor, kVersionKinds);
            status != TBS_ST_OK) {
            return status;
        }
    }
    // A zero hyperlink type is likewise passed on unchecked.
    if (hltype == 0) return TBS_ST_OK;
    return vob_read::check_mtype(vobh, kModule, "ver_next_inh_hlinks", __LINE__, hltype,
                                 std::initializer_list<vob_mtype_t>{VOB_MTYPE_HLINK_TYPE});
}

}  // namespace

// Fills one batch of at most max entries per call. vob_read::next_batch owns the cursor and
// supplies the database handle and server cursor to the lambda. The lambda reads raw records, then
// turns each record's hyperlink oid into a dbid with db_hlink_find_arrow before storing it in the
// caller's array.
extern "C" tbs_status_t ver_next_inh_hlinks(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t ancestor,
                                            tbs_dbid_t hltype, int flag, ob_cursor_t **cursor, int max,
                                            ver_inh_hlink_t *hlinks, int *count) {
    return vob_read::next_batch(
        vobh, kModule, "ver_next_inh_hlinks", __LINE__, version, kVersionKinds, cursor, hlinks, count,
        [&](db_db_h_t dbh, db_rcursor_h_t *server) {
            ObBatch batch;
            batch.line = __LINE__;
            // Rejected before the scratch vector is sized, because a negative max cast to size_t
            // would ask for an enormous vector.
            if (max <= 0) {
                batch.status = vob_read::invalid_arg(kModule, "ver_next_inh_hlinks", __LINE__);
                return batch;
            }
            if (batch.status = check_inh_args(vobh, ancestor, hltype); batch.status != TBS_ST_OK) return batch;
            // Scratch records in database form; only the converted entries reach the caller's
            // hlinks array.
            std::vector<db_hlink_info_t> records(static_cast<std::size_t>(max));
            batch.db_status = db_ver_next_inherited_hlinks(dbh, ancestor, version, hltype, flag ? 1 : 0, server, max,
                                                           records.data(), &batch.served);
            if (batch.db_status != DB_OK) return batch;
            // Clamping keeps the loop inside both records and the caller's array, each of which
            // holds max entries.
            batch.served = std::min(batch.served, max);
            for (int i = 0; i < batch.served; ++i) {
                const db_hlink_info_t &record = records[static_cast<std::size_t>(i)];
                db_dbid_t hlink = 0;
                // On a failed lookup the batch reports this line; entries before index i are
                // already written to hlinks.
                if (batch.db_status = db_hlink_find_arrow(dbh, &record.hlink_oid, &hlink); batch.db_status != DB_OK) {
                    batch.line = __LINE__;
                    return batch;
                }
                hlinks[i] = ver_inh_hlink_t{record.from, record.to, hlink, record.flags};
            }
            return batch;
        });
}

// Gathers every inherited hyperlink by calling ver_next_inh_hlinks in batches of 8 until it leaves
// the cursor null. Results go into a grow array allocated from the caller's area and are
// optionally sorted by order. On any failure *hlinks stays null and *count stays 0.
extern "C" tbs_status_t ver_get_inh_hlinks(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t ancestor,
                                           tbs_dbid_t hltype, int flag, int sort, stg_area_t area,
                                           ver_inh_hlink_t **hlinks, int *count) {
    vob_read::trace_called(kModule, "ver_get_inh_hlinks");
    // The result is allocated in the caller's staging area, so the null and heap areas are
    // refused.
    if (area == STG_AREA_NULL || area == STG_AREA_HEAP || hlinks == nullptr || count == nullptr) {
        return vob_read::invalid_arg(kModule, "ver_get_inh_hlinks", __LINE__);
    }
    *hlinks = nullptr;
    *count = 0;
    auto *gathered = static_cast<ver_inh_hlink_t *>(grow_array_create(area, sizeof(ver_inh_hlink_t), kInhHlinksPerFetch));
    if (gathered == nullptr) return TBS_ST_NO_MEMORY;
    std::size_t total = 0;
    ob_cursor_t *cursor = nullptr;
    do {
        ver_inh_hlink_t batch[kInhHlinksPerFetch];
        int got = 0;
        tbs_status_t status =
            ver_next_inh_hlinks(vobh, version, ancestor, hltype, flag, &cursor, kInhHlinksPerFetch, batch, &got);
        if (status == TBS_ST_OK && cursor != nullptr && got > 0) {
            // Grows to the running total plus this batch; for example, after two full batches (16)
            // a batch of 5 reserves room for 21. On failure gathered keeps the old block.
            auto *grown = static_cast<ver_inh_hlink_t *>(grow_array_reserve(gathered, total + static_cast<std::size_t>(got)));
            if (grown == nullptr) {
                status = TBS_ST_NO_MEMORY;
            } else {
                gathered = grown;
                std::copy_n(batch, got, gathered + total);
                total += static_cast<std::size_t>(got);
            }
        }
        // Closing the cursor on any failure releases the open server cursor before returning.
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    // std::sort is not stable, so entries with equal order may come out in any relative order.
    if (sort) {
        std::sort(gathered, gathered + total,
                  [](const ver_inh_hlink_t &a, const ver_inh_hlink_t &b) { return a.order < b.order; });
    }
    if (imsg_should_trace(kInhTag, 2)) {
        imsg_print_shared(IMSG_TRACE, kInhTag, nullptr, IMSG_LITERAL, "ver=%lu, anc_ver=%lu\n",
                          static_cast<unsigned long>(version), static_cast<unsigned long>(ancestor));
        for (std::size_t i = 0; i < total; ++i) {
            imsg_print_shared(IMSG_TRACE, kInhTag, nullptr, IMSG_LITERAL, "  inh hlinkh=%lu on ver=%lu\n",
                              static_cast<unsigned long>(gathered[i].hlink), static_cast<unsigned long>(gathered[i].ver));
        }
    }
    *hlinks = gathered;
    *count = static_cast<int>(total);
    return TBS_ST_OK;
}

// Delegates to obj_rel::task_get_objs, passing this module and routine name for tracing and
// errors.
extern "C" tbs_status_t ver_task_get_vers(vob_vob_h_t vobh, const char *task, const vob_task_type_t *kind,
                                          ob_cursor_t **cursor, int max, tbs_dbid_t *versions, int *count) {
    return obj_rel::task_get_objs(vobh, kModule, "ver_task_get_vers", task, kind, cursor, max, versions, count);
}

extern "C" tbs_status_t ver_get_tasks(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                      vob_task_info_t *tasks, int *count) {
    vob_read::trace_called(kModule, "ver_get_tasks");
    // *count is zeroed when given, so the caller sees an empty result.
    if (vobh == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(kModule, "ver_get_tasks", __LINE__);
    }
    // The Level frame brackets the call: start opens it, fail records the line, end closes it.
    vob_read::Level level(vobh, kModule, "ver_get_tasks");
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) {
        if (count != nullptr) *count = 0;
        return status;
    }
    // Failures from obj_get_tasks are routed through level.fail so the frame records this line.
    if (const tbs_status_t status = obj_get_tasks(vobh, version, cursor, max, tasks, count); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Releases a tasks array of count entries through obj_free_tasks.
extern "C" tbs_status_t ver_free_tasks(vob_vob_h_t vobh, int count, vob_task_info_t *tasks) {
    vob_read::trace_called(kModule, "ver_free_tasks");
    return obj_free_tasks(vobh, count, tasks);
}
