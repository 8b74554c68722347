// Task links of change-set activities: pfl_activity_get_tasks, pfl_activity_free_tasks,
// pfl_activity_task_get_acts, pfl_activity_update_task, pfl_activity_update_tasks,
// pfl_activity_remove_task, pfl_activity_remove_all_tasks and the public
// vob_pfl_activity_get_tasks, vob_pfl_activity_free_tasks, vob_pfl_activity_task_get_acts,
// vob_pfl_activity_set_tasks, vob_pfl_activity_clear_tasks, vob_pfl_activity_add_task and
// vob_pfl_activity_rm_task.
#include "../act/act_task_frame.h"
#include "vobstorlib/pfl_activity_task.h"

namespace {

constexpr act_task::Kind kChangeSet{{"vob/activity", "lib/vob/pfl_activity_w"}, VOB_MTYPE_CSET_ACTIVITY};

}  // namespace

ACT_TASK_DEFINE_CALLS(pfl_activity, kChangeSet)
