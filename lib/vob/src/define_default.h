// The levels between which a define-default write makes a VOB's predefined objects, and who
// asks for them: the creation of the VOB or the raise of its family feature level.
#ifndef VOBSTORLIB_SRC_DEFINE_DEFAULT_H
#define VOBSTORLIB_SRC_DEFINE_DEFAULT_H

#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

namespace vob_define {

struct Levels {
    int current;  // VOB_FEATURE_LEVEL_CREATION while the VOB is being created
    int target;
    bool raising = false;  // the raise of the family feature level from current to target asks

    // The objects of level are new: the VOB passes from below it to it or above.
    bool crosses(int level) const { return current < level && target >= level; }
    // Objects that only a new VOB was made with may be made now: the VOB is being created, or
    // the raise makes what is new between its levels. Any other caller is refused them.
    bool may_make() const { return current == VOB_FEATURE_LEVEL_CREATION || raising; }
};

}  // namespace vob_define

// The define-default writes as the raise of the family feature level from current to target
// calls them. The exported ones give the objects of later levels only to a VOB being created.
namespace attype_w {
tbs_status_t define_raised(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event);
}
namespace actype_w {
tbs_status_t define_raised(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event);
}
namespace hltype_w {
tbs_status_t define_raised(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event);
}
namespace user_w {
tbs_status_t define_sum_raised(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event);
}

#endif
