// Mastership kind of a type's instances.
#include "type_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/type.h"

// *kind is set to TYPE_MASTER_NONE first, so any meta type outside the five below answers NONE
// with success without reading flags. For example, an element type gives NONE.
extern "C" tbs_status_t type_get_master_kind(vob_vob_h_t vobh, tbs_dbid_t type, int *kind) {
    vob_read::trace_called(type_read::kModule, "type_get_master_kind");
    *kind = TYPE_MASTER_NONE;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) return status;
    switch (mtype) {
    case VOB_MTYPE_ATTR_TYPE:
    case VOB_MTYPE_HLINK_TYPE:
    case VOB_MTYPE_LABEL_TYPE:
    case VOB_MTYPE_ACTIVITY_TYPE:
    case VOB_MTYPE_STATE_TYPE:
        break;
    default:
        return TBS_ST_OK;
    }
    // The flags are read only for those five meta types; the shared-mastership bit then chooses
    // WITH_OBJECT over WITH_TYPE.
    vob_object_flags_t flags = 0;
    if (const tbs_status_t status = map_obj_get_flags(vobh, type, &flags); status != TBS_ST_OK) return status;
    *kind = (flags & OBJ_FLAG_SHARED_MASTERSHIP) != 0 ? TYPE_MASTER_WITH_OBJECT : TYPE_MASTER_WITH_TYPE;
    return TBS_ST_OK;
}
