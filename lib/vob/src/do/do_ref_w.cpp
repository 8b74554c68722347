// The views' reference counts of derived objects: changes and removals, each in one write
// transaction of the reference-count area (never the objects' area).
#include <cstdlib>

#include "do_internal.h"
#include "dbwirelib/db_derived_procs.h"
#include "vobstorlib/do.h"

namespace {

// Module identity given to every trace and failure report in this file; its tag and source also go
// to vob_db_failure.
constexpr vob_read::Module kModule{"vob/do", "lib/vob/do_ref_w"};

// One write level of the reference-count area, aborted when left open.
class RefLevel {
public:
    // routine names the calling entry point in the failure traces that fail_db writes.
    RefLevel(vob_vob_h_t vobh, const char *routine) : vobh_(vobh), routine_(routine) {}
    RefLevel(const RefLevel &) = delete;
    RefLevel &operator=(const RefLevel &) = delete;
    // The abort runs only while the token is still set, so any early return between start() and
    // end() undoes the level's steps.
    ~RefLevel() {
        if (token_ != nullptr) map_db_abort_trans(vobh_, &token_);
    }
    // Opens a write transaction on the reference-count area only; the token it fills is the handle
    // dbh() gives to the db_do_lc_* calls.
    tbs_status_t start() { return map_db_start_trans(vobh_, DB_AREA_DO_LINKS, DB_INTENT_WRITE, &token_); }
    db_db_h_t dbh() const { return token_; }
    tbs_status_t end() { return map_db_end_trans(vobh_, &token_); }
    // A database failure: traced, reported, the level aborted (undoing every step in it).
    tbs_status_t fail_db(db_status_t db_status, int line) {
        vob_read::trace_failure(kModule, routine_, line, false);
        return vob_db_failure(vobh_, &token_, db_status, kModule.tag, kModule.source, line);
    }

private:
    vob_vob_h_t vobh_;
    const char *routine_;
    db_db_h_t token_ = nullptr;
};

}  // namespace

extern "C" tbs_status_t do_oid_update_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, const tbs_uuid_t *view,
                                          int change) {
    constexpr const char *routine = "do_oid_update_ref";
    vob_read::trace_called(kModule, routine);
    // A zero change returns OK before the pointers are checked and before any level is opened.
    if (change == 0) return TBS_ST_OK;
    if (oid == nullptr || view == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    RefLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // One step per unit; the steps commit together, and a row gone early ends them.
    const int step = change > 0 ? 1 : -1;
    for (long left = std::labs(static_cast<long>(change)); left > 0; --left) {
        const db_status_t db_status = db_do_lc_update(level.dbh(), oid, view, step);
        if (db_status == DB_NOT_FOUND) break;
        if (db_status != DB_OK) return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t do_oid_update_ref_batch(vob_vob_h_t vobh, const tbs_oid_t *objects, const tbs_uuid_t *view,
                                                const int *values, int count) {
    constexpr const char *routine = "do_oid_update_ref_batch";
    vob_read::trace_called(kModule, routine);
    // count 0 with null arrays is accepted, and it still opens and ends an empty level.
    if (view == nullptr || count < 0 || (count > 0 && (objects == nullptr || values == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    RefLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    const db_status_t db_status = db_do_lc_update_batch(level.dbh(), objects, view, values, count);
    // DB_NOT_FOUND from the batch does not fail the level, which still commits.
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return level.fail_db(db_status, __LINE__);
    return level.end();
}

extern "C" tbs_status_t do_oid_delete_refs(vob_vob_h_t vobh, int count, const tbs_oid_t *oids) {
    constexpr const char *routine = "do_oid_delete_refs";
    vob_read::trace_called(kModule, routine);
    if (count < 0 || (count > 0 && oids == nullptr)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    RefLevel level(vobh, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    // Every oid is deleted inside the one level. An oid without rows (DB_NOT_FOUND) is passed
    // over, but any other error aborts the deletions already made for earlier oids.
    for (int i = 0; i < count; ++i) {
        const db_status_t db_status = db_do_lc_delete(level.dbh(), &oids[i]);
        if (db_status != DB_OK && db_status != DB_NOT_FOUND) return level.fail_db(db_status, __LINE__);
    }
    return level.end();
}

extern "C" tbs_status_t do_oid_delete_ref(vob_vob_h_t vobh, const tbs_oid_t *oid) {
    constexpr const char *routine = "do_oid_delete_ref";
    vob_read::trace_called(kModule, routine);
    if (oid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // Passed on as a one-element array, so the same level and not-found rules apply.
    return do_oid_delete_refs(vobh, 1, oid);
}
