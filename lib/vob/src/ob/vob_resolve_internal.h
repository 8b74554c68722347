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

#endif
