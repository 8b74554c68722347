/* Public calls of the common-ancestor search. */
#ifndef VOBSTORLIB_VOB_VER_ANC_H
#define VOBSTORLIB_VOB_VER_ANC_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ver_find_anc_ver, ver_is_anc_ver and ver_is_anc_ver_chase behind the library's call barrier. */
tbs_status_t vob_ver_find_anc_ver(vob_vob_h_t vobh, const tbs_dbid_t *versions, int count, int quiet,
                                  tbs_dbid_t *ancestor);
tbs_status_t vob_ver_is_anc_ver(vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int *is_anc);
tbs_status_t vob_ver_is_anc_ver_chase(vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int *is_anc);

#ifdef __cplusplus
}
#endif

#endif
