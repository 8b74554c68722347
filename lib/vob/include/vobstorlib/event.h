/* Events: the info record of one event and its storage.
 *
 * A record's area word says who owns its five strings: 0 the database layer (release with
 * event_info_free), 1 each string on its own heap block (release with event_info_free), any
 * other value the storage area that holds them (released with the area). */
#ifndef VOBSTORLIB_EVENT_H
#define VOBSTORLIB_EVENT_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The info of event into *info. Below feature level 7 the legacy record is read and its
 * millionths are 0. With area 1 the strings stay the database layer's (area word 0);
 * with another area they are copied into it. Database failures abort the read level. */
tbs_status_t event_get_info(vob_vob_h_t vobh, tbs_dbid_t event, stg_area_t area, vob_event_info_t *info);
/* Releases the record's strings by its area word (0: through the database layer; 1: one by
 * one, set to null; other: nothing). The area word is left as it was. vobh may be null
 * for records of area 1 and above. */
tbs_status_t event_info_free(vob_vob_h_t vobh, vob_event_info_t *info);
/* Copies the record's strings into area (an empty string becomes the shared empty string)
 * and makes area the record's area word; with free_old the old strings are released first
 * as event_info_free does. Area 0 is an internal error and 1001. */
tbs_status_t event_realloc(vob_vob_h_t vobh, vob_event_info_t *info, stg_area_t area, int free_old);

#ifdef __cplusplus
}
#endif

#endif
