// The predefined objects of a new VOB (states, state types, roles, users): one write
// transaction around the creations, each made under its catalog comment and recorded as a
// well-known object.
#ifndef VOBSTORLIB_SRC_ACT_STATE_DEFAULTS_H
#define VOBSTORLIB_SRC_ACT_STATE_DEFAULTS_H

#include <span>
#include <utility>

#include "../define_default.h"
#include "../read_frame.h"
#include "vobstorlib/ob_w.h"

namespace state_defaults {

struct Default {
    const char *name;
    int wkobj;
    int comment;  // its index in the module's catalog
};

// Creates each of defaults with make(name, event, &dbid) (event: a copy of the caller's with
// the catalog comment) when the VOB passes from below level to level or above (level 1
// unless given); any other pair of levels creates nothing. Only a VOB being created or raised
// across level may get them: another caller is refused with an internal error and 1001,
// nothing made.
template <class Make>
tbs_status_t define(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine,
                    const vob_define::Levels &levels, const vob_event_info_t *event, const imsg_msg_table_t *catalog,
                    std::span<const Default> defaults, Make &&make, int level = 1) {
    vob_read::trace_called(module, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(module, routine, __LINE__);
    vob_read::Level frame(vobh, module, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (!levels.crosses(level)) return frame.end();
    if (!levels.may_make()) return frame.fail(vob_read::internal_error(module, __LINE__), __LINE__);
    vob_event_info_t own{};
    if (event != nullptr) own = *event;
    char comment[256];
    own.comment = comment;
    for (const Default &object : defaults) {
        imsg_snprintf(comment, sizeof comment, catalog, object.comment);
        tbs_dbid_t made = 0;
        tbs_status_t status = make(object.name, event != nullptr ? &own : nullptr, &made);
        if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, object.wkobj, made, 1, nullptr);
        if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    }
    return frame.end();
}

// The same for the exported define-default writes, which are not the raise.
template <class Make>
tbs_status_t define(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int current_level,
                    int new_level, const vob_event_info_t *event, const imsg_msg_table_t *catalog,
                    std::span<const Default> defaults, Make &&make, int level = 1) {
    return define(vobh, module, routine, vob_define::Levels{current_level, new_level}, event, catalog, defaults,
                  std::forward<Make>(make), level);
}

}  // namespace state_defaults

#endif
