// The trim of the local log: its oldest entries deleted in batches, one write transaction
// level per batch.
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_replica_procs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/oplog.h"

namespace {

constexpr vob_read::Module kModule{"vob/oplog", __FILE__};
constexpr int kMostPerPass = 100;

// HELVANE_MAX_OPLOG_TRIM_ENTRIES can only lower the batch: unset, not a decimal number, 0 or
// less, or above 100 gives 100.
int trim_batch() {
    const char *text = std::getenv("HELVANE_MAX_OPLOG_TRIM_ENTRIES");
    if (text == nullptr || *text == '\0') return kMostPerPass;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value <= 0 || value > kMostPerPass) return kMostPerPass;
    return static_cast<int>(value);
}

}  // namespace

extern "C" tbs_status_t oplog_trim_entries(vob_vob_h_t vobh, int by_time, int64_t time, vob_oplog_order_t order_limit,
                                           int *count) {
    constexpr const char *routine = "oplog_trim_entries";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, count); status != TBS_ST_OK) {
        return status;
    }
    const int batch = trim_batch();
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    if (replicated == 0) return TBS_ST_OK;

    // The whole 64-bit create time is compared: entries of any era, limits of any size.
    const auto old = [&](const db_oplog_entry_t &entry) {
        return by_time != 0 ? entry.second_time < time : entry.order <= order_limit;
    };
    std::vector<db_oplog_entry_t> entries(static_cast<size_t>(batch));
    std::vector<vob_oplog_order_t> orders;
    vob_oplog_order_t from = 0;
    int deleted = 0;
    for (bool last = false; !last;) {
        vob_read::Level level(vobh, kModule, routine);
        if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) {
            *count = deleted;
            return status;
        }
        int got = 0;
        if (const db_status_t db_status = db_oplog_next_entries(level.dbh(), 0, from, batch, entries.data(), &got);
            db_status != DB_OK) {
            *count = deleted;
            return level.fail_db(db_status, __LINE__);
        }
        if (got == 0) {
            if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
                *count = deleted;
                return status;
            }
            break;
        }
        last = got < batch;
        orders.clear();
        for (int i = 0; i < got; ++i) {
            if (!old(entries[static_cast<size_t>(i)])) {
                last = true;
                break;
            }
            orders.push_back(entries[static_cast<size_t>(i)].order);
        }
        from = entries[static_cast<size_t>(got) - 1].order;
        db_oplog_free_entries(nullptr, entries.data(), got);
        db_status_t db_status = DB_OK;
        if (orders.size() == static_cast<size_t>(got)) {
            db_status = db_oplog_delete_entries(level.dbh(), orders.data(), got);
        } else {
            for (size_t i = 0; i < orders.size() && db_status == DB_OK; ++i) {
                db_status = db_oplog_delete_entries(level.dbh(), &orders[i], 1);
            }
        }
        if (db_status != DB_OK) {
            *count = deleted;
            return level.fail_db(db_status, __LINE__);
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) {
            *count = deleted;
            return status;
        }
        deleted += static_cast<int>(orders.size());
    }
    *count = deleted;
    return TBS_ST_OK;
}
