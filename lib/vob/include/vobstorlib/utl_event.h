/* One-line descriptions of events ("make label "REL1" on file element"). */
#ifndef VOBSTORLIB_UTL_EVENT_H
#define VOBSTORLIB_UTL_EVENT_H

#include "tbs_ids.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The description of event on an object of meta type mtype (object: its dbid, or 0), in a
 * buffer of this function's own, valid until its next call. The name of the further object
 * the event names is read from the VOB; a name that cannot be read gives the unnamed form. */
const char *utl_event_to_str(vob_vob_h_t vobh, const vob_event_info_t *event, tbs_dbid_t object, vob_mtype_t mtype);
/* Public forms: with the object, and without it. */
const char *vob_utl_event_to_str_obj(vob_vob_h_t vobh, const vob_event_info_t *event, tbs_dbid_t object,
                                     vob_mtype_t mtype);
const char *vob_utl_event_to_str(vob_vob_h_t vobh, const vob_event_info_t *event, vob_mtype_t mtype);

#ifdef __cplusplus
}
#endif

#endif
