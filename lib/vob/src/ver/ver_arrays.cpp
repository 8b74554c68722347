// Version reads over arrays of versions: elements, details, component roots and branch
// types, a batch of versions per read transaction.
#include <algorithm>
#include <vector>

#include "../read_batch.h"
#include "../read_frame.h"
#include "dbwirelib/db_version_procs.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/ver.h"
#include "ver_internal.h"

namespace {

using ver_read::kModule;
using ver_read::kVersionKinds;
// Well-known object number handed to map_get_wk_obj in ver_vob_component_root to find the
// hyperlink type whose presence on the VOB root directory makes that directory the component root.
constexpr int kWkComponentRootHltype = 66;
constexpr int kChunk = 100;           // versions per transaction of the element and detail reads
constexpr int kComponentChunk = 50;   // of the component-root and branch-type reads

// Clears count entries of each output array.
template <class... Arrays>
void clear_all(int count, Arrays *...arrays) {
    (std::fill(arrays, arrays + count, Arrays{}), ...);
}

// The start of an array read: the call trace, then (for a count above 0) the arrays checked
// (1072) and the outputs cleared.
template <class... Outputs>
tbs_status_t enter_array(const char *routine, int line, int count, const tbs_dbid_t *versions, Outputs *...outputs) {
    // The call is traced before any check, so even a count of 0 or a null array is recorded as a
    // call.
    vob_read::trace_called(kModule, routine);
    // A count of 0 or less returns success without touching the arrays; the public readers test
    // count again and return at once.
    if (count <= 0) return TBS_ST_OK;
    // check_outputs sees versions and every output pointer; when it fails the outputs are left as
    // they were, since clearing is only reached after it passes.
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, line, versions, outputs...);
        status != TBS_ST_OK) {
        return status;
    }
    // Every output entry starts value-initialized, so an entry that no later read step writes
    // keeps that value.
    clear_all(count, outputs...);
    return TBS_ST_OK;
}

// The reads of a server without the array procedure: read(frame, i) for every version, 100
// versions per read transaction; read answers a failure already handed to the frame.
template <class Read>
tbs_status_t read_singly(vob_vob_h_t vobh, const char *routine, int count, const tbs_dbid_t *versions, Read read) {
    // The versions are cut into runs of kChunk: for count 250 the transactions cover indices 0 to
    // 99, 100 to 199 and 200 to 249.
    for (int done = 0; done < count; done += kChunk) {
        // Each run gets a frame of its own, so one transaction is opened and closed per run
        // instead of one for the whole array.
        vob_read::Level frame(vobh, kModule, routine);
        if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
        for (int i = done; i < std::min(count, done + kChunk); ++i) {
            // Each version is checked to be of one of kVersionKinds before it is read; a mismatch
            // is handed to the frame together with this line.
            if (const tbs_status_t status =
                    vob_read::check_object(vobh, kModule, routine, __LINE__, versions[i], kVersionKinds);
                status != TBS_ST_OK) {
                return frame.fail(status, __LINE__);
            }
            // Returning here leaves later runs unread; the caller then clears every output.
            if (const tbs_status_t status = read(frame, i); status != TBS_ST_OK) return status;
        }
        // A failure to close the transaction also stops the walk, though the entries of this run
        // are already written.
        if (const tbs_status_t status = frame.end(); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// The element of versions[i] through the handle's cache.
tbs_status_t read_elem(vob_vob_h_t vobh, vob_read::Level &frame, const tbs_dbid_t *versions, int i,
                       tbs_dbid_t *elements) {
    // On failure the frame records the status with this line, which is why read_singly returns the
    // status of read unchanged.
    if (const tbs_status_t status = map_ver_get_elem(vobh, versions[i], &elements[i]); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return TBS_ST_OK;
}

}  // namespace

// Sets *root to the VOB root directory when that directory has a hyperlink of the well-known
// component-root type, else to 0; the three lookups run in order, each only after the previous one
// succeeded, and the first failing status is returned with *root still 0.
tbs_status_t ver_vob_component_root(vob_vob_h_t vobh, tbs_dbid_t *root) {
    *root = 0;
    tbs_dbid_t directory = 0;
    tbs_dbid_t hltype = 0;
    int marked = 0;
    tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_ROOT_DIR, &directory);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkComponentRootHltype, &hltype);
    if (status == TBS_ST_OK) status = obj_has_hlink(vobh, directory, hltype, 0, &marked);
    if (status == TBS_ST_OK && marked) *root = directory;
    return status;
}

// Fills elements[i] with the element of versions[i]. The array procedure is tried first in runs of
// kChunk; when walk_array reports it unavailable, every version is read again one by one from
// index 0. Any failure zeroes all count entries.
extern "C" tbs_status_t ver_get_elems(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                      tbs_dbid_t *elements) {
    constexpr const char *routine = "ver_get_elems";
    // The count test after a successful entry stops a count of 0 or less before any database
    // access.
    if (const tbs_status_t status = enter_array(routine, __LINE__, count, versions, elements);
        status != TBS_ST_OK || count <= 0) {
        return status;
    }
    bool unavailable = false;
    tbs_status_t status = vob_read::walk_array(
        vobh, kModule, routine, versions, count, kChunk, kVersionKinds,
        [&](db_db_h_t dbh, int first, int asked, int *handled) {
            return db_ver_get_elems(dbh, versions + first, asked, elements + first, handled);
        },
        &unavailable);
    // unavailable stays false unless walk_array sets it; the fallback only runs after a walk that
    // otherwise succeeded.
    if (status == TBS_ST_OK && unavailable) {
        status = read_singly(vobh, routine, count, versions,
                             [&](vob_read::Level &frame, int i) { return read_elem(vobh, frame, versions, i, elements); });
    }
    // Partial results are not kept: a failure in any run or in the fallback zeroes the whole
    // array.
    if (status != TBS_ST_OK) clear_all(count, elements);
    return status;
}

// Same shape as ver_get_elems with three outputs per version: element, branch and version number,
// each at the index of its version.
extern "C" tbs_status_t ver_get_details(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                        tbs_dbid_t *elements, tbs_dbid_t *branches, vob_ver_num_t *numbers) {
    constexpr const char *routine = "ver_get_details";
    if (const tbs_status_t status = enter_array(routine, __LINE__, count, versions, elements, branches, numbers);
        status != TBS_ST_OK || count <= 0) {
        return status;
    }
    bool unavailable = false;
    tbs_status_t status = vob_read::walk_array(
        vobh, kModule, routine, versions, count, kChunk, kVersionKinds,
        [&](db_db_h_t dbh, int first, int asked, int *handled) {
            return db_ver_get_details(dbh, versions + first, asked, elements + first, branches + first,
                                      numbers + first, handled);
        },
        &unavailable);
    if (status == TBS_ST_OK && unavailable) {
        // A checked-out version keeps the number 0xFFFFFFFF here without failing.
        status = read_singly(vobh, routine, count, versions, [&](vob_read::Level &frame, int i) -> tbs_status_t {
            // read_elem has already reported to the frame, so its status is passed up as it is.
            if (const tbs_status_t failed = read_elem(vobh, frame, versions, i, elements); failed != TBS_ST_OK) {
                return failed;
            }
            // Cache failures go through frame.fail, database failures through frame.fail_db, each
            // tagged with its own line.
            if (const tbs_status_t failed = map_ver_get_branch(vobh, versions[i], &branches[i]); failed != TBS_ST_OK) {
                return frame.fail(failed, __LINE__);
            }
            // The version number comes straight from the database through the frame's open handle,
            // not through the handle's cache.
            if (const db_status_t db_status = db_ver_get_ver_num(frame.dbh(), versions[i], &numbers[i]);
                db_status != DB_OK) {
                return frame.fail_db(db_status, __LINE__);
            }
            return TBS_ST_OK;
        });
    }
    // All three arrays are zeroed together, so a caller never sees an element without its branch
    // and number.
    if (status != TBS_ST_OK) clear_all(count, elements, branches, numbers);
    return status;
}

// Fills elements and component entries crdes per version in runs of kComponentChunk. Unlike
// ver_get_elems and ver_get_details there is no single-version fallback: walk_array gets no
// unavailable flag here.
extern "C" tbs_status_t ver_get_elems_crdes(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                            tbs_dbid_t *elements, tbs_dbid_t *crdes) {
    constexpr const char *routine = "ver_get_elems_crdes";
    if (const tbs_status_t status = enter_array(routine, __LINE__, count, versions, elements, crdes);
        status != TBS_ST_OK || count <= 0) {
        return status;
    }
    // A second component value per version of one run, filled by the database call beside crdes
    // and reused by every run.
    std::vector<db_dbid_t> confirming(kComponentChunk);
    tbs_status_t status = vob_read::walk_array(
        vobh, kModule, routine, versions, count, kComponentChunk, kVersionKinds,
        [&](db_db_h_t dbh, int first, int asked, int *handled) {
            const db_status_t db_status = db_ver_get_elems_crdes(dbh, versions + first, asked, elements + first,
                                                                 crdes + first, confirming.data(), handled);
            // Entries are compared only up to the smaller of handled and asked; a component that
            // differs from its confirming value becomes 0, e.g. crdes 17 against confirming 17
            // stays 17, while 17 against 0 becomes 0.
            for (int i = 0; db_status == DB_OK && i < std::min(*handled, asked); ++i) {
                if (crdes[first + i] != confirming[static_cast<size_t>(i)]) crdes[first + i] = 0;
            }
            return db_status;
        });
    // Only the first entry is tested; the VOB-level lookup runs when it is 0.
    if (status == TBS_ST_OK && crdes[0] == 0) {
        // The database knows no component: the whole VOB is one when its root directory says so.
        tbs_dbid_t root = 0;
        status = ver_vob_component_root(vobh, &root);
        // The root, when found, overwrites all count entries, non-zero ones included; with no root
        // the array stays as read.
        if (status == TBS_ST_OK && root != 0) std::fill(crdes, crdes + count, root);
    }
    // Also reached when the component-root lookup fails, which discards elements that were read
    // successfully.
    if (status != TBS_ST_OK) clear_all(count, elements, crdes);
    return status;
}

// Fills branch_types per version in runs of kComponentChunk, with no single-version fallback; any
// failure zeroes the array.
extern "C" tbs_status_t ver_get_branch_types(vob_vob_h_t vobh, int count, const tbs_dbid_t *versions,
                                             tbs_dbid_t *branch_types) {
    constexpr const char *routine = "ver_get_branch_types";
    if (const tbs_status_t status = enter_array(routine, __LINE__, count, versions, branch_types);
        status != TBS_ST_OK || count <= 0) {
        return status;
    }
    const tbs_status_t status = vob_read::walk_array(
        vobh, kModule, routine, versions, count, kComponentChunk, kVersionKinds,
        [&](db_db_h_t dbh, int first, int asked, int *handled) {
            return db_ver_get_branch_types(dbh, versions + first, asked, branch_types + first, handled);
        });
    if (status != TBS_ST_OK) clear_all(count, branch_types);
    return status;
}
