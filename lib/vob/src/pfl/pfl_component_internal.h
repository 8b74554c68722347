// The component list insertion as the baseline creation calls it, with the flag that tells a
// replayed insertion skipped moved indices.
#ifndef VOBSTORLIB_SRC_PFL_PFL_COMPONENT_INTERNAL_H
#define VOBSTORLIB_SRC_PFL_PFL_COMPONENT_INTERNAL_H

#include "vobstorlib/pfl_component.h"

namespace pfl_component_internal {

// pfl_component_baseline_add_obj; *not_found is set (never cleared) when a replayed moved
// index was skipped.
tbs_status_t add_baseline(vob_vob_h_t vobh, tbs_dbid_t component, tbs_dbid_t baseline, int position, int64_t time,
                          int move_count, const int *moves, int *not_found);

}  // namespace pfl_component_internal

#endif
