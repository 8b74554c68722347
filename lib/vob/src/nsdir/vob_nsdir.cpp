// Public directory reads behind the call barrier.
#include "../vob_call.h"
#include "vobstorlib/vob_nsdir.h"

// The inner nsdir_lookup_obj runs as a lambda handed to vob_barrier under this routine's name, and
// the caller receives whatever status vob_barrier returns.
extern "C" tbs_status_t vob_nsdir_lookup_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                             tbs_dbid_t *object) {
    return vob_barrier("vob_nsdir_lookup_obj", vobh, [&] { return nsdir_lookup_obj(vobh, dir_version, name, object); });
}

// Reads entries of dir_version from position into the caller's names buffer (names_size bytes) and
// entries array (at most max_entries), with *count and *end filled as nsdir_next_entries leaves
// them.
extern "C" tbs_status_t vob_nsdir_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, vob_nsdir_offset_t position,
                                               char *names, size_t names_size, tbs_dirent_t *entries, int max_entries,
                                               int *count, int *end) {
    // The lambda captures by reference, so every output pointer reaches the inner call as the
    // caller passed it.
    return vob_barrier("vob_nsdir_next_entries", vobh, [&] {
        return nsdir_next_entries(vobh, dir_version, position, names, names_size, entries, max_entries, count, end);
    });
}

// Same barrier-wrapped batch read as vob_nsdir_next_entries, with object forwarded to
// nsdir_obj_next_entries.
extern "C" tbs_status_t vob_nsdir_obj_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object,
                                                   vob_nsdir_offset_t position, char *names, size_t names_size,
                                                   tbs_dirent_t *entries, int max_entries, int *count, int *end) {
    return vob_barrier("vob_nsdir_obj_next_entries", vobh, [&] {
        return nsdir_obj_next_entries(vobh, dir_version, object, position, names, names_size, entries, max_entries,
                                      count, end);
    });
}
