// Reading the remote-information data files of a view storage.
#include <string>

#include "kssvclib/grow_array.h"
#include "kssvclib/stamp_files.h"
#include "ntcompatlib/unix_nt.h"
#include "view_stg_files.h"
#include "viewclilib/view_rinfo.h"

// Returns null for a null path, a type that rinfo_known_type refuses, or an empty name from
// stamp_files::file_of; otherwise opens that file for binary reading.
extern "C" FILE *view_rinfo_open_read(const char *path, const tbs_uuid_t *type, int64_t time) {
    if (path == nullptr || !view_stg_files::rinfo_known_type(type)) return nullptr;
    const std::string file = stamp_files::file_of(view_stg_files::rinfo_directory(path), time);
    return file.empty() ? nullptr : unix_nt_fopen(file.c_str(), "rb");
}

extern "C" tbs_status_t view_rinfo_list(const char *path, const tbs_uuid_t *type, stg_area_t area, int *count,
                                        int64_t **times) {
    // count and times are cleared before the type check, so a caller given TBS_ST_FAILED for an
    // unknown type still holds an empty list.
    if (path == nullptr || count == nullptr || times == nullptr) return TBS_ST_INVALID_ARG;
    *count = 0;
    *times = nullptr;
    if (!view_stg_files::rinfo_known_type(type)) return TBS_ST_FAILED;
    return stamp_files::list(view_stg_files::rinfo_directory(path), area, count, times);
}

// Frees a list from view_rinfo_list and nulls the pointer, so a second call frees nothing. The
// first argument is ignored, and 0 is returned in every case.
extern "C" int view_rinfo_free_list(void *, int64_t **times) {
    if (times == nullptr) return 0;
    grow_array_free(*times);
    *times = nullptr;
    return 0;
}
