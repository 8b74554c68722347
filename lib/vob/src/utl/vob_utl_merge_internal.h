// The DDIFF steps the compare and merge drivers share, without the call barrier.
#ifndef VOBSTORLIB_SRC_OB_VOB_UTL_MERGE_INTERNAL_H
#define VOBSTORLIB_SRC_OB_VOB_UTL_MERGE_INTERNAL_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

namespace ddiff_steps {

// vob_utl_construct_ddiff_files inside the caller's barrier.
tbs_status_t construct_ddiff_files(vob_vob_h_t vobh, stg_area_t area, int count, const char *const *pnames,
                                   const tbs_dbid_t *dbids, char ***files);
// vob_utl_rectify_dir inside the caller's barrier; *vobh the VOB of dir_pname once resolved.
tbs_status_t rectify_dir(stg_area_t area, const char *ddiff_file, const char *dir_pname, const char *view,
                         vob_vob_h_t *vobh);
// Removes the files of a list (null entries skipped) that exist.
void remove_files(int count, char *const *files);
void remove_file(const char *file);

}  // namespace ddiff_steps

#endif
