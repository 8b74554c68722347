// Derived objects enumerated by directory element (all names, one name, one level below a
// sub-path, a name with dependency hashes), and the per-view reference counts read from the
// reference-count area.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "../read_batch.h"
#include "do_internal.h"
#include "dbwirelib/db_derived_procs.h"
#include "kssvclib/fileutl.h"
#include "vobstorlib/do.h"

namespace {

using vob_do::kModule;

// Derived objects read per batch of the junk-directory enumeration.
constexpr int kJunkBatch = 64;

// The call after an enumeration's last batch: the cursor freed and nulled, 0, and the
// caller's count left as it was. false for any other cursor.
bool finished(vob_vob_h_t vobh, ob_cursor_t **cursor, tbs_status_t *status) {
    // A non-zero done flag means the previous call already served the last batch. The cursor is
    // closed, and the status of the close becomes the result.
    if (cursor == nullptr || *cursor == nullptr || (*cursor)->done == 0) return false;
    *status = ob_cursor_close(vobh, cursor);
    return true;
}

// One batch of the derived objects a directory element catalogs under name (null: every
// name).
tbs_status_t next_named(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t directory, const char *name,
                        ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
    // A finished cursor is closed before any directory check, and the call is still traced.
    // Otherwise next_batch checks that directory is a directory element and reads up to max ids.
    if (tbs_status_t status = TBS_ST_OK; finished(vobh, cursor, &status)) {
        vob_read::trace_called(kModule, routine);
        return status;
    }
    return vob_read::next_batch(vobh, kModule, routine, line, directory, {VOB_MTYPE_DIR_ELEM}, cursor, objects,
                                count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status =
                                        db_do_next_named_dos(dbh, server, directory, name, max, objects, &batch.served);
                                    // The line is kept so that a failure is traced where the batch
                                    // was made.
                                    batch.line = line;
                                    return batch;
                                });
}

// Whether a name cataloged in the junk directory lies exactly one level below sub_path:
// "<sub_path><separator><leaf>" with no separator in the leaf.
bool one_level_below(const char *name, std::string_view sub_path) {
    // Example with sub_path "a/b": "a/b/c" matches the prefix, has '/' at index 3 and no separator
    // from index 4, so it is true. "a/b/c/d" finds a separator at index 5, so it is false. "a/bc"
    // has 'c' at index 3, so it is false. With an empty sub_path, "c" is true and "c/d" is false.
    const size_t length = std::strlen(name);
    if (!sub_path.empty()) {
        if (length <= sub_path.size() || std::string_view(name, sub_path.size()) != sub_path) return false;
        if (name[sub_path.size()] != '\\' && name[sub_path.size()] != '/') return false;
    }
    // Reached only with an empty sub_path and an empty name, which counts as one level below. A
    // non-empty sub_path returned earlier for any name this short.
    if (length <= sub_path.size()) return true;
    // A negative result is taken as no separator from the leaf's first character onward.
    return fileutl_find_pname_sep_left(name, static_cast<int>(sub_path.size()) + 1) < 0;
}

// One batch of an enumeration of the reference-count area whose outputs were checked into
// checked (a failure: count 0).
template <class Step>
tbs_status_t next_ref_batch(vob_vob_h_t vobh, const char *routine, tbs_status_t checked, ob_cursor_t **cursor,
                            int *count, Step &&step) {
    // A failed output check zeroes count and returns without touching the cursor.
    if (checked != TBS_ST_OK) {
        if (count != nullptr) *count = 0;
        return checked;
    }
    if (tbs_status_t status = TBS_ST_OK; finished(vobh, cursor, &status)) return status;
    // Reference counts are read through the DO_LINKS area, not the main area used by the directory
    // enumerations.
    return ob_batch_step(vobh, routine, DB_AREA_DO_LINKS, cursor, count, std::forward<Step>(step));
}

}  // namespace

extern "C" tbs_status_t do_next_named_dos(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                                          ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
    // A null name is refused here because next_named reads null as every name, which is what
    // do_next_dos_in_dir relies on.
    if (name == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(kModule, "do_next_named_dos", __LINE__);
    }
    return next_named(vobh, "do_next_named_dos", __LINE__, directory, name, cursor, max, objects, count);
}

extern "C" tbs_status_t do_next_dos_in_dir(vob_vob_h_t vobh, tbs_dbid_t directory, ob_cursor_t **cursor, int max,
                                           tbs_dbid_t *objects, int *count) {
    return next_named(vobh, "do_next_dos_in_dir", __LINE__, directory, nullptr, cursor, max, objects, count);
}

extern "C" tbs_status_t do_next_dos_in_junk_dir(vob_vob_h_t vobh, tbs_dbid_t directory, const char *sub_path,
                                                ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
    constexpr const char *routine = "do_next_dos_in_junk_dir";
    vob_read::trace_called(kModule, routine);
    // Both a failed output check and max below 1 zero count. The output check's own status is
    // returned first.
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, cursor, objects, count);
        status != TBS_ST_OK || max < 1) {
        if (count != nullptr) *count = 0;
        return status != TBS_ST_OK ? status : vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // A finished cursor is closed before the directory is checked, so the last call reads nothing.
    if (tbs_status_t status = TBS_ST_OK; finished(vobh, cursor, &status)) return status;
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, directory, {VOB_MTYPE_DIR_ELEM});
        status != TBS_ST_OK) {
        *count = 0;
        return status;
    }
    // A null sub_path is treated as empty: only names with no separator after their first
    // character are selected.
    const std::string_view below = sub_path != nullptr ? sub_path : "";
    int found = 0;
    for (;;) {
        // Each round asks for at most the room left and at most kJunkBatch, so neither objects nor
        // batch can overflow. For example, with max 150 and 10 of 64 selected in the first round,
        // the next round asks min(140, 64) = 64.
        const int asked = std::min(max - found, kJunkBatch);
        tbs_dbid_t batch[kJunkBatch];
        int served = 0;
        const tbs_status_t status =
            ob_batch_step(vobh, routine, DB_AREA_MAIN, cursor, &served, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                ObBatch step;
                // Every name is fetched, and selection by sub_path happens here on the client
                // side.
                step.db_status = db_do_next_named_dos(dbh, server, directory, nullptr, asked, batch, &step.served);
                step.line = __LINE__;
                if (step.failed()) return step;
                for (int i = 0; i < step.served; ++i) {
                    tbs_dbid_t *dirs = nullptr;
                    char **names = nullptr;
                    int name_count = 0;
                    // For each candidate, its directory/name pairs are read onto the heap. It is
                    // selected if any pair is in this directory and lies one level below sub_path.
                    if (const tbs_status_t read = do_get_info(vobh, batch[i], STG_AREA_HEAP, &dirs, &names,
                                                              &name_count, nullptr, nullptr, nullptr, nullptr, nullptr);
                        read != TBS_ST_OK) {
                        return ObBatch::failure(read, __LINE__);
                    }
                    bool selected = false;
                    for (int n = 0; n < name_count && !selected; ++n) {
                        selected = dirs[n] == directory && names[n] != nullptr && one_level_below(names[n], below);
                    }
                    // The pairs are freed whether or not the candidate was selected, and a failed
                    // free ends the batch.
                    if (const tbs_status_t freed = do_free_name_info(vobh, dirs, names, name_count);
                        freed != TBS_ST_OK) {
                        return ObBatch::failure(freed, __LINE__);
                    }
                    // Each candidate adds at most one entry and asked never exceeds max - found,
                    // so found stays within max.
                    if (selected) objects[found++] = batch[i];
                }
                return step;
            });
        // On failure count is 0, although objects may already hold some selected entries.
        if (status != TBS_ST_OK) {
            *count = 0;
            return status;
        }
        // The loop stops when max is reached, the server served fewer than asked, or the cursor is
        // gone or done. Otherwise it repeats, because filtering may have rejected the whole batch.
        if (found >= max || served < asked || *cursor == nullptr || (*cursor)->done != 0) break;
    }
    *count = found;
    return TBS_ST_OK;
}

extern "C" tbs_status_t do_next_named_hash_do(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                                              uint32_t selector_a, uint32_t selector_b,
                                              const tbs_cr_dep_hash_t *hashes, int hash_count,
                                              ob_cursor_t **cursor, tbs_dbid_t *object) {
    constexpr const char *routine = "do_next_hash_do";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, object); status != TBS_ST_OK) {
        return status;
    }
    // A hash_count of 0 allows a null hashes pointer.
    if (cursor == nullptr || name == nullptr || hash_count < 0 || (hash_count > 0 && hashes == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, directory, {VOB_MTYPE_DIR_ELEM});
        status != TBS_ST_OK) {
        return status;
    }
    int served = 0;
    const tbs_status_t status =
        ob_batch_step(vobh, routine, DB_AREA_MAIN, cursor, &served, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
            ObBatch step;
            db_dbid_t candidate = 0;
            // Each call yields at most one candidate. A candidate of 0 means none was found in
            // this step.
            step.db_status = db_next_shopping_dos(dbh, directory, name, selector_a, selector_b, server, hashes,
                                                  hash_count, &candidate);
            step.line = __LINE__;
            if (step.failed()) return step;
            *object = candidate;
            // The last candidate comes with the end of the search: the cursor goes with it.
            if (*server == 0) {
                // When the server cursor has ended, a found candidate is counted as kept rather
                // than served.
                step.served = 0;
                step.kept = candidate != 0 ? 1 : 0;
            } else {
                step.served = candidate != 0 ? 1 : 0;
            }
            return step;
        });
    // On any failure the caller's object is reset to 0.
    if (status != TBS_ST_OK) *object = 0;
    return status;
}

// The count is read in its own read transaction on the DO_LINKS area. A missing entry sets
// ref_count to -1 and gives TBS_ST_NOT_FOUND, unless ending the transaction fails, whose status
// then wins.
extern "C" tbs_status_t do_oid_get_ref(vob_vob_h_t vobh, const tbs_oid_t *oid, int *ref_count) {
    constexpr const char *routine = "do_oid_get_ref";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, ref_count); status != TBS_ST_OK) {
        return status;
    }
    if (oid == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_DO_LINKS, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    int total = 0;
    const db_status_t db_status = db_do_lc_get(token, oid, &total);
    if (db_status == DB_NOT_FOUND) {
        *ref_count = -1;
        vob_read::trace_failure(kModule, routine, __LINE__, true);
        const tbs_status_t status = map_db_end_trans(vobh, &token);
        return status != TBS_ST_OK ? status : TBS_ST_NOT_FOUND;
    }
    if (db_status != DB_OK) {
        vob_read::trace_failure(kModule, routine, __LINE__, false);
        // Other database errors take the shared failure path, which aborts the transaction in
        // token.
        return vob_db_failure(vobh, &token, db_status, kModule.tag, kModule.source, __LINE__);
    }
    // ref_count is written only after the transaction has ended cleanly.
    if (const tbs_status_t status = map_db_end_trans(vobh, &token); status != TBS_ST_OK) return status;
    *ref_count = total;
    return TBS_ST_OK;
}

// The oid is read inside a read level in its own block. The level ends and the frame goes out of
// scope before do_oid_get_ref starts its DO_LINKS transaction.
extern "C" tbs_status_t do_get_ref(vob_vob_h_t vobh, tbs_dbid_t object, int *ref_count) {
    constexpr const char *routine = "do_get_ref";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, ref_count); status != TBS_ST_OK) {
        return status;
    }
    tbs_oid_t oid{};
    {
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start_checked(__LINE__, object, {6, 9, 22, 26});
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = map_obj_get_oid(vobh, object, &oid); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    }
    return do_oid_get_ref(vobh, &oid, ref_count);
}

// Each call serves up to max views with their reference counts for one oid. The output check
// happens before the cursor is looked at.
extern "C" tbs_status_t do_oid_next_ref_views(vob_vob_h_t vobh, const tbs_oid_t *oid, ob_cursor_t **cursor, int max,
                                              tbs_uuid_t *views, int *ref_counts, int *count) {
    constexpr const char *routine = "do_next_ref_views";
    vob_read::trace_called(kModule, routine);
    const tbs_status_t checked =
        vob_read::check_outputs(kModule, routine, __LINE__, oid, cursor, views, ref_counts, count);
    return next_ref_batch(vobh, routine, checked, cursor, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
        ObBatch batch;
        batch.db_status = db_do_lc_next_views(dbh, oid, server, max, views, ref_counts, &batch.served);
        batch.line = __LINE__;
        return batch;
    });
}

// Each call serves up to max objects with their reference counts for one view. It follows the same
// cursor rules as do_oid_next_ref_views.
extern "C" tbs_status_t do_lc_next_view_link_counts(vob_vob_h_t vobh, const tbs_uuid_t *view, ob_cursor_t **cursor,
                                                    int max, tbs_oid_t *objects, int *ref_counts, int *count) {
    constexpr const char *routine = "do_lc_next_view_link_counts";
    vob_read::trace_called(kModule, routine);
    const tbs_status_t checked =
        vob_read::check_outputs(kModule, routine, __LINE__, view, cursor, objects, ref_counts, count);
    return next_ref_batch(vobh, routine, checked, cursor, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
        ObBatch batch;
        batch.db_status = db_do_lc_next_view_link_counts(dbh, view, server, max, objects, ref_counts, &batch.served);
        batch.line = __LINE__;
        return batch;
    });
}

// A count of 0 allows null objects and ref_counts. All counts are read in one DO_LINKS
// transaction.
extern "C" tbs_status_t do_get_view_link_counts(vob_vob_h_t vobh, const tbs_uuid_t *view, const tbs_oid_t *objects,
                                                int count, int *ref_counts) {
    constexpr const char *routine = "do_get_view_link_counts";
    vob_read::trace_called(kModule, routine);
    if (view == nullptr || count < 0 || (count > 0 && (objects == nullptr || ref_counts == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    db_db_h_t token = nullptr;
    if (const tbs_status_t status = map_db_start_trans(vobh, DB_AREA_DO_LINKS, DB_INTENT_READ, &token);
        status != TBS_ST_OK) {
        return status;
    }
    int answered = 0;
    if (const db_status_t db_status = db_do_get_view_link_counts(token, view, objects, count, ref_counts, &answered);
        db_status != DB_OK) {
        // DB_NOT_FOUND is traced as not found but still takes the failure path and aborts the
        // transaction.
        vob_read::trace_failure(kModule, routine, __LINE__, db_status == DB_NOT_FOUND);
        return vob_db_failure(vobh, &token, db_status, kModule.tag, kModule.source, __LINE__);
    }
    // On success the result is the status of ending the transaction.
    return map_db_end_trans(vobh, &token);
}
