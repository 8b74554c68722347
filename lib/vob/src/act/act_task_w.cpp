// Task links of legacy activities: act_get_tasks, act_free_tasks, act_task_get_acts,
// act_update_task, act_update_tasks, act_remove_task, act_remove_all_tasks and the public
// vob_act_get_tasks, vob_act_free_tasks, vob_act_task_get_acts, vob_act_set_tasks,
// vob_act_clear_tasks, vob_act_add_task and vob_act_rm_task.
#include "act_task_frame.h"
#include "vobstorlib/act_task.h"

namespace {

constexpr act_task::Kind kLegacy{{"vob/act", "lib/vob/act_w"}, VOB_MTYPE_ACTIVITY};

}  // namespace

ACT_TASK_DEFINE_CALLS(act, kLegacy)
