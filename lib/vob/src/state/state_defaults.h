// The predefined objects of a new VOB (states, state types, roles, users): one write
// transaction around the creations, each made under its catalog comment and recorded as a
// well-known object.
#ifndef VOBSTORLIB_SRC_ACT_STATE_DEFAULTS_H
#define VOBSTORLIB_SRC_ACT_STATE_DEFAULTS_H

#include <span>

#include "../read_frame.h"
#include "vobstorlib/ob_w.h"

namespace state_defaults {

// The feature level of a VOB being created.
inline constexpr int kCreationLevel = -1;

struct Default {
    const char *name;
    int wkobj;
    int comment;  // its index in the module's catalog
};

// Creates each of defaults with make(name, event, &dbid) (event: a copy of the caller's with
// the catalog comment) when the VOB passes from below level to level or above (level 1
// unless given); any other pair of levels creates nothing. Only a VOB being created may get
// them: another current level below level is an internal error and 1001, nothing made.
template <class Make>
tbs_status_t define(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int current_level,
                    int new_level, const vob_event_info_t *event, const imsg_msg_table_t *catalog,
                    std::span<const Default> defaults, Make &&make, int level = 1) {
    vob_read::trace_called(module, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(module, routine, __LINE__);
    vob_read::Level frame(vobh, module, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (current_level >= level || new_level < level) return frame.end();
    if (current_level != kCreationLevel) return frame.fail(vob_read::internal_error(module, __LINE__), __LINE__);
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

}  // namespace state_defaults

#endif
