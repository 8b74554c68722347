// Unexported steps of the path-name resolution that the selector resolution uses.
#ifndef VOBSTORLIB_OB_VOB_RESOLVE_INTERNAL_H
#define VOBSTORLIB_OB_VOB_RESOLVE_INTERNAL_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

// The name under which an object of meta type mtype, named by pname, is shown: an element's
// path without the version marker; the path of the element of a version named through a
// version-extended name or of a branch; a derived object's path without its id suffix; else
// the path as given. element is the object's element. 1084 when it does not fit size.
tbs_status_t vob_resolve_pname_display(int mtype, const char *pname, char *name, vob_vob_h_t vobh,
                                       tbs_dbid_t element, size_t size);

// The process-layer object of meta type mtype (35 to 41) named name; no call barrier of its
// own. Not found: 1002 when quiet, else the meta type's not-found message and 1001. Another
// meta type is an internal error and 1001.
extern "C" tbs_status_t vob_resolve_pfl_object(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int quiet,
                                               tbs_dbid_t *out);

#endif
