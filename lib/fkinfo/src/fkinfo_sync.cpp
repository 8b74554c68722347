// Sync status, epoch-row comparison, job identifiers, message lists and the sync log.
#include "fkinfo/fkinfo_sync.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

#include "fkinfo/fkinfo_msg.h"
#include "fkinfo/fkinfo_selector.h"
#include "fkinfo_call_internal.h"
#include "kssvclib/date.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/hash.h"
#include "kssvclib/strutl.h"
#include "ntcompatlib/unix_nt.h"
#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_product.h"

namespace {

using fkinfo::CallTrace;
using fkinfo::trace;

// Computes sync-status values for replicas and families, compares two epoch rows into one overall
// relation, builds and parses sync job identifiers, keeps timestamped message lists, and appends
// sync records to a log file. The epoch-row comparison first lets the families of the first
// entries decide, then hashes table 2 by selector text, walks table 1 claiming matches, and
// finally folds in the table 2 entries nothing claimed; each row's relation is merged through
// combine. Message lists are arrays that grow by doubling inside a caller-given storage area. Rows
// copied by fkinfo_create_new_epoch_row are released with fkinfo_free_new_epoch_row_entry.
constexpr tbs_status_t kLastStatusBusy = TBS_ST_SERVER_BUSY;

// Combines a row's relation into the overall one.
int combine(int overall, int row) {
    // MIXED absorbs everything, and an EQUAL row adds nothing; EQUAL then AHEAD gives AHEAD, while
    // AHEAD then BEHIND gives MIXED.
    if (overall == FKINFO_EPOCH_ROWS_MIXED || row == overall || row == FKINFO_EPOCH_ROWS_EQUAL) {
        return overall;
    }
    return overall == FKINFO_EPOCH_ROWS_EQUAL ? row : FKINFO_EPOCH_ROWS_MIXED;
}

int combine_traced(int overall, int row) {
    const int result = combine(overall, row);
    trace(5, "given overall result: %d, current result: %d, overall result: %d.\n", overall, row, result);
    return result;
}

// An empty table may have null entries; a negative count, or a positive count with null entries,
// is refused.
bool table_ok(int count, const fkinfo_epoch_row_entry_t *entries) {
    return count == 0 || (count > 0 && entries != nullptr);
}

// A null selector means no entry is skipped.
bool is_skipped(const fkinfo_epoch_row_entry_t &entry, const fkinfo_selector_t *skipped) {
    return skipped != nullptr && fkinfo_selector_eq(&entry.selector, skipped);
}

// A table 2 entry in the comparison's hash table.
struct Slot {
    const fkinfo_epoch_row_entry_t *entry;
    bool matched;
};

// Owns the hash table and deletes it on every return path of the caller; copying is disabled so
// two owners never delete the same table.
class HashTable {
public:
    explicit HashTable(hash_table_t *table) : table_(table) {}
    HashTable(const HashTable &) = delete;
    HashTable &operator=(const HashTable &) = delete;
    ~HashTable() { hash_delete_ht(table_); }
    hash_table_t *get() const { return table_; }

private:
    hash_table_t *table_;
};

// Sets *relation to EQUAL first and combines one relation per compared row into it; on an error
// return it may hold a partial result.
tbs_status_t compare_rows(int count1, const fkinfo_epoch_row_entry_t *entries1, int count2,
                          const fkinfo_epoch_row_entry_t *entries2, const fkinfo_selector_t *skipped,
                          fkinfo_epoch_row_functor_t functor, void *argument, int *relation) {
    trace(5, "%d rows in packet epoch row table and %d rows in target replica epoch row table.\n", count1, count2);
    // The size hint is at least 1, so an empty table 2 still yields a usable table.
    HashTable table(hash_str_create(static_cast<std::size_t>(count2 > 0 ? count2 : 1), sizeof(Slot), 0));
    if (table.get() == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    *relation = FKINFO_EPOCH_ROWS_EQUAL;
    char key[FKINFO_TEXT_SIZE];
    // Builds the lookup of table 2 by selector text, leaving out the skipped selector.
    for (int i = 0; i < count2; ++i) {
        if (is_skipped(entries2[i], skipped)) continue;
        void *value = nullptr;
        if (fkinfo_selector_to_str(&entries2[i].selector, key) == nullptr ||
            hash_str_enter(table.get(), key, &value) < 0) {
            return TBS_ST_INVALID_ARG;
        }
        *static_cast<Slot *>(value) = Slot{&entries2[i], false};
    }
    for (int i = 0; i < count1; ++i) {
        const fkinfo_epoch_row_entry_t &entry = entries1[i];
        if (is_skipped(entry, skipped)) continue;
        if (fkinfo_selector_to_str(&entry.selector, key) == nullptr) {
            return TBS_ST_INVALID_ARG;
        }
        auto *slot = static_cast<Slot *>(hash_str_lookup(table.get(), key));
        const fkinfo_epoch_row_entry_t *match = nullptr;
        // Either the selector is absent from table 2, or an earlier table 1 entry already claimed
        // it; both cases compare against epoch 0.
        if (slot != nullptr && !slot->matched) {
            slot->matched = true;
            match = slot->entry;
        } else {
            trace(5, "Replica %s is not known by the target replica\n", key);
        }
        const fkinfo_epoch_num_t target = match != nullptr ? match->epoch : 0;
        int row = FKINFO_EPOCH_ROWS_EQUAL;
        if (entry.epoch != target) {
            // The difference is read as signed 32-bit: entry 5 against target 3 gives 2, so AHEAD;
            // entry 3 against 5 gives -2, so BEHIND.
            row = static_cast<int32_t>(entry.epoch - target) < 0 ? FKINFO_EPOCH_ROWS_BEHIND : FKINFO_EPOCH_ROWS_AHEAD;
        }
        // The functor sees only AHEAD rows, with match null when table 2 lacks the replica; a
        // nonzero result stops the comparison and is returned as the status.
        if (row == FKINFO_EPOCH_ROWS_AHEAD && functor != nullptr) {
            const int result = functor(&entry, match, argument);
            if (result != 0) {
                FKINFO_TRACE_FAILURE("functor.handle_miscompare", result);
                return result;
            }
        }
        *relation = combine_traced(*relation, row);
    }
    // Table 2 entries that no table 1 entry claimed are compared as if table 1 held epoch 0 for
    // them.
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    while (const hash_str_entry_t *left = hash_str_next(table.get(), &cursor)) {
        const Slot &slot = *static_cast<const Slot *>(left->value);
        if (slot.matched) continue;
        trace(5, "Replica %s is new in target replica.\n", left->key);
        const fkinfo_epoch_num_t epoch = slot.entry->epoch;
        // Zero is EQUAL, a positive signed epoch means table 2 is further on (BEHIND), and a
        // negative one counts as AHEAD.
        const int row = epoch == 0                            ? FKINFO_EPOCH_ROWS_EQUAL
                        : static_cast<int32_t>(epoch) > 0 ? FKINFO_EPOCH_ROWS_BEHIND
                                                            : FKINFO_EPOCH_ROWS_AHEAD;
        *relation = combine_traced(*relation, row);
    }
    return TBS_ST_OK;
}

// Appends "\n<replica>=<epoch>" per entry of row, or "unavailable".
void log_epoch_row(FILE *file, const fkinfo_epoch_row_t &row) {
    if (row.entry_count <= 0 || row.entries == nullptr) {
        std::fputs("unavailable", file);
        return;
    }
    for (int i = 0; i < row.entry_count; ++i) {
        tbs_oid_t replica{};
        if (fkinfo_selector_to_replica_oid(&row.entries[i].selector, &replica) != TBS_ST_OK) {
            continue;
        }
        char text[TBS_ID_STR_SIZE];
        std::fprintf(file, "\n%s=%u", tbs_oid_to_str(&replica, text), row.entries[i].epoch);
    }
}

// Null or empty text is logged as "unavailable".
const char *or_unavailable(const char *text) { return text != nullptr && *text != '\0' ? text : "unavailable"; }

}  // namespace

extern "C" {

// Returns STATUS_2 on bad input, on a last status other than OK or busy, or when the decided table
// cannot be built; STATUS_3 when there are no attempts or none decides otherwise; STATUS_4 when an
// attempt with nonzero counter1 and zero counter2 names a replica not yet seen.
fkinfo_sync_status_value_t fkinfo_compute_replica_sync_status_value(const fkinfo_replica_sync_status_t *status) {
    CallTrace call(__func__);
    if (status == nullptr || (status->attempt_count > 0 && status->attempts == nullptr)) {
        LOG_INTERNAL(__func__, "missing argument");
        return FKINFO_SYNC_STATUS_2;
    }
    if (status->last_status != TBS_ST_OK && status->last_status != kLastStatusBusy) {
        return FKINFO_SYNC_STATUS_2;
    }
    if (status->attempt_count <= 0) {
        return FKINFO_SYNC_STATUS_3;
    }
    // Holds no values and acts as a set of replica texts already decided by an earlier attempt, in
    // array order.
    HashTable decided(hash_str_create(16, 0, 0));
    if (decided.get() == nullptr) {
        return FKINFO_SYNC_STATUS_2;
    }
    fkinfo_sync_status_value_t value = FKINFO_SYNC_STATUS_3;
    // Both loops stop once value leaves STATUS_3.
    for (int i = 0; i < status->attempt_count && value == FKINFO_SYNC_STATUS_3; ++i) {
        const fkinfo_sync_attempt_data_t &attempt = status->attempts[i];
        if ((attempt.direction != FKINFO_SYNC_EXPORT && attempt.direction != FKINFO_SYNC_IMPORT) ||
            (attempt.replica_count > 0 && attempt.replicas == nullptr)) {
            LOG_INTERNAL(__func__, "invalid sync attempt");
            return FKINFO_SYNC_STATUS_2;
        }
        for (u_int r = 0; r < attempt.replica_count && value == FKINFO_SYNC_STATUS_3; ++r) {
            char key[FKINFO_TEXT_SIZE];
            if (fkinfo_selector_to_replica_str(&attempt.replicas[r].selector, key) == nullptr) {
                return FKINFO_SYNC_STATUS_2;
            }
            // An earlier attempt decides a replica: attempt 0 naming R with counters (0, 5) enters
            // R, so attempt 1 naming R with (3, 0) is skipped and the result stays STATUS_3.
            if (hash_str_lookup(decided.get(), key) != nullptr) continue;
            if (attempt.counter1 != 0 && attempt.counter2 == 0) {
                value = FKINFO_SYNC_STATUS_4;
                break;
            }
            void *slot = nullptr;
            if (hash_str_enter(decided.get(), key, &slot) < 0) {
                return FKINFO_SYNC_STATUS_2;
            }
        }
    }
    return value;
}

// Any STATUS_4 replica wins at once, even before later invalid entries are checked; otherwise any
// STATUS_2 gives STATUS_2, and an empty list gives STATUS_3.
fkinfo_sync_status_value_t fkinfo_compute_family_sync_status_value(const fkinfo_family_sync_status_t *status) {
    CallTrace call(__func__);
    if (status == nullptr || (status->replica_count > 0 && status->replicas == nullptr)) {
        fkinfo::print_invalid_argument(__func__);
        return FKINFO_SYNC_STATUS_INVALID;
    }
    bool some_2 = false;
    for (int i = 0; i < status->replica_count; ++i) {
        const fkinfo_sync_status_value_t value = status->replicas[i].sync_status;
        if (value == FKINFO_SYNC_STATUS_4) return FKINFO_SYNC_STATUS_4;
        // Values outside the STATUS_2 to STATUS_4 range make the whole input invalid.
        if (value < FKINFO_SYNC_STATUS_2 || value > FKINFO_SYNC_STATUS_4) {
            fkinfo::print_invalid_argument(__func__);
            return FKINFO_SYNC_STATUS_INVALID;
        }
        some_2 = some_2 || value == FKINFO_SYNC_STATUS_2;
    }
    return some_2 ? FKINFO_SYNC_STATUS_2 : FKINFO_SYNC_STATUS_3;
}

// Three-way comparison of attempt times, usable as a sort comparator; neither pointer is checked.
int fkinfo_sync_attempt_data_cmp_by_time(const fkinfo_sync_attempt_data_t *a, const fkinfo_sync_attempt_data_t *b) {
    return a->time < b->time ? -1 : a->time > b->time ? 1 : 0;
}

// Start is now minus the window; with time 0 the current time is used, so 2 hours before 1000000
// gives 992800.
tbs_status_t fkinfo_sync_window_to_date_time(int hours, int64_t time, int64_t *start) {
    CallTrace call(__func__);
    // The window in seconds must be a positive 32-bit number: no hours, negative hours and any
    // product that does not fit are refused (a wrapped product would give a wrong start).
    constexpr int kSecondsPerHour = 3600;
    if (start == nullptr || hours <= 0 || hours > INT32_MAX / kSecondsPerHour) {
        return TBS_ST_INVALID_ARG;
    }
    const int32_t seconds = hours * kSecondsPerHour;
    const int64_t now = time != 0 ? time : unix_nt_time(nullptr);
    const int64_t result = now - seconds;
    if (result >= now) {
        return TBS_ST_INVALID_ARG;
    }
    *start = result;
    return TBS_ST_OK;
}

// Copies the sleep-point array into the given area; an empty list yields null points with count 0.
tbs_status_t fkinfo_copy_st_sleepers(const fkinfo_st_sleep_points_t *list, stg_area_t area,
                                     fkinfo_st_sleep_points_t *out) {
    CallTrace call(__func__);
    if (list == nullptr || out == nullptr || (list->count > 0 && list->points == nullptr)) {
        return TBS_ST_INVALID_ARG;
    }
    out->count = list->count;
    out->points = nullptr;
    if (list->count == 0) {
        return TBS_ST_OK;
    }
    const std::size_t bytes = sizeof(int) * list->count;
    out->points = static_cast<int *>(stg_alloc(area, bytes));
    // Count is reset so that out never claims points it does not hold.
    if (out->points == nullptr) {
        out->count = 0;
        return TBS_ST_NO_MEMORY;
    }
    std::memcpy(out->points, list->points, bytes);
    return TBS_ST_OK;
}

// Always writes *value, as 0 when out of range; for points {0, 7}, index 1 writes 7 and returns 1,
// and index 0 writes 0 and returns 0.
int fkinfo_st_is_sleep_point(int index, const fkinfo_st_sleep_points_t *list, int *value) {
    if (value == nullptr) {
        LOG_INTERNAL(__func__, "missing argument");
        return 0;
    }
    *value = 0;
    if (list == nullptr || list->points == nullptr || index < 0 || static_cast<u_int>(index) >= list->count) {
        return 0;
    }
    *value = list->points[index];
    return *value != 0 ? 1 : 0;
}

// Copies every field of row and gives out its own copy of the entries, or null entries when the
// row is empty.
tbs_status_t fkinfo_create_new_epoch_row(const fkinfo_epoch_row_t *row, fkinfo_epoch_row_t *out) {
    CallTrace call(__func__);
    if (row == nullptr || out == nullptr || !table_ok(row->entry_count, row->entries)) {
        return TBS_ST_INVALID_ARG;
    }
    fkinfo_epoch_row_entry_t *entries = nullptr;
    if (row->entry_count > 0) {
        const std::size_t bytes = sizeof(fkinfo_epoch_row_entry_t) * static_cast<std::size_t>(row->entry_count);
        entries = static_cast<fkinfo_epoch_row_entry_t *>(stg_malloc(bytes));
        if (entries == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        std::memcpy(entries, row->entries, bytes);
    }
    *out = *row;
    out->entries = entries;
    return TBS_ST_OK;
}

// Releases entries from fkinfo_create_new_epoch_row and leaves the row empty.
tbs_status_t fkinfo_free_new_epoch_row_entry(fkinfo_epoch_row_t *row) {
    CallTrace call(__func__);
    if (row == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    stg_free(row->entries);
    row->entries = nullptr;
    row->entry_count = 0;
    return TBS_ST_OK;
}

// Zeroes the whole row and returns the same pointer; null passes through.
fkinfo_epoch_row_t *fkinfo_make_null_row(fkinfo_epoch_row_t *row) {
    if (row != nullptr) {
        std::memset(row, 0, sizeof *row);
    }
    return row;
}

// Validates both tables before any comparison; a null relation is refused.
tbs_status_t fkinfo_epoch_row_compare(int count1, const fkinfo_epoch_row_entry_t *entries1, int count2,
                                      const fkinfo_epoch_row_entry_t *entries2, const fkinfo_selector_t *skipped,
                                      fkinfo_epoch_row_functor_t functor, void *argument, int *relation) {
    CallTrace call(__func__);
    if (relation == nullptr || !table_ok(count1, entries1) || !table_ok(count2, entries2)) {
        return TBS_ST_INVALID_ARG;
    }
    // Only two present first entries can tell the families apart.
    if (count1 > 0 && count2 > 0) {
        // A family difference decides the relation without looking at epochs, and the functor is
        // not called; any result other than -1, 0 or 1 is a failure.
        switch (fkinfo_selector_family_cmp(&entries1[0].selector, &entries2[0].selector)) {
        case -1:
            *relation = FKINFO_EPOCH_ROWS_BEHIND;
            return TBS_ST_OK;
        case 1:
            *relation = FKINFO_EPOCH_ROWS_AHEAD;
            return TBS_ST_OK;
        case 0:
            break;
        default:
            return TBS_ST_FAILED;
        }
    }
    return compare_rows(count1, entries1, count2, entries2, skipped, functor, argument, relation);
}

// id_kind records which of the two identifiers is meaningful; these helpers do not check their
// pointers.
void fkinfo_sync_job_ids_to_id_pair(const tbs_uuid_t *job_uuid, fkinfo_sync_job_id_t local_job_id,
                                    fkinfo_sync_job_id_pair_t *pair) {
    pair->job_uuid = *job_uuid;
    pair->local_job_id = local_job_id;
    pair->id_kind = FKINFO_JOB_ID_BOTH;
}

void fkinfo_sync_job_uuid_to_id_pair(const tbs_uuid_t *job_uuid, fkinfo_sync_job_id_pair_t *pair) {
    pair->job_uuid = *job_uuid;
    pair->local_job_id = 0;
    pair->id_kind = FKINFO_JOB_ID_UUID;
}

void fkinfo_sync_job_local_id_to_id_pair(fkinfo_sync_job_id_t local_job_id, fkinfo_sync_job_id_pair_t *pair) {
    // A pair built from a local id carries the null UUID.
    pair->job_uuid = TBS_UUID_NULL;
    pair->local_job_id = local_job_id;
    pair->id_kind = FKINFO_JOB_ID_LOCAL;
}

void fkinfo_sync_job_id_pair_copy(const fkinfo_sync_job_id_pair_t *pair, fkinfo_sync_job_id_pair_t *out) {
    *out = *pair;
}

// Tries the text as a UUID first, then as a decimal local id from 0 to UINT32_MAX: "42" gives
// local id 42, while "-1" is refused with a warning.
tbs_status_t fkinfo_str_to_sync_job_id_pair(const char *text, fkinfo_sync_job_id_pair_t *pair) {
    CallTrace call(__func__);
    if (text == nullptr || pair == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    tbs_uuid_t job_uuid{};
    if (tbs_str_to_uuid(text, &job_uuid) == TBS_ST_OK) {
        trace(4, "using job_uuid: %s.\n", text);
        fkinfo_sync_job_uuid_to_id_pair(&job_uuid, pair);
        return TBS_ST_OK;
    }
    long number = 0;
    if (strutl_strtol(text, 10, &number) == 0 && number >= 0 && number <= static_cast<long>(UINT32_MAX)) {
        trace(4, "using local_jobid: %u.\n", static_cast<unsigned>(number));
        fkinfo_sync_job_local_id_to_id_pair(static_cast<fkinfo_sync_job_id_t>(number), pair);
        return TBS_ST_OK;
    }
    imsg_print(IMSG_WARNING, _fkinfo_fkinfo_msg_table_adr(), FKINFO_MSG_BAD_JOB_ID, text);
    return TBS_ST_INVALID_ARG;
}

// Writes the id as decimal digits into text, which must hold FKINFO_JOB_ID_STR_SIZE bytes; a
// result that does not fit gives NAME_TOO_LONG.
tbs_status_t fkinfo_sync_job_id_to_str(fkinfo_sync_job_id_t local_job_id, char *text) {
    CallTrace call(__func__);
    if (text == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    char digits[16];
    if (strutl_u32tostr(local_job_id, 10, 1, sizeof digits, digits) != 0) {
        return TBS_ST_FAILED;
    }
    return strutl_cpy_buf(FKINFO_JOB_ID_STR_SIZE, text, digits) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}

// Hash and equality over job UUIDs, for tables keyed by them.
uint32_t fkinfo_jobuuid_hash(const tbs_uuid_t *job_uuid) { return tbs_uuid_to_hash32(job_uuid); }

int fkinfo_jobuuid_eq(const tbs_uuid_t *a, const tbs_uuid_t *b) { return tbs_uuid_eq(a, b); }

// The area must be a real area other than the heap, since both the text copy and the array live
// there; a null text gives a message with no text and length 0.
tbs_status_t fkinfo_add_msg_to_list(int kind, const char *text, stg_area_t area, fkinfo_msg_list_t *list) {
    CallTrace call(__func__);
    if (kind < 0 || kind > FKINFO_MSG_KIND_MAX || area == STG_AREA_NULL || area == STG_AREA_HEAP || list == nullptr) {
        return TBS_ST_INVALID_ARG;
    }
    fkinfo_msg_t message{};
    if (text != nullptr) {
        message.text = stg_area_strdup(area, text);
        if (message.text == nullptr) {
            return TBS_ST_NO_MEMORY;
        }
        message.length = static_cast<u_int>(std::strlen(text));
    }
    message.msg_kind = kind;
    // Every message is stamped with the time it was added.
    date_get_timeval(&message.time);

    fkinfo_msg_t *messages = list->msgs;
    if (messages == nullptr) {
        messages = static_cast<fkinfo_msg_t *>(grow_array_create(area, sizeof(fkinfo_msg_t), 1));
    } else if (grow_array_capacity(messages) < list->count + 1u) {
        const std::size_t doubled = grow_array_capacity(messages) * 2;
        messages = static_cast<fkinfo_msg_t *>(
            grow_array_reserve(messages, doubled > list->count + 1u ? doubled : list->count + 1u));
    }
    // On failure the list is left unchanged, though a text already copied stays in the area.
    if (messages == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    messages[list->count] = message;
    list->msgs = messages;
    ++list->count;
    return TBS_ST_OK;
}

// Prints messages from first_index on, with a negative index starting at 0; each message kind is
// passed as the print kind, and empty texts are skipped.
void fkinfo_print_msg_list(const fkinfo_msg_list_t *list, int first_index) {
    CallTrace call(__func__);
    if (list == nullptr || list->msgs == nullptr) {
        return;
    }
    for (u_int i = first_index > 0 ? static_cast<u_int>(first_index) : 0; i < list->count; ++i) {
        const fkinfo_msg_t &message = list->msgs[i];
        if (message.text != nullptr && message.text[0] != '\0') {
            imsg_print(message.msg_kind, _fkinfo_fkinfo_msg_table_adr(), IMSG_LITERAL, "%s", message.text);
        }
    }
}

// Adds only the non-empty texts to messages, which is not checked for null.
void fkinfo_msg_list_to_imsg_list(const fkinfo_msg_list_t *list, imsg_list_t *messages) {
    CallTrace call(__func__);
    if (list == nullptr || list->msgs == nullptr) {
        return;
    }
    for (u_int i = 0; i < list->count; ++i) {
        const char *text = list->msgs[i].text;
        if (text != nullptr && text[0] != '\0') {
            imsg_list_add_str(messages, text);
        }
    }
}

// Returns 1 only when the configuration file opens and its first line, read up to 255 characters,
// contains LOG=TRUE; any failure means no logging.
int fkinfo_do_gm_logging(void) {
    CallTrace call(__func__);
    char path[TBS_PRODUCT_PATH_MAX];
    if (tbs_product_host_priv_dir(path, "shipping\\gm_log.conf") != TBS_ST_OK) {
        return 0;
    }
    FILE *file = unix_nt_fopen(path, "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    unix_nt_fclose(file);
    return read && strutl_find_str(line, 0, "LOG=TRUE") >= 0 ? 1 : 0;
}

// Appends one labelled record to the gm_log file, one field per line, ending with a row of
// asterisks and a blank line; if the file cannot be opened, nothing is written.
void fkinfo_log_gm_sync_entry(tbs_oid_t family_uuid, const char *local_tag, tbs_oid_t import_replica_uuid,
                              const char *import_replica_name, tbs_oid_t export_replica_uuid,
                              const char *export_replica_name, const char *packet_name,
                              fkinfo_epoch_row_t packet_epoch_row, fkinfo_epoch_row_t replica_epoch_row,
                              fkinfo_sync_direction_t direction, const char *error_text, tbs_status_t status) {
    CallTrace call(__func__);
    char path[TBS_PRODUCT_PATH_MAX];
    FILE *file = nullptr;
    if (tbs_product_log_dir(path, "gm_log") == TBS_ST_OK) {
        file = unix_nt_fopen(path, "a+");
    }
    if (file == nullptr) {
        trace(4, "Couldn't open logfile\n");
        return;
    }
    char family[TBS_ID_STR_SIZE];
    char importer[TBS_ID_STR_SIZE];
    char exporter[TBS_ID_STR_SIZE];
    char stamp[DATE_FMT_TOKEN_UTC_SIZE];
    std::fprintf(file, "familu_uuid: %s", tbs_oid_to_str(&family_uuid, family));
    std::fprintf(file, "\nlocal_tag: %s", or_unavailable(local_tag));
    std::fprintf(file, "\nimp_rep_uuid: %s", tbs_oid_to_str(&import_replica_uuid, importer));
    std::fprintf(file, "\nimp_name: %s", or_unavailable(import_replica_name));
    std::fprintf(file, "\nexp_rep_uuid: %s", tbs_oid_to_str(&export_replica_uuid, exporter));
    std::fprintf(file, "\nexp_name: %s", or_unavailable(export_replica_name));
    // The timestamp is taken in UTC at write time, not from the sync itself.
    std::fprintf(file, "\ntimestamp: %s", or_unavailable(date_fmt_token_utc(unix_nt_time(nullptr), stamp)));
    std::fprintf(file, "\npkt_name: %s", or_unavailable(packet_name));
    std::fputs("\npkt_epoch_row: ", file);
    log_epoch_row(file, packet_epoch_row);
    std::fputs("\nrep_epoch_row: ", file);
    log_epoch_row(file, replica_epoch_row);
    // Any direction other than export is logged as import.
    std::fputs(direction == FKINFO_SYNC_EXPORT ? "\ndirection: export" : "\ndirection: import", file);
    // An empty error text falls back to the message for status.
    std::fprintf(file, "\nerror: %s",
                 or_unavailable(error_text != nullptr && *error_text != '\0' ? error_text : tbs_strerror(status)));
    std::fputs("\n*****\n\n", file);
    unix_nt_fclose(file);
}

// A null file is a no-op; a negative position means the current one, so the stream is flushed and
// set back to where it was.
tbs_status_t fkinfo_fflush_and_reposition(FILE *file, int64_t position) {
    CallTrace call(__func__);
    if (file == nullptr) {
        return TBS_ST_OK;
    }
    if (position < 0) {
        position = ftello64(file);
    }
    std::fflush(file);
    // Position is still negative here if ftello64 failed, which is then reported from errno.
    if (position < 0 || fseeko64(file, position, SEEK_SET) != 0) {
        return tbs_errno2status(errno);
    }
    return TBS_ST_OK;
}

}  // extern "C"
