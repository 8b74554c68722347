// Reading the view definition file ".view" of a view storage directory.
#include "viewclilib/view_handle.h"

extern "C" tbs_status_t view_read_config(const char * /*stg_path*/, tbs_uuid_t * /*uuid*/, size_t /*host_size*/,
                                         char * /*host*/, size_t /*host_path_size*/, char * /*host_path*/) {
    return TBS_ST_NOT_FOUND;
}
