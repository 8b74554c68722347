// VOB-level utilities: the restart record of long read transactions, the file status of a
// new object, the pools of one kind, the object in the replica that masters it, and the
// printed epoch row of a replica.
#include "vobstorlib/utl_d.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "../read_frame.h"
#include "kssvclib/clock.h"
#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "../ob/ob_internal.h"
#include "tbssvclib/tbs_ids.h"
#include "utl_d_internal.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/replica.h"

namespace {

// Source name used in internal-error reports and in the kUtl module below.
constexpr const char *kSource = "lib/vob/utl_d";
// Trace tag; restart_trace prints only when tracing for this tag reaches the message's level.
constexpr const char *kRestartTag = "vob_restart_trans";
// Seconds a read transaction may run before it is restarted, when neither the caller nor the
// environment sets a quantum.
constexpr int kDefaultQuantum = 2;
// Clock checks per second that the adaptive divisor aims for.
constexpr int kChecksPerSecond = 20;
// With the default quantum of 2, the divisor is capped at 7 calls between clock checks.
constexpr int kDivisorSlack = 5;  // the divisor stays at most quantum + 5

// The environment's settings, read at the first setup of the process.
struct RestartSettings {
    // Set on the first call of settings(); the environment is not consulted again until
    // reread_settings_for_tests resets the struct.
    bool read = false;
    // quantum is meaningful only when quantum_set is true, and likewise divisor with divisor_set.
    bool quantum_set = false;
    int quantum = 0;
    bool divisor_set = false;
    int divisor = 0;
};
// Shared by every setup in the process; only the test hook resets it.
RestartSettings restart_settings;

// A decimal integer from the variable; false when it is unset, empty or not a number.
bool read_decimal(const char *name, int *value) {
    // A value is accepted only when the whole string parses. "12x" fails because end stops at 'x'.
    // Leading blanks and a sign are taken by strtol, so " -3" parses to -3. *value is written only
    // on success.
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    // errno is cleared first, so only an ERANGE from this strtol call rejects the value.
    errno = 0;
    const long read = std::strtol(text, &end, 10);
    // The range test rejects longs that don't fit an int where long is wider.
    if (end == text || *end != '\0' || errno != 0 || read < INT_MIN || read > INT_MAX) return false;
    *value = static_cast<int>(read);
    return true;
}

template <class... Args>
void restart_trace(int level, const char *format, Args... args) {
    if (imsg_should_trace(kRestartTag, level)) {
        imsg_print_shared(IMSG_TRACE, kRestartTag, nullptr, IMSG_LITERAL, format, args...);
    }
}

// Reads both variables lazily on the first call and returns the shared struct on every later one.
const RestartSettings &settings() {
    RestartSettings &s = restart_settings;
    if (s.read) return s;
    s.read = true;
    // Any integer the variable holds is taken as the quantum.
    s.quantum_set = read_decimal("HELVANE_VOB_TRANS_QUANTUM", &s.quantum);
    if (s.quantum_set) restart_trace(2, "TRANS QUANTUM OVERRIDDEN (%d sec)!\n", s.quantum);
    // A divisor below 1 cannot divide: such a value leaves the divisor adaptive.
    s.divisor_set = read_decimal("HELVANE_VOB_STATIC_DIVISOR", &s.divisor) && s.divisor >= 1;
    if (s.divisor_set) restart_trace(2, "TRANS QUANTUM USING STATIC TIME CHECK DIVISOR (%d)!\n", s.divisor);
    return s;
}

// Whole seconds only: the microseconds are dropped, so elapsed times below are counted in whole
// seconds.
int64_t now_seconds() {
    struct timeval now {};
    ks_clock_now(&now);
    return now.tv_sec;
}

}  // namespace

namespace utl_d_internal {

// After this, the next settings() call reads both variables again.
void reread_settings_for_tests() { restart_settings = RestartSettings{}; }

}  // namespace utl_d_internal

// Builds a heap record for utl_restart_trans, which the caller frees with
// utl_free_transaction_restart. The quantum and divisor each come from the caller when positive,
// else from the environment, else the quantum falls back to kDefaultQuantum and the divisor
// adapts.
extern "C" tbs_status_t utl_setup_transaction_restart(int quantum, int divisor, utl_trans_restart_t **record) {
    if (record == nullptr) {
        OB_INT_ERROR(kRestartTag, kSource, TBS_MSG_INVALID_ARG, "utl_setup_transaction_restart");
        return TBS_ST_INVALID_ARG;
    }
    *record = nullptr;
    // A failed allocation is reported as TBS_ST_FAILED, not TBS_ST_NO_MEMORY.
    auto *made = static_cast<utl_trans_restart_t *>(stg_malloc(sizeof(utl_trans_restart_t)));
    if (made == nullptr) {
        OB_INT_ERROR(kRestartTag, kSource, TBS_MSG_NO_MEMORY);
        return TBS_ST_FAILED;
    }
    *made = utl_trans_restart_t{};
    const RestartSettings &configured = settings();
    if (quantum > 0) {
        made->quantum = quantum;
        restart_trace(2, "Using caller TRANS QUANTUM (%d sec)!\n", quantum);
    } else {
        // For example, with no caller quantum and HELVANE_VOB_TRANS_QUANTUM=10, the quantum is 10;
        // with the variable unset it is 2.
        made->quantum = configured.quantum_set ? configured.quantum : kDefaultQuantum;
    }
    if (divisor > 0) {
        // static_divisor stops utl_restart_trans from adapting the divisor.
        made->static_divisor = 1;
        made->fixed_divisor = divisor;
        restart_trace(2, "Using caller TRANS QUANTUM STATIC TIME CHECK DIVISOR (%d)!\n", divisor);
    } else if (configured.divisor_set) {
        made->static_divisor = 1;
        made->fixed_divisor = configured.divisor;
    }
    made->checks_per_second = kChecksPerSecond;
    // The cap follows the quantum: a quantum of 10 allows at most 15 calls between clock checks.
    made->max_divisor = made->quantum + kDivisorSlack;
    made->min_divisor = 1;
    // utl_restart_trans treats a start_time of 0 as not started, so a record made here is timing
    // from the moment it is made.
    made->start_time = now_seconds();
    // An adaptive record starts at divisor 1, so the clock is read on every call until the first
    // adaptation.
    made->divisor = made->static_divisor ? made->fixed_divisor : made->min_divisor;
    *record = made;
    return TBS_ST_OK;
}

// The record is invalid after this call; the status is always OK.
extern "C" tbs_status_t utl_free_transaction_restart(utl_trans_restart_t *record) {
    stg_free(record);
    return TBS_ST_OK;
}

// Meant to be called repeatedly during a long read. Every divisor-th call reads the clock. Once
// the quantum has elapsed, the read transaction in *dbh is ended and a new read transaction on the
// main area replaces it. A null record makes this a no-op.
extern "C" tbs_status_t utl_restart_trans(utl_trans_restart_t *record, vob_vob_h_t vobh, db_db_h_t *dbh) {
    if (record == nullptr) return TBS_ST_OK;
    // A record with no start time only starts timing; this call is not counted.
    if (record->start_time == 0) {
        record->start_time = now_seconds();
        return TBS_ST_OK;
    }
    ++record->calls_since_start;
    ++record->calls;
    // Only every divisor-th call since the start goes on to read the clock. With divisor 4, that
    // is calls 4, 8, 12 and so on. Records made by utl_setup_transaction_restart keep the divisor
    // at 1 or more.
    if (record->calls_since_start % static_cast<uint32_t>(record->divisor) != 0) return TBS_ST_OK;

    ++record->checks_since_start;
    ++record->clock_checks;
    restart_trace(3, "checking time\n");
    const int64_t now = now_seconds();
    const auto elapsed = static_cast<int32_t>(now - record->start_time);
    // The divisor is set to calls per second divided by kChecksPerSecond. For example, 1000 calls
    // in 5 s gives 1000/5/20 = 10, capped at max_divisor (7 with quantum 2). Adaptation is skipped
    // at 0 elapsed seconds, which would divide by zero.
    if (!record->static_divisor && elapsed > 0) {
        const int was = record->divisor;
        int adapted = static_cast<int>(record->calls_since_start / static_cast<uint32_t>(elapsed) /
                                       static_cast<uint32_t>(record->checks_per_second));
        if (adapted > record->max_divisor) adapted = record->max_divisor;
        if (adapted < record->min_divisor) adapted = record->min_divisor;
        record->divisor = adapted;
        restart_trace(3, "time check divisor: now = %d, was = %d (%d restart calls, %d sec)\n", adapted, was,
                      static_cast<int>(record->calls_since_start), static_cast<int>(elapsed));
    }
    // The transaction is kept until the quantum has run out.
    if (elapsed < record->quantum) return TBS_ST_OK;

    // A copy is handed to map_db_end_trans, so *dbh itself is not touched if ending fails.
    db_db_h_t ending = *dbh;
    if (const tbs_status_t status = map_db_end_trans(vobh, &ending); status != TBS_ST_OK) return status;
    restart_trace(2, "Restarting trans:  %d sec elapsed, restart call %d.\n", static_cast<int>(elapsed),
                  static_cast<int>(record->calls_since_start));
    // Timing and the per-transaction counters restart from now; the adapted divisor is kept for
    // the new transaction.
    ++record->restarts;
    record->start_time = now;
    record->calls_since_start = 0;
    record->checks_since_start = 0;
    db_db_h_t fresh = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_MAIN, DB_INTENT_READ, &fresh);
        status != TBS_ST_OK) {
        return status;
    }
    *dbh = fresh;
    return TBS_ST_OK;
}

namespace {

// Module passed to the vob_read helpers for tracing and error reports.
constexpr vob_read::Module kUtl{"vob/utl", kSource};
// Pool dbids fetched per ob_next_objs call.
constexpr int kPoolBatch = 16;
// Initial capacity of the pool arrays; add() grows them as needed.
constexpr std::size_t kFirstPools = 4;
constexpr std::size_t kReplicaNameSize = 256;

// Meta types whose new file status gets TBS_FTYPE_DIR; file elements and branches are included.
bool directory_like(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_FILE_ELEM ||
           mtype == VOB_MTYPE_BRANCH;
}

// The fields the stored and the full form share.
template <class Fstat>
tbs_status_t fill_fstat(vob_vob_h_t vobh, const char *routine, vob_mtype_t mtype,
                        const credutl_sid_credentials_t *owner, tbs_fmode_t mode, Fstat *fstat) {
    // vob_read::check_outputs vets fstat before any field is written.
    vob_read::trace_called(kUtl, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kUtl, routine, __LINE__, fstat); status != TBS_ST_OK) {
        return status;
    }
    // Directory elements, file elements and symlinks require an owner. Other meta types without
    // one get the nobody user and group.
    const bool needs_owner =
        mtype == VOB_MTYPE_DIR_ELEM || mtype == VOB_MTYPE_FILE_ELEM || mtype == VOB_MTYPE_SYMLINK;
    if (needs_owner && owner == nullptr) {
        OB_INT_ERROR(kUtl.tag, kSource, TBS_MSG_INVALID_ARG, routine);
        return TBS_ST_INVALID_ARG;
    }
    struct timeval now {};
    // A single VOB time is read, so first_time, mtime and ctime come out equal.
    if (const tbs_status_t status = ob_get_time(vobh, &now); status != TBS_ST_OK) return status;
    // For example, a symlink maps to SYMLINK, a branch to DIR, and any meta type not listed in
    // directory_like to FILE.
    fstat->type = mtype == VOB_MTYPE_SYMLINK ? TBS_FTYPE_SYMLINK
                  : directory_like(mtype)    ? TBS_FTYPE_DIR
                                             : TBS_FTYPE_FILE;
    fstat->mode = mode;
    fstat->owner = owner != nullptr ? owner->user : CREDUTL_SID_NOBODY;
    fstat->group = owner != nullptr ? owner->group : CREDUTL_SID_NOBODY_GROUP;
    fstat->first_time = now;
    fstat->mtime = now;
    fstat->ctime = now;
    return TBS_ST_OK;
}

// The pools of one kind, appended to growable arrays as the walk finds them.
class PoolList {
public:
    // pathnames decides whether a second, parallel array of client pathnames is kept.
    PoolList(vob_vob_h_t vobh, stg_area_t area, bool pathnames) : vobh_(vobh), area_(area), pathnames_(pathnames) {}
    PoolList(const PoolList &) = delete;
    PoolList &operator=(const PoolList &) = delete;
    // Frees a heap result that was not handed out.
    ~PoolList() {
        // Only heap results are freed here; results in other areas are left in place. After
        // release() both pointers are null and count_ is 0, so nothing is freed.
        if (area_ != STG_AREA_HEAP) return;
        if (pnames_ != nullptr) {
            for (int i = 0; i < count_; ++i) stg_free(pnames_[i]);
        }
        grow_array_free(pnames_);
        grow_array_free(dbids_);
    }

    // Must succeed before add().
    tbs_status_t create() {
        dbids_ = static_cast<tbs_dbid_t *>(grow_array_create(area_, sizeof(tbs_dbid_t), kFirstPools));
        if (dbids_ == nullptr) return TBS_ST_NO_MEMORY;
        if (pathnames_) {
            pnames_ = static_cast<char **>(grow_array_create(area_, sizeof(char *), kFirstPools));
            if (pnames_ == nullptr) return TBS_ST_NO_MEMORY;
        }
        return TBS_ST_OK;
    }

    tbs_status_t add(tbs_dbid_t pool) {
        // The pathname is fetched before any array grows, so a failed lookup leaves the list
        // unchanged.
        char pname[POOL_PNAME_SIZE];
        if (pathnames_) {
            if (const tbs_status_t status = pool_get_pname(vobh_, pool, POOL_PNAME_CLIENT, sizeof pname, pname);
                status != TBS_ST_OK) {
                return status;
            }
        }
        const auto wanted = static_cast<std::size_t>(count_) + 1;
        // The reserve may move the array, so the member is replaced only on success. On failure
        // the old array stays owned and is freed by the destructor.
        auto *dbids = static_cast<tbs_dbid_t *>(grow_array_reserve(dbids_, wanted));
        if (dbids == nullptr) return TBS_ST_NO_MEMORY;
        dbids_ = dbids;
        if (pathnames_) {
            auto *pnames = static_cast<char **>(grow_array_reserve(pnames_, wanted));
            if (pnames == nullptr) return TBS_ST_NO_MEMORY;
            pnames_ = pnames;
            // The name is copied into the caller's area, so the result does not point at this
            // stack buffer.
            pnames_[count_] = stg_area_strdup(area_, pname);
            if (pnames_[count_] == nullptr) return TBS_ST_NO_MEMORY;
        }
        // count_ rises only after both arrays hold the entry, which keeps them parallel and keeps
        // the destructor's loop within the names actually made.
        dbids_[count_++] = pool;
        return TBS_ST_OK;
    }

    // Hands the arrays to the caller.
    void release(int *count, tbs_dbid_t **dbids, char ***pnames) {
        *count = count_;
        *dbids = std::exchange(dbids_, nullptr);
        if (pnames != nullptr) *pnames = std::exchange(pnames_, nullptr);
        // Ownership has passed to the caller, so the destructor frees nothing afterwards.
        count_ = 0;
    }

private:
    vob_vob_h_t vobh_;
    stg_area_t area_;
    bool pathnames_;
    tbs_dbid_t *dbids_ = nullptr;
    char **pnames_ = nullptr;
    int count_ = 0;
};

// A row of the printed epoch row.
struct EpochLine {
    // Holds "?" when the replica's name cannot be read.
    char name[kReplicaNameSize];
    vob_oplog_id_t oplog_id;
    // The replica's oid as text from tbs_oid_to_str.
    char oid[TBS_ID_STR_SIZE];
};

// The printed rows of the replica's epoch row, read in the caller's read level.
tbs_status_t epoch_lines(vob_vob_h_t vobh, tbs_dbid_t replica, std::vector<EpochLine> *lines) {
    // Runs inside the caller's read level. The row comes back in the heap and is freed below.
    vob_epoch_row_entry_t *entries = nullptr;
    int count = 0;
    if (const tbs_status_t status = replica_get_epoch_row(vobh, replica, STG_AREA_HEAP, &entries, &count);
        status != TBS_ST_OK) {
        return status;
    }
    // The row is freed however the loop ends.
    std::unique_ptr<vob_epoch_row_entry_t, void (*)(void *)> row(entries, stg_free);
    try {
        // A failed resize becomes TBS_ST_NO_MEMORY instead of an exception crossing the C
        // interface.
        lines->resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc &) {
        return TBS_ST_NO_MEMORY;
    }
    for (int i = 0; i < count; ++i) {
        EpochLine &line = (*lines)[static_cast<std::size_t>(i)];
        // A missing name is tolerated and shown as "?". A failed oid lookup, by contrast, aborts
        // the whole read.
        if (map_obj_get_name(vobh, entries[i].replica_dbid, sizeof line.name, line.name) != TBS_ST_OK) {
            std::strcpy(line.name, "?");
        }
        line.oplog_id = entries[i].oplog_id;
        tbs_oid_t oid{};
        if (const tbs_status_t status = map_obj_get_oid(vobh, entries[i].replica_dbid, &oid); status != TBS_ST_OK) {
            return status;
        }
        tbs_oid_to_str(&oid, line.oid);
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t utl_fstat_init(vob_vob_h_t vobh, vob_mtype_t mtype, const credutl_sid_credentials_t *owner,
                                       tbs_fmode_t mode, tbs_fstat_db_t *fstat) {
    // The whole struct is zeroed so fields fill_fstat doesn't set read as zero. A null fstat goes
    // on to check_outputs, which reports it.
    if (fstat != nullptr) *fstat = tbs_fstat_db_t{};
    return fill_fstat(vobh, "utl_fstat_init", mtype, owner, mode, fstat);
}

extern "C" tbs_status_t utl_fstat_full_init(vob_vob_h_t vobh, vob_mtype_t mtype,
                                            const credutl_sid_credentials_t *owner, tbs_fmode_t mode,
                                            uint32_t rolemap, tbs_fstat_full_t *fstat) {
    if (fstat != nullptr) *fstat = tbs_fstat_full_t{};
    // rolemap is set only on success; after a failure the other fields may be partly filled.
    const tbs_status_t status = fill_fstat(vobh, "utl_fstat_full_init", mtype, owner, mode, fstat);
    if (status == TBS_ST_OK) fstat->rolemap = rolemap;
    return status;
}

// Walks every pool object in batches of kPoolBatch and keeps those of the given kind. It returns a
// dbid array in area and, when pnames is given, a parallel array of client pathnames. The outputs
// are cleared first, so a failure leaves count 0 and null arrays.
extern "C" tbs_status_t utl_get_all_pools(vob_vob_h_t vobh, stg_area_t area, vob_poolkind_t kind, int *count,
                                          tbs_dbid_t **dbids, char ***pnames) {
    constexpr const char *routine = "utl_get_all_pools";
    vob_read::trace_called(kUtl, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kUtl, routine, __LINE__, count, dbids);
        status != TBS_ST_OK) {
        return status;
    }
    *count = 0;
    *dbids = nullptr;
    if (pnames != nullptr) *pnames = nullptr;
    PoolList pools(vobh, area, pnames != nullptr);
    if (const tbs_status_t status = pools.create(); status != TBS_ST_OK) return status;
    ob_cursor_t *cursor = nullptr;
    // The walk runs until ob_next_objs leaves the cursor null.
    do {
        tbs_dbid_t batch[kPoolBatch];
        int got = 0;
        tbs_status_t status = ob_next_objs(vobh, VOB_MTYPE_POOL, &cursor, kPoolBatch, batch, &got);
        // The inner loop stops at the first failing pool lookup or add. The cursor is closed only
        // on that failure path, since a finished walk has already nulled it.
        for (int i = 0; status == TBS_ST_OK && i < got; ++i) {
            vob_poolkind_t pool_kind = 0;
            status = pool_get_poolkind(vobh, batch[i], &pool_kind);
            if (status == TBS_ST_OK && pool_kind == kind) status = pools.add(batch[i]);
        }
        if (status != TBS_ST_OK) {
            ob_cursor_close(vobh, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    // Any earlier return lets the PoolList destructor free partial heap results.
    pools.release(count, dbids, pnames);
    return TBS_ST_OK;
}

// Finds the object in the replica that masters it. When the local replica masters it, the outputs
// stay as given. Otherwise the master replica is registered by uuid, and the object is found there
// by its oid, since dbid belongs to vobh.
extern "C" tbs_status_t utl_get_mastered_obj(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_vob_h_t *master_vobh,
                                             tbs_dbid_t *master_dbid) {
    constexpr const char *routine = "utl_get_mastered_obj";
    vob_read::trace_called(kUtl, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kUtl, routine, __LINE__, master_vobh, master_dbid);
        status != TBS_ST_OK) {
        return status;
    }
    // Whatever goes wrong, the caller can go on with the object as given.
    *master_vobh = vobh;
    *master_dbid = dbid;
    tbs_dbid_t master = 0;
    tbs_dbid_t local = 0;
    // Either lookup failing returns TBS_ST_FAILED, with the outputs still naming the given object.
    if (obj_get_master(vobh, dbid, 0, &master) != TBS_ST_OK ||
        map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    // The object is mastered here, so the given handle and dbid are the answer.
    if (master == local) return TBS_ST_OK;
    // Without a recorded master there is no replica to read the object in.
    if (master == 0) return TBS_ST_FAILED;
    tbs_oid_t replica_oid{};
    tbs_oid_t object_oid{};
    if (map_obj_get_oid(vobh, master, &replica_oid) != TBS_ST_OK ||
        map_obj_get_oid(vobh, dbid, &object_oid) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    tbs_uuid_t replica_uuid{};
    // The replica is registered by the uuid derived from its oid.
    tbs_oid_to_uuid(&replica_oid, &replica_uuid);
    vob_vob_h_t other = nullptr;
    tbs_dbid_t there = 0;
    if (map_register_replica(&replica_uuid, nullptr, nullptr, 1, &other) != TBS_ST_OK ||
        map_obj_oid_to_dbid(other, &object_oid, &there) != TBS_ST_OK) {
        return TBS_ST_FAILED;
    }
    *master_vobh = other;
    *master_dbid = there;
    return TBS_ST_OK;
}

// Refuses to run inside a transaction and opens its own read level. All rows are collected before
// the level ends, so no read is held open while printing.
extern "C" tbs_status_t utl_print_epoch_row(vob_vob_h_t vobh, tbs_dbid_t replica) {
    constexpr const char *routine = "utl_print_epoch_row";
    vob_read::trace_called(kUtl, routine);
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kUtl, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    std::vector<EpochLine> lines;
    {
        vob_read::Level level(vobh, kUtl, routine);
        if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = epoch_lines(vobh, replica, &lines); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        if (const tbs_status_t status = level.end(); status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    // strcoll orders the names by the locale's collation. The stable sort keeps equal names, such
    // as several "?" entries, in row order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const EpochLine &a, const EpochLine &b) { return std::strcoll(a.name, b.name) < 0; });
    for (const EpochLine &line : lines) {
        // Each row prints the oid, the oplog id left-justified in 11 columns, and the replica name
        // in parentheses.
        imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, " oid:%s=%-11lu (%s)\n", line.oid,
                   static_cast<unsigned long>(line.oplog_id), line.name);
    }
    return TBS_ST_OK;
}
