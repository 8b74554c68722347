// Version reads of the version tree: checkout state, sub-branches and the label rules of a
// replicated VOB.
#include "../read_batch.h"
#include "../read_frame.h"
#include "dbwirelib/db_checkout_procs.h"
#include "dbwirelib/db_label_procs.h"
#include "dbwirelib/db_type_procs.h"
#include "dbwirelib/db_version_procs.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_vob.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/val.h"
#include "vobstorlib/ver.h"
#include "ver_internal.h"

namespace {

using ver_read::kModule;
using ver_read::first_item;
using ver_read::kVersionKinds;
// At most 50 label types are fetched per ver_next_labels call in ver_check_modmaster.
constexpr int kLabelBatch = 50;
// Feature level from which ver_is_interesting also tests tasks; below it the task bit is never
// set.
constexpr int kFeatureLevelTasks = 7;

}  // namespace

// Cleared first, so a failed replication read leaves 0. A VOB that is not replicated answers 0
// without asking about mod-master.
tbs_status_t ver_modmaster_applies(vob_vob_h_t vobh, int *applies) {
    *applies = 0;
    int replicated = 0;
    if (const tbs_status_t status = map_is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    if (!replicated) return TBS_ST_OK;
    return ob_is_mod_master_enabled(vobh, applies);
}

// The version's checkout lookup decides the answer. DB_OK means checked out (1), DB_NOT_FOUND
// means not (0), and any other database status fails the level.
extern "C" tbs_status_t ver_is_checked_out(vob_vob_h_t vobh, tbs_dbid_t version, int *checked_out) {
    constexpr const char *routine = "ver_is_checked_out";
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = ver_read::start_version_read(frame, routine, __LINE__, version, checked_out);
        status != TBS_ST_OK) {
        return status;
    }
    db_dbid_t checkout = 0;
    const db_status_t db_status = db_ver_get_ckout(frame.dbh(), version, &checkout);
    if (db_status != DB_OK && db_status != DB_NOT_FOUND) return frame.fail_db(db_status, __LINE__);
    return frame.end_with(checked_out, db_status == DB_OK ? 1 : 0);
}

// Scans the version's label types in batches of kLabelBatch and stops at the first that
// lbtype_check_modmaster reports. When the rule does not apply, the scan is skipped and *blocked
// becomes 0.
extern "C" tbs_status_t ver_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t version, int *blocked) {
    constexpr const char *routine = "ver_check_modmaster";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, blocked); status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    int applies = 0;
    if (const tbs_status_t status = ver_modmaster_applies(vobh, &applies); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    int found = 0;
    ob_cursor_t *cursor = nullptr;
    // The loop ends when the rule does not apply, a blocking label is found, or the iterator hands
    // back a null cursor.
    while (applies && !found) {
        tbs_dbid_t label_types[kLabelBatch];
        int count = 0;
        if (const tbs_status_t status = ver_next_labels(vobh, version, &cursor, kLabelBatch, label_types, &count);
            status != TBS_ST_OK) {
            // The cursor is closed before failing, so an error mid-scan leaves no iterator open.
            ob_cursor_close(vobh, &cursor);
            return frame.fail(status, __LINE__);
        }
        // A null cursor after a successful call means the labels are exhausted; count is not used
        // then.
        if (cursor == nullptr) break;
        for (int i = 0; i < count && !found; ++i) {
            if (const tbs_status_t status = lbtype_check_modmaster(vobh, label_types[i], &found); status != TBS_ST_OK) {
                ob_cursor_close(vobh, &cursor);
                return frame.fail(status, __LINE__);
            }
        }
    }
    if (const tbs_status_t status = ob_cursor_close(vobh, &cursor); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // *blocked is written only on success; the found bit is 1 as soon as one label type blocks.
    return frame.end_with(blocked, found);
}

// One batch of sub-branches. next_batch handles the version check and the cursor; the lambda makes
// one server call and records its line for error reports.
extern "C" tbs_status_t ver_next_sub_branches(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                              tbs_dbid_t *branches, int *count) {
    return vob_read::next_batch(vobh, kModule, "ver_next_sub_branches", __LINE__, version, kVersionKinds, cursor,
                                branches, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status =
                                        db_ver_next_sub_branches(dbh, version, server, max, branches, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

// One batch of label types, by the same pattern as ver_next_sub_branches.
extern "C" tbs_status_t ver_next_labels(vob_vob_h_t vobh, tbs_dbid_t version, ob_cursor_t **cursor, int max,
                                        tbs_dbid_t *label_types, int *count) {
    return vob_read::next_batch(vobh, kModule, "ver_next_labels", __LINE__, version, kVersionKinds, cursor,
                                label_types, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status =
                                        db_ver_next_labels(dbh, version, server, max, label_types, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

// Sets a bit in *found_flags for each requested kind of attachment the version has, by fetching at
// most one item per kind. The first failure stops the tests and leaves *found_flags untouched.
extern "C" tbs_status_t ver_is_interesting(vob_vob_h_t vobh, tbs_dbid_t version, int requested, int *found_flags) {
    constexpr const char *routine = "ver_is_interesting";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, found_flags); status != TBS_ST_OK) {
        return status;
    }
    // Version 0 is refused before any read.
    if (version == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    int found = 0;
    // The test of bit, when requested and not yet passed: step(&cursor, &count) fetches one
    // item (and releases what it fetched).
    const auto test = [&](int bit, auto step) -> tbs_status_t {
        // A bit that was not requested, or is already found, costs no fetch.
        if ((requested & bit) == 0 || (found & bit) != 0) return TBS_ST_OK;
        int has = 0;
        const tbs_status_t status = first_item(vobh, &has, step);
        if (has) found |= bit;
        return status;
    };
    tbs_dbid_t item = 0;
    tbs_status_t status = TBS_ST_OK;
    // Hyperlinks are tested in direction 1 and then 0; once direction 1 finds one, direction 0 is
    // skipped by the found check.
    for (const int direction : {1, 0}) {
        if (status == TBS_ST_OK) {
            status = test(VER_INTERESTING_HLINKS, [&](ob_cursor_t **cursor, int *count) {
                return obj_next_hlinks(vobh, version, 0, direction, cursor, 1, &item, count);
            });
        }
    }
    if (status == TBS_ST_OK) {
        status = test(VER_INTERESTING_LABELS, [&](ob_cursor_t **cursor, int *count) {
            return ver_next_labels(vobh, version, cursor, 1, &item, count);
        });
    }
    if (status == TBS_ST_OK) {
        status = test(VER_INTERESTING_BRANCHES, [&](ob_cursor_t **cursor, int *count) {
            return ver_next_sub_branches(vobh, version, cursor, 1, &item, count);
        });
    }
    if (status == TBS_ST_OK) {
        status = test(VER_INTERESTING_ATTRS, [&](ob_cursor_t **cursor, int *count) {
            vob_value_t value{};
            const tbs_status_t step = obj_next_attrs(vobh, version, cursor, 1, STG_AREA_HEAP, &item, &value, count);
            // The fetched value is freed only when an item was actually returned, so an empty
            // batch frees nothing.
            if (step == TBS_ST_OK && *cursor != nullptr && *count > 0) val_free_value(&value);
            return step;
        });
    }
    int level = 0;
    if (status == TBS_ST_OK) status = map_get_feature_level(vobh, &level);
    // Below kFeatureLevelTasks the task bit stays clear even when requested.
    if (status == TBS_ST_OK && level >= kFeatureLevelTasks) {
        status = test(VER_INTERESTING_TASKS, [&](ob_cursor_t **cursor, int *count) {
            vob_task_info_t task{};
            const tbs_status_t step = obj_get_tasks(vobh, version, cursor, 1, &task, count);
            // The task is released only when one was fetched, by the same rule as the attribute
            // value.
            if (step == TBS_ST_OK && *cursor != nullptr && *count > 0) obj_free_tasks(vobh, *count, &task);
            return step;
        });
    }
    // On failure the caller's flags keep whatever enter left in them.
    if (status == TBS_ST_OK) *found_flags = found;
    return status;
}
