// Shared by the version modules and the derived-object reads.
#ifndef VOBSTORLIB_VER_INTERNAL_H
#define VOBSTORLIB_VER_INTERNAL_H

#include <stddef.h>

#include "dbwirelib/dbrpc.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"
#include "../read_frame.h"

namespace ver_read {

inline constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver"};
// Every version read takes any of the three version kinds.
inline constexpr std::initializer_list<vob_mtype_t> kVersionKinds = {VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DO_VERSION,
                                                                     VOB_MTYPE_VERSION};

// The start of a read of one version with one output: the output checked (1072) and
// cleared, then frame's read level started and the version checked as check_object does.
template <class T>
tbs_status_t start_version_read(vob_read::Level &frame, const char *routine, int line, tbs_dbid_t version, T *out) {
    if (const tbs_status_t status = vob_read::enter(kModule, routine, line, out); status != TBS_ST_OK) return status;
    return frame.start_checked(line, version, kVersionKinds);
}

// The first batch of an iterator, step(&cursor, &count), as an existence test: *found 1 when
// it brought an item. The cursor is closed.
template <class Step>
tbs_status_t first_item(vob_vob_h_t vobh, int *found, Step step) {
    ob_cursor_t *cursor = nullptr;
    int count = 0;
    const tbs_status_t status = step(&cursor, &count);
    *found = status == TBS_ST_OK && cursor != nullptr && count > 0 ? 1 : 0;
    const tbs_status_t closed = ob_cursor_close(vobh, &cursor);
    return status != TBS_ST_OK ? status : closed;
}

}  // namespace ver_read

// "<pool directory>\<container name>": the directory of pool (in the form relative to the
// VOB storage when relative is set) and the pool-relative name of container,
// read in the open level dbh. A failed database read answers 1001 with *db_status set (the
// caller reports it); 1084 when the path does not fit.
tbs_status_t ver_container_pname(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t pool, int relative, tbs_dbid_t container,
                                 size_t size, char *buffer, db_status_t *db_status);

// 0 when name, a container's pool-relative name read from the database, stays inside its
// pool; else (absolute, or a ".." component) an internal error and 1001.
tbs_status_t ver_check_container_name(const char *name);

// The element's pool of an index (1 source, 3 cleartext) read in the open level dbh. A failed
// database read answers 1001 with *db_status set; a missing pool is an internal error, 1001.
tbs_status_t ver_elem_pool(db_db_h_t dbh, tbs_dbid_t element, int index, tbs_dbid_t *pool,
                           db_status_t *db_status);
// *applies 1 when the VOB is replicated and modification by non-master replicas is enabled
// on it: only then can a label block a change here.
tbs_status_t ver_modmaster_applies(vob_vob_h_t vobh, int *applies);
// *root the VOB's root directory element when it carries a "ComponentRootDir" hyperlink (the
// whole VOB is one component), else 0.
tbs_status_t ver_vob_component_root(vob_vob_h_t vobh, tbs_dbid_t *root);
// The rule that protects the labels of a version map: for a label type that is one, an
// unprivileged caller gets "vob/ver" text 16 and 1001, a privileged one warning 17 and 0.
tbs_status_t ver_check_vermap_rule(vob_vob_h_t vobh, tbs_dbid_t label_type);

#endif
