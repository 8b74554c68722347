// The pathname of a view's config spec.
#include <cstring>
#include <string>

#include "kssvclib/strutl.h"
#include "view_stg_files.h"
#include "viewclilib/view_handle.h"
#include "viewclilib/view_spec.h"

// Copies the config_spec item path of the view's storage into path, which must hold kPathSize
// bytes. TBS_ST_NOT_FOUND covers restricted handles, a missing storage path and the "<no-gpath>"
// marker. TBS_ST_NAME_TOO_LONG means strutl_cpy_buf could not fit the path.
extern "C" tbs_status_t view_get_spec_pname(struct view_handle *view, char *path) {
    if (view == nullptr || path == nullptr) return TBS_ST_INVALID_ARG;
    const char *stg_path = view_get_path(view);
    if (view_is_restricted_handle(view) != 0 || stg_path == nullptr || std::strcmp(stg_path, "<no-gpath>") == 0) {
        return TBS_ST_NOT_FOUND;
    }
    const std::string spec_path = view_stg_files::item_path(stg_path, "config_spec");
    return strutl_cpy_buf(view_stg_files::kPathSize, path, spec_path.c_str()) == 0 ? TBS_ST_OK : TBS_ST_NAME_TOO_LONG;
}
