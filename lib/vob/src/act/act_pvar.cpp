// Reads of the process variables of activities: the object-level reads of process variables,
// each on an activity checked under failure tracing and in a read level of its own.
#include "../read_frame.h"
#include "vobstorlib/act.h"
#include "vobstorlib/obj_rel.h"

namespace {

constexpr vob_read::Module kModule{"vob/act", "lib/vob/act"};

// The read level of one activity read around read(): a refused activity or a failure of
// read aborts the level; 1002 ends it without a trace.
template <class Read>
tbs_status_t in_level(vob_vob_h_t vobh, const char *routine, tbs_dbid_t activity, Read &&read) {
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_checked(__LINE__, activity, {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    const tbs_status_t status = read();
    if (status == TBS_ST_NOT_FOUND) return level.not_found();
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // namespace

extern "C" tbs_status_t act_get_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name, stg_area_t area,
                                            char **value) {
    constexpr const char *routine = "act_get_process_var";
    vob_read::trace_called(kModule, routine);
    if (value != nullptr) *value = nullptr;
    if (vobh == nullptr || activity == 0 || name == nullptr || area == STG_AREA_NULL || value == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    return in_level(vobh, routine, activity, [&] { return obj_get_process_var(vobh, activity, name, area, value); });
}

extern "C" tbs_status_t act_free_process_var(vob_vob_h_t vobh, char *value) {
    vob_read::trace_called(kModule, "act_free_process_var");
    if (vobh == nullptr || value == nullptr) return vob_read::invalid_arg(kModule, "act_free_process_var", __LINE__);
    return obj_free_process_var(vobh, value);
}

extern "C" tbs_status_t act_next_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, ob_cursor_t **cursor,
                                             stg_area_t area, char **name, char **value) {
    constexpr const char *routine = "act_next_process_var";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0 || cursor == nullptr || area == STG_AREA_NULL || name == nullptr ||
        value == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (const tbs_status_t status = vob_read::check_object(vobh, kModule, routine, __LINE__, activity,
                                                           {VOB_MTYPE_ACTIVITY});
        status != TBS_ST_OK) {
        return status;
    }
    return obj_next_process_var(vobh, activity, cursor, area, name, value);
}

extern "C" tbs_status_t act_free_next_process_var(vob_vob_h_t vobh, char *name, char *value) {
    vob_read::trace_called(kModule, "act_free_next_process_var");
    if (vobh == nullptr || name == nullptr || value == nullptr) {
        return vob_read::invalid_arg(kModule, "act_free_next_process_var", __LINE__);
    }
    return obj_free_next_process_var(vobh, name, value);
}

extern "C" tbs_status_t act_test_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                             const char *expected) {
    constexpr const char *routine = "act_test_process_var";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || activity == 0 || name == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // A mismatch is the test's answer, not a failure of the read: the level ends normally.
    tbs_status_t answer = TBS_ST_OK;
    const tbs_status_t status = in_level(vobh, routine, activity, [&] {
        answer = obj_test_process_var(vobh, activity, name, expected);
        return answer == TBS_ST_1087 ? TBS_ST_OK : answer;
    });
    return status == TBS_ST_OK ? answer : status;
}
