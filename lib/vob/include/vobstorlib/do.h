/* Derived-object reads: the id string, the location and the data path name. */
#ifndef VOBSTORLIB_DO_H
#define VOBSTORLIB_DO_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The id string of a derived object ("do.<dbid>.<modification seconds in hex>"), made from
 * its completed file status; 1084 when it does not fit the buffer. */
tbs_status_t do_get_idstr(vob_vob_h_t vobh, tbs_dbid_t object, size_t size, char *buffer);
/* Where a derived object's data lives: shared (1 once promoted into a container of a derived
 * pool), the pool, and the location (the container when shared, else the view holding the
 * data; 0 without data). Any output may be null. */
tbs_status_t do_get_locn_info(vob_vob_h_t vobh, tbs_dbid_t object, tbs_boolean_t *shared, tbs_dbid_t *pool,
                              tbs_dbid_t *location);
/* The path name of a derived object's data container (form 1: relative to the VOB storage,
 * 0: the client's form). A derived-object version answers its version's data path name.
 * 1002 for data that is not in the VOB (an unshared derived object); 1001 (internal error)
 * for an object of another kind; 1084 when the path does not fit. */
tbs_status_t do_get_data(vob_vob_h_t vobh, tbs_dbid_t object, int form, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
