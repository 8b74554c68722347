// Object creation for the writes of other areas that know the new object's element before
// the database can tell it, and the identifiers those writes put in their log entries.
#ifndef VOBSTORLIB_SRC_OB_OBJ_W_INTERNAL_H
#define VOBSTORLIB_SRC_OB_OBJ_W_INTERNAL_H

#include "vobstorlib/obj_w.h"

// obj_create_with_oid_rolemap whose creation event is recorded for element (0: the element
// the database gives for the new object, as there). A version that is not yet a member of a
// branch needs it.
tbs_status_t obj_create_in_elem(vob_vob_h_t vobh, const tbs_oid_t *oid, const char *name, vob_mtype_t mtype,
                                tbs_dbid_t type, tbs_dbid_t master, tbs_dbid_t rolemap, tbs_dbid_t element,
                                const vob_event_info_t *event, const tbs_fstat_db_t *fstat, tbs_dbid_t *dbid,
                                tbs_dbid_t *event_dbid);

// The object's oid for a new log entry: through the identifier cache, but read past it for a
// version or derived object whose meta type the cache did not know.
tbs_status_t obj_log_oid(vob_vob_h_t vobh, tbs_dbid_t object, tbs_oid_t *oid);

#endif
