// Shared by the reads and the writes of change-set activities.
#ifndef VOBSTORLIB_SRC_PFL_PFL_ACTIVITY_INTERNAL_H
#define VOBSTORLIB_SRC_PFL_PFL_ACTIVITY_INTERNAL_H

#include "pfl_internal.h"
#include "vobstorlib/pfl_activity.h"

namespace pfl_activity_internal {

// The record read with area 1, released when the object goes.
using HeapInfo = pfl_internal::HeapRecord<vob_pfl_activity_info_t, pfl_activity_get_info, pfl_activity_free_info>;

}  // namespace pfl_activity_internal

#endif
