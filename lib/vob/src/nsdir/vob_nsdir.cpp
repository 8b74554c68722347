// Public directory reads behind the call barrier.
#include "../read_frame.h"
#include "../vob_call.h"
#include "vobstorlib/vob_nsdir.h"

extern "C" tbs_status_t vob_nsdir_lookup_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name,
                                             tbs_dbid_t *object) {
    return vob_barrier("vob_nsdir_lookup_obj", vobh, [&] { return nsdir_lookup_obj(vobh, dir_version, name, object); });
}

extern "C" tbs_status_t vob_nsdir_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, vob_nsdir_offset_t position,
                                               char *names, size_t names_size, tbs_dirent_t *entries, int max_entries,
                                               int *count, int *end) {
    return vob_barrier("vob_nsdir_next_entries", vobh, [&] {
        return nsdir_next_entries(vobh, dir_version, position, names, names_size, entries, max_entries, count, end);
    });
}

extern "C" tbs_status_t vob_nsdir_obj_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object,
                                                   vob_nsdir_offset_t position, char *names, size_t names_size,
                                                   tbs_dirent_t *entries, int max_entries, int *count, int *end) {
    return vob_barrier("vob_nsdir_obj_next_entries", vobh, [&] {
        return nsdir_obj_next_entries(vobh, dir_version, object, position, names, names_size, entries, max_entries,
                                      count, end);
    });
}

extern "C" tbs_status_t vob_nsdir_check_writable(vob_vob_h_t vobh, tbs_dbid_t dir_version, int quiet, int *writable) {
    return vob_barrier("vob_nsdir_check_writable", vobh,
                       [&] { return nsdir_check_writable(vobh, dir_version, quiet, writable); });
}

namespace {

constexpr vob_read::Module kPublic{"vob", "lib/vob/vob_nsdir"};

// A right of the caller on a directory element or version; any other object is refused.
tbs_status_t directory_right(const char *name, vob_vob_h_t vobh, tbs_dbid_t directory, int *flag,
                             tbs_status_t (*inner)(vob_vob_h_t, tbs_dbid_t, vob_mtype_t, int *)) {
    return vob_barrier(name, vobh, [&] {
        *flag = 0;
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status =
                vob_read::check_mtype(vobh, kPublic, name, __LINE__, directory,
                                      std::initializer_list<vob_mtype_t>{VOB_MTYPE_DIR_VERSION, VOB_MTYPE_DIR_ELEM},
                                      &mtype);
            status != TBS_ST_OK) {
            return status;
        }
        return inner(vobh, directory, mtype, flag);
    });
}

}  // namespace

extern "C" tbs_status_t vob_nsdir_is_view_writable(vob_vob_h_t vobh, tbs_dbid_t directory, int *writable) {
    return directory_right("vob_nsdir_is_view_writable", vobh, directory, writable, nsdir_is_view_writable);
}

extern "C" tbs_status_t vob_nsdir_is_searchable(vob_vob_h_t vobh, tbs_dbid_t directory, int *searchable) {
    return directory_right("vob_nsdir_is_searchable", vobh, directory, searchable, nsdir_is_searchable);
}
