/* The VOB library's public calls of components: each runs the inner call of
 * vobstorlib/pfl_component.h with the same arguments (the writes with a null entry) inside
 * the call barrier, traced under "vob". */
#ifndef VOBSTORLIB_VOB_PFL_COMPONENT_H
#define VOBSTORLIB_VOB_PFL_COMPONENT_H

#include "vobstorlib/pfl_component.h"

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t vob_pfl_component_get_baseline(vob_vob_h_t vobh, tbs_dbid_t component, stg_area_t area,
                                            vob_baseline_t **entries, u_int *count);
tbs_status_t vob_pfl_component_free_baseline(vob_vob_h_t vobh, vob_baseline_t *entries, u_int count);
tbs_status_t vob_pfl_component_create(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                                      tbs_dbid_t *component);
tbs_status_t vob_pfl_component_delete(vob_vob_h_t vobh, tbs_dbid_t component, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
