// Writes of the operation log: the replay of received entries (the dispatch table, the
// retries, the report of a failed entry, the record of a skipped one) and the trim of the
// local log, its oldest entries deleted in batches, one write transaction level per batch.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "../read_frame.h"
#include "../replay_row.h"
#include "../write_frame.h"
#include "dbwirelib/db_replica.h"
#include "dbwirelib/db_replica_procs.h"
#include "oplog_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/event.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/oplog_w.h"
#include "vobstorlib/utl.h"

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

namespace vob_replay {

namespace {

struct CodeRow {
    vob_oplog_op_t code;
    Row row;
};

std::vector<CodeRow> &registered() {
    static std::vector<CodeRow> rows;
    return rows;
}
std::vector<CodeRow> &test_rows() {
    static std::vector<CodeRow> rows;
    return rows;
}

bool covers(const Row &row, int feature_level) {
    return (row.below_level == 0 || feature_level < row.below_level) && feature_level >= row.from_level;
}

const Row *find_in(const std::vector<CodeRow> &rows, vob_oplog_op_t code, int feature_level, bool batch) {
    for (const CodeRow &each : rows) {
        if (each.code != code || !covers(each.row, feature_level)) continue;
        if (batch ? each.row.batch != nullptr : each.row.write != nullptr) return &each.row;
    }
    return nullptr;
}

}  // namespace

Registration::Registration(std::initializer_list<vob_oplog_op_t> codes, const Row &row) {
    for (const vob_oplog_op_t code : codes) registered().push_back({code, row});
}

const Row *find(vob_oplog_op_t code, int feature_level, bool batch) {
    if (const Row *row = find_in(test_rows(), code, feature_level, batch); row != nullptr) return row;
    return find_in(registered(), code, feature_level, batch);
}

bool has_row(vob_oplog_op_t code) {
    return std::any_of(registered().begin(), registered().end(),
                       [code](const CodeRow &each) { return each.code == code; });
}

std::vector<vob_oplog_op_t> overlapping_codes() {
    // Feature levels run from 1 to a handful; a range past 64 is not one a row can mean.
    constexpr int kHighestLevel = 64;
    std::vector<vob_oplog_op_t> codes;
    const std::vector<CodeRow> &rows = registered();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            if (rows[i].code != rows[j].code) continue;
            for (int level = 0; level <= kHighestLevel; ++level) {
                const bool both_single = rows[i].row.write != nullptr && rows[j].row.write != nullptr;
                const bool both_batch = rows[i].row.batch != nullptr && rows[j].row.batch != nullptr;
                if ((both_single || both_batch) && covers(rows[i].row, level) && covers(rows[j].row, level)) {
                    codes.push_back(rows[i].code);
                    break;
                }
            }
        }
    }
    return codes;
}

TestRows::TestRows(std::initializer_list<vob_oplog_op_t> codes, const Row &row) : count_(codes.size()) {
    for (const vob_oplog_op_t code : codes) test_rows().insert(test_rows().begin(), {code, row});
}

TestRows::~TestRows() { test_rows().erase(test_rows().begin(), test_rows().begin() + static_cast<long>(count_)); }

}  // namespace vob_replay

namespace {

constexpr const char *kReplayTag = "vob/oplog_replay";
constexpr int kMostCalls = 10;
constexpr int kMessageNotSupported = 9;
constexpr int kMessageUnable = 15;
constexpr int kMessageContinuing = 16;
constexpr int kMessageSkipped = 19;
constexpr int kMessageModified = 20;
constexpr vob_op_t kOpImportsync = 51;

// The trace level of "vob/oplog_replay" (0 to 4), read on the first replay of the process.
struct TraceSettings {
    bool computed = false;
    int level = 0;
};
TraceSettings trace_settings;

int replay_trace_level() {
    if (!trace_settings.computed) {
        trace_settings.level = 0;
        for (int level = 4; level >= 1 && trace_settings.level == 0; --level) {
            if (imsg_should_trace(kReplayTag, level) != 0) trace_settings.level = level;
        }
        trace_settings.computed = true;
    }
    return trace_settings.level;
}

// The trace output before an entry: from level 3 a separator and the long form (with the
// decoded body and names from level 4), at level 2 the one-line form.
void before_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, const char *view, int level) {
    if (level < 2) return;
    if (level >= 3) {
        imsg_print(IMSG_TRACE, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_LINE_END);
        oplog_dump_entry_genl(vobh, entry, 1, level >= 4 ? 1 : 0, 1, view, IMSG_TRACE);
        return;
    }
    oplog_dump_entry_genl(vobh, entry, 0, 0, 0, view, IMSG_TRACE);
}

// The full dump after a failed entry: at trace levels 1 to 3 after any failure, untraced
// after a fatal one (level 4 dumped it before).
void after_failure(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, const char *view, int level, bool fatal) {
    if (level >= 4 || (level == 0 && !fatal)) return;
    oplog_dump_entry_genl(vobh, entry, 1, 1, 1, view, IMSG_FOLLOW_ON);
}

// Message 15 for a failed entry: an error when fatal; else warnings followed by message 16,
// always for a skipped entry (a change that was never applied), from trace level 1 for one
// already applied.
void report(const vob_oplog_entry_t *entry, tbs_status_t status, bool fatal, int level) {
    const auto order = static_cast<unsigned long>(entry->order);
    if (fatal) {
        imsg_print(IMSG_ERROR, _oplog_vob_msg_table_adr(), kMessageUnable, order, imsg_strerror(status));
        return;
    }
    if (status != TBS_ST_OPLOG_NO_REPLICA && level < 1) return;
    imsg_print(IMSG_WARNING, _oplog_vob_msg_table_adr(), kMessageUnable, order, imsg_strerror(status));
    imsg_print(IMSG_WARNING, _oplog_vob_msg_table_adr(), kMessageContinuing);
}

// Calls write again while it answers a retry status (1034 or 1035; with only_1035 the
// latter alone), at most 10 calls in all; the tenth such answer is message 20 and 1001.
template <class F>
tbs_status_t with_retries(bool only_1035, F &&write) {
    for (int calls = 1;; ++calls) {
        const tbs_status_t status = write();
        const bool again = status == TBS_ST_RETRY_2 || (!only_1035 && status == TBS_ST_RETRY);
        if (!again) return status;
        if (calls == kMostCalls) {
            imsg_print(IMSG_ERROR, _oplog_vob_msg_table_adr(), kMessageModified, kMostCalls);
            return TBS_ST_FAILED;
        }
    }
}

void not_supported(vob_oplog_op_t op) {
    imsg_print(IMSG_ERROR, _oplog_vob_msg_table_adr(), kMessageNotSupported, utl_oplog_op_to_str(static_cast<int>(op)));
}

}  // namespace

void oplog_replay_reset_trace_settings() { trace_settings = TraceSettings{}; }

extern "C" tbs_status_t oplog_record_skipped_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry,
                                                   const tbs_oid_t *missing, int log) {
    constexpr const char *routine = "oplog_record_skipped_entry";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || entry == nullptr || missing == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    oplog_save_missing_oid(missing);
    char oid_text[TBS_ID_STR_SIZE];
    tbs_oid_to_str(missing, oid_text);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    tbs_dbid_t vob_object = 0;
    tbs_status_t status = write.start();
    if (status == TBS_ST_OK) status = write.admit_sequence();
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    const char *op_name = utl_oplog_op_to_str(static_cast<int>(entry->op));
    if (op_name == nullptr) op_name = "";
    std::vector<char> comment(std::strlen(op_name) + sizeof oid_text + 64);
    imsg_snprintf(comment.data(), comment.size(), _oplog_vob_msg_table_adr(), kMessageSkipped, op_name, oid_text);
    vob_event_info_t event{};
    if (status = event_info_get_def_or_curr(vobh, STG_AREA_HEAP, &event); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_MODIFY, kOpImportsync, &event, comment.data(),
                                     &event_dbid);
    event_info_free(vobh, &event);
    if (status == TBS_ST_OK) status = write.append(vob_oplog_data_t{}, event_dbid, log != 0);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

extern "C" tbs_status_t oplog_replay_entry(vob_vob_h_t vobh, const vob_oplog_entry_t *entry, const char *data_path,
                                           const char *view) {
    constexpr const char *routine = "oplog_replay_entry";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || entry == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    const int level = replay_trace_level();
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) return status;
    before_entry(vobh, entry, view, level);
    tbs_status_t status = TBS_ST_FAILED;
    if (const vob_replay::Row *row = vob_replay::find(entry->op, feature_level, false); row == nullptr) {
        not_supported(entry->op);
    } else {
        const vob_replay::Call call{vobh, entry, row->data_path ? data_path : nullptr};
        status = with_retries(false, [&] { return row->write(call); });
    }
    if (status == TBS_ST_OK) return TBS_ST_OK;
    const bool fatal = status != TBS_ST_OPLOG_APPLIED && status != TBS_ST_OPLOG_NO_REPLICA;
    report(entry, status, fatal, level);
    after_failure(vobh, entry, view, level, fatal);
    if (fatal) return status;
    if (status == TBS_ST_OPLOG_APPLIED) return TBS_ST_OK;
    tbs_oid_t missing{};
    oplog_get_missing_oid(&missing);
    status = oplog_record_skipped_entry(vobh, entry, &missing, 1);
    return status == TBS_ST_OPLOG_APPLIED ? TBS_ST_OK : status;
}

extern "C" tbs_status_t oplog_replay_entries_in_batch(vob_vob_h_t vobh, vob_oplog_entry_t **entries, int ignored,
                                                      const char *view) {
    constexpr const char *routine = "oplog_replay_entries_in_batch";
    static_cast<void>(ignored);
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || entries == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    const int level = replay_trace_level();
    int feature_level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &feature_level); status != TBS_ST_OK) {
        return status == TBS_ST_OPLOG_APPLIED ? TBS_ST_OK : status;
    }
    if (entries[0] == nullptr) return TBS_ST_OK;
    // One write replays the whole batch: an entry of another code would be left unapplied
    // while the caller moves past it.
    const vob_oplog_op_t op = entries[0]->op;
    for (vob_oplog_entry_t **entry = entries; *entry != nullptr; ++entry) {
        if ((*entry)->op != op) {
            imsg_print(IMSG_ERROR, _oplog_vob_msg_table_adr(), kMessageUnable,
                       static_cast<unsigned long>((*entry)->order), imsg_strerror(TBS_ST_INVALID_ARG));
            return TBS_ST_INVALID_ARG;
        }
    }
    for (vob_oplog_entry_t **entry = entries; *entry != nullptr; ++entry) before_entry(vobh, *entry, view, level);
    tbs_status_t status = TBS_ST_FAILED;
    if (const vob_replay::Row *row = vob_replay::find(op, feature_level, true); row == nullptr) {
        not_supported(op);
    } else {
        status = with_retries(true, [&] { return row->batch(vobh, entries); });
    }
    if (status == TBS_ST_OK) return TBS_ST_OK;
    // The batch ran in one transaction that its failure rolled back whole: every entry of it
    // stays unapplied, also when the failure was an entry already applied or one naming a
    // missing object, and the caller must replay them again.
    for (vob_oplog_entry_t **entry = entries; *entry != nullptr; ++entry) {
        report(*entry, status, true, level);
        after_failure(vobh, *entry, view, level, true);
    }
    return status;
}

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
