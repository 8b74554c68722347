// The module-internal store of activity-type definitions, shared by the writes of actype_w.
#ifndef VOBSTORLIB_SRC_TYPE_ACTYPE_W_H
#define VOBSTORLIB_SRC_TYPE_ACTYPE_W_H

#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

// Validates info and stores it as the record of type with its supertype (0: none) and
// mastership kind, in a write transaction level. The process element's element type is
// checked before that level starts: unreadable, text 14 and its status; the well-known
// "process_def_object" unreadable, text 15 and its status; another type, text 16 and 1001.
// Then the pair rule (text 6), a file element (text 7), each 1001; a selector that does not
// resolve is warned about (text 8) and stored. Null arguments or a naming rule other than 1-3:
// internal error, 1072.
tbs_status_t actype_set_info(const vob_actype_info_t *info, vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype,
                             int master_kind);

#endif
