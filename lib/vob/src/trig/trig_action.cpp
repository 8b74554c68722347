// The actions of a trigger type: programs run with the exported variables, and the action
// listener handed to the runner while one runs.
#include "kssvclib/sysutl.h"
#include "trig_internal.h"

namespace {

using trig_env::kModule;

enum : vob_traction_kind_t {
    kNone = 0,
    kExecute = 1,
    kMakeLabel = 2,
    kMakeAttribute = 3,
    kMakeHyperlink = 4,
    kExecuteUnix = 5,     // this platform's program: runs here
    kExecuteWindows = 6,  // the other platform's: never run here
};
constexpr vob_traction_kind_t kExecuteHere = kExecuteUnix;
constexpr vob_traction_kind_t kExecuteOther = kExecuteWindows;
constexpr int kFlushAll = 3;

sysutl_listener_t g_listener{};

}  // namespace

extern "C" tbs_status_t trig_action_listener_set(sysutl_listener_fn_t routine, void *argument, unsigned int period) {
    vob_read::trace_called(kModule, "trig_action_listener_set");
    if (routine == nullptr) {
        g_listener = sysutl_listener_t{};
        return TBS_ST_OK;
    }
    if (g_listener.routine != nullptr) return TBS_ST_FAILED;
    g_listener = sysutl_listener_t{routine, argument, period < SYSUTL_LISTENER_MIN_PERIOD ? SYSUTL_LISTENER_MIN_PERIOD
                                                                                           : period};
    return TBS_ST_OK;
}

extern "C" tbs_status_t vob_cb_trig_action_listener_set(sysutl_listener_fn_t routine, void *argument,
                                                        unsigned int period) {
    return trig_action_listener_set(routine, argument, period);
}

extern "C" tbs_status_t trig_action_exec(const char *command, int *exit_status) {
    constexpr const char *routine = "trig_action_exec";
    vob_read::trace_called(kModule, routine);
    if (command == nullptr || exit_status == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (imsg_should_trace(kModule.tag, 3)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_FIRE_EXEC, command);
    }
    map_all_cache_action(nullptr, kFlushAll, 0);
    int error = 0;
    const int result = g_listener.routine != nullptr
                           ? sysutl_system_redirect_with_listener(command, &g_listener, &error)
                           : sysutl_system_redirect(command, &error);
    *exit_status = result;
    if (result < 0 && error != 0) {
        imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_CANT_RUN, command, imsg_strerror(error));
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t trig_handle_action(const char *, stg_area_t, const vob_trtype_action_t *action, vob_vob_h_t,
                                           uint32_t, tbs_dbid_t, vob_mtype_t, int, const vob_event_info_t *, int *ran,
                                           int *program_action, int *exit_status) {
    constexpr const char *routine = "trig_handle_action";
    vob_read::trace_called(kModule, routine);
    if (action == nullptr || ran == nullptr || program_action == nullptr || exit_status == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    *ran = 0;
    *program_action = 0;
    *exit_status = 0;
    const char *text = action->text != nullptr ? action->text : "";
    switch (action->kind) {
        case kNone: return TBS_ST_OK;
        case kExecute:
            *ran = 1;
            *program_action = 1;
            return trig_action_exec(text, exit_status);
        case kExecuteHere:
            *ran = 1;
            return trig_action_exec(text, exit_status);
        case kExecuteOther: *program_action = 1; return TBS_ST_OK;
        case kMakeLabel:
        case kMakeAttribute:
        case kMakeHyperlink:
            // The built-in actions come with their own module; until then they apply nothing.
            return TBS_ST_OK;
        default:
            tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_UNKNOWN_ACTION, kModule.source,
                              __LINE__, 0, static_cast<int>(action->kind));
            return TBS_ST_FAILED;
    }
}
