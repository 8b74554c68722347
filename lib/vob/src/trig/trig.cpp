// Firing a trigger session list before and after its write, ending it, operation series,
// and the entry points outside tools call.
#include <cstdlib>
#include <vector>

#include "../vob_call.h"
#include "kssvclib/verid.h"
#include "tbssvclib/tbs_ids.h"
#include "trig_internal.h"

namespace {

using trig_env::kModule;

// These values are compared with trtype_infos[i].kind and passed to prepare and
// trig_handle_action. kPre selects pre-operation trigger types and kPost selects post-operation
// ones.
constexpr uint32_t kPre = 1;
constexpr uint32_t kPost = 2;

// HELVANE_TRACE_TRIGGERS, read on the first firing that gets that far: set and not starting
// with '0'.
int g_trace = -1;

bool trace_on() {
    // The environment is read once and the 0 or 1 is cached, so a later change to the variable has
    // no effect. For example, "0" or "05" disables tracing, while "1" or "yes" enables it.
    if (g_trace < 0) {
        const char *value = std::getenv("HELVANE_TRACE_TRIGGERS");
        g_trace = value != nullptr && value[0] != '0' ? 1 : 0;
    }
    return g_trace != 0;
}

// The pending series of the next checkout, checkin or uncheckout.
struct Series {
    // Set by either series call and cleared by export_series once all three series variables are
    // set. Each armed series is therefore exported only once.
    bool pending = false;
    bool begin = false;
    bool end = false;
    // A beginning series generates a new id. Otherwise the id is kept from the previous series or
    // parsed from the caller's text.
    tbs_uuid_t id{};
} g_series;

// The list address is checked always: a null one is the invalid-argument error and 1072.
tbs_status_t check_list(trig_session_t **list, const char *routine, int line) {
    return list != nullptr ? TBS_ST_OK : vob_read::invalid_arg(kModule, routine, line);
}

// The start of a firing: the trace, the list address checked, and for a list that is not
// empty (*empty false) the trace variable read and firing inside a transaction refused.
tbs_status_t start_firing(vob_vob_h_t vobh, trig_session_t **list, const char *routine, bool *empty) {
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = check_list(list, routine, __LINE__); status != TBS_ST_OK) return status;
    *empty = *list == nullptr;
    if (*empty) return TBS_ST_OK;
    trace_on();
    return vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
}

// Logs the bad magic value with the caller's source position and returns TBS_ST_FAILED. Callers
// return at once, so sessions later in the list are not fired.
tbs_status_t bad_magic(const trig_session_t &session, int line) {
    tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_BAD_MAGIC, kModule.source, line, 0,
                      session.magic);
    return TBS_ST_FAILED;
}

// TRTYPE_KIND of the firing and the session's saved assignments back in the environment.
tbs_status_t prepare(const trig_session_t &session, uint32_t trkind) {
    // TRTYPE_KIND is set first, and an error here stops before any saved assignment is put back.
    if (const tbs_status_t status = trig_set_ev(TRIG_EV_TRTYPE_KIND, utl_trkind_to_str(static_cast<int>(trkind)));
        status != TBS_ST_OK) {
        return status;
    }
    // saved_evs is read as a null-terminated array, and a null array means there is nothing to
    // restore. The first failing put_back stops the rest.
    for (char **saved = session.saved_evs; saved != nullptr && *saved != nullptr; ++saved) {
        if (const tbs_status_t status = trig_env::put_back(*saved); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// The "Firing" and "done" lines of a trigger type: trace output while tracing, else plain
// lines for a trigger type with its debug flag.
class Announcer {
public:
    // on_ and kind_ are fixed at construction. While tracing, trace lines print regardless of the
    // debug flag; otherwise a nonzero info.debug prints plain lines, and with neither nothing
    // prints. on() is also passed to trig_handle_action.
    Announcer(const vob_trtype_info_t &info, const char *name, int firing_text)
        : on_(trace_on() || info.debug != 0), kind_(trace_on() ? IMSG_TRACE : IMSG_PLAIN), name_(name) {
        if (on_) imsg_print(kind_, _trig_vob_msg_table_adr(), firing_text, name_);
    }
    void done() const {
        if (on_) imsg_print(kind_, _trig_vob_msg_table_adr(), TRIG_MSG_DONE, name_);
    }
    bool on() const { return on_; }

private:
    bool on_;
    int kind_;
    const char *name_;
};

// The note is added only for a web GUI session where ks_web_hvprompt reports 0.
void web_note() {
    if (ks_web_gui() != 0 && ks_web_hvprompt() == 0) {
        imsg_print(IMSG_NOTE, _trig_vob_msg_table_adr(), TRIG_MSG_WEB_INTERACTIVE);
    }
}

// Warns that the trigger type vetoed the operation named by session.op_kind and always returns
// TBS_ST_FAILED. Callers pass that status up, which stops the firing.
tbs_status_t veto(const trig_session_t &session, const char *name) {
    imsg_print(IMSG_WARNING, _trig_vob_msg_table_adr(), TRIG_MSG_VETO, name, utl_op_to_str(session.op_kind));
    web_note();
    return TBS_ST_FAILED;
}

// The pre-operation candidate at index of session: 0, or its veto or failure.
tbs_status_t fire_pre(vob_vob_h_t vobh, const trig_session_t &session, int index) {
    const vob_trtype_info_t &info = session.trtype_infos[index];
    const char *name = session.trtype_names[index];
    // With ignore_failures set, action errors, nonzero exits and the other-platform case are all
    // passed over, and the candidate still reports OK.
    const bool tolerant = session.ignore_failures != 0;
    const Announcer announcer(info, name, TRIG_MSG_FIRING_PRE);
    bool here = false;
    bool other = false;
    for (u_int a = 0; a < info.action_count; ++a) {
        int ran = 0;
        int program = 0;
        int exit_status = 0;
        const tbs_status_t status = trig_handle_action(session.view_tag, session.area, &info.actions[a], vobh, kPre, 0,
                                                       0, announcer.on(), session.event_info, &ran, &program,
                                                       &exit_status);
        if (status != TBS_ST_OK) {
            if (tolerant) continue;
            return status;
        }
        // here records that some action ran. other records that an action had a program but did
        // not run, which leads to the other-platform warning below.
        here = here || ran != 0;
        other = other || (program != 0 && ran == 0);
        // A nonzero exit vetoes at once, so later actions of this trigger type do not run. An
        // action with neither ran nor program set has its exit status ignored.
        if ((ran != 0 || program != 0) && exit_status != 0 && !tolerant) return veto(session, name);
    }
    // It is a veto only when no action ran here but some had a program; one action run here is
    // enough to pass. For example, actions (ran 0, program 1) and (ran 1, program 1, exit 0) pass.
    if (other && !here && !tolerant) {
        imsg_print(IMSG_WARNING, _trig_vob_msg_table_adr(), TRIG_MSG_OTHER_PLATFORM, name);
        return veto(session, name);
    }
    // done prints only on success, because a veto or failure returns before it.
    announcer.done();
    return TBS_ST_OK;
}

// The post-operation candidate at index of session; every action runs. The last failure.
tbs_status_t fire_post(vob_vob_h_t vobh, const trig_session_t &session, int index, tbs_dbid_t object,
                       vob_mtype_t mtype) {
    const vob_trtype_info_t &info = session.trtype_infos[index];
    const char *name = session.trtype_names[index];
    const Announcer announcer(info, name, TRIG_MSG_FIRING_POST);
    tbs_status_t result = TBS_ST_OK;
    bool here = false;
    bool other = false;
    for (u_int a = 0; a < info.action_count; ++a) {
        int ran = 0;
        int program = 0;
        int exit_status = 0;
        const tbs_status_t status =
            trig_handle_action(session.view_tag, session.area, &info.actions[a], vobh, kPost, object, mtype,
                               announcer.on(), session.event_info, &ran, &program, &exit_status);
        // Unlike fire_pre, errors do not stop the loop, and every action runs. result keeps
        // whichever failure came later: an action error or TBS_ST_FAILED from a nonzero exit.
        if (status != TBS_ST_OK) result = status;
        here = here || ran != 0;
        other = other || (program != 0 && ran == 0);
        // A nonzero exit from an action whose call returned OK is reported as a post failure
        // rather than a veto.
        if (status == TBS_ST_OK && (ran != 0 || program != 0) && exit_status != 0) {
            imsg_print(IMSG_WARNING, _trig_vob_msg_table_adr(), TRIG_MSG_POST_FAILED, name);
            web_note();
            result = TBS_ST_FAILED;
        }
    }
    // This is the same other-platform rule as fire_pre, but here it only warns and marks the
    // result failed.
    if (other && !here) {
        imsg_print(IMSG_WARNING, _trig_vob_msg_table_adr(), TRIG_MSG_OTHER_PLATFORM, name);
        imsg_print(IMSG_WARNING, _trig_vob_msg_table_adr(), TRIG_MSG_POST_FAILED, name);
        result = TBS_ST_FAILED;
    }
    // done prints even when result is a failure.
    announcer.done();
    return result;
}

}  // namespace

extern "C" tbs_status_t trig_fire_pre_triggers(vob_vob_h_t vobh, trig_session_t **list) {
    bool empty = true;
    if (const tbs_status_t status = start_firing(vobh, list, "trig_fire_pre_triggers", &empty);
        status != TBS_ST_OK || empty) {
        return status;
    }
    // Sessions fire in list order. A bad magic, a prepare error or a veto stops the whole firing,
    // and later sessions stay unfired.
    for (const trig_session_t *session = *list; session != nullptr; session = session->next) {
        if (session->magic != TRIG_SESSION_MAGIC) return bad_magic(*session, __LINE__);
        // The environment is prepared for each session, even one with no pre-operation trigger
        // type.
        if (const tbs_status_t status = prepare(*session, kPre); status != TBS_ST_OK) return status;
        for (int i = 0; i < session->trtype_count; ++i) {
            // Only trigger types whose kind is kPre fire here; kPost ones wait for the post
            // firing.
            if (session->trtype_infos[i].kind != kPre) continue;
            if (const tbs_status_t status = fire_pre(vobh, *session, i); status != TBS_ST_OK) return status;
        }
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t trig_fire_post_triggers_ext(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object,
                                                    vob_mtype_t mtype) {
    bool empty = true;
    if (const tbs_status_t status = start_firing(vobh, list, "trig_fire_post_triggers_ext", &empty);
        status != TBS_ST_OK || empty) {
        return status;
    }
    // Post firing keeps going across sessions and trigger types, and result holds the status of
    // the last failing trigger type. A bad magic or a prepare error still returns at once.
    tbs_status_t result = TBS_ST_OK;
    for (const trig_session_t *session = *list; session != nullptr; session = session->next) {
        if (session->magic != TRIG_SESSION_MAGIC) return bad_magic(*session, __LINE__);
        if (const tbs_status_t status = prepare(*session, kPost); status != TBS_ST_OK) return status;
        for (int i = 0; i < session->trtype_count; ++i) {
            if (session->trtype_infos[i].kind != kPost) continue;
            if (const tbs_status_t status = fire_post(vobh, *session, i, object, mtype); status != TBS_ST_OK) {
                result = status;
            }
        }
    }
    return result;
}

namespace {

// Post-operation firing with the object's meta type read through mtype_vobh.
tbs_status_t fire_post_reading(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object, vob_vob_h_t mtype_vobh,
                               const char *routine) {
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = check_list(list, routine, __LINE__); status != TBS_ST_OK) return status;
    // An empty list returns before the meta type lookup, so no object is read for it.
    if (*list == nullptr) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    // Object 0 skips the lookup and fires with meta type 0.
    if (object != 0) {
        if (const tbs_status_t status = map_obj_get_mtype(mtype_vobh, object, &mtype); status != TBS_ST_OK) {
            return status;
        }
    }
    return trig_fire_post_triggers_ext(vobh, list, object, mtype);
}

}  // namespace

extern "C" tbs_status_t trig_fire_post_triggers(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object) {
    // The meta type is read through the same VOB whose triggers fire.
    return fire_post_reading(vobh, list, object, vobh, "trig_fire_post_triggers");
}

extern "C" tbs_status_t trig_fire_post_triggers_pfl(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object,
                                                    vob_vob_h_t object_vobh) {
    // The object's meta type is read through object_vobh, which may differ from the VOB whose
    // triggers fire.
    return fire_post_reading(vobh, list, object, object_vobh, "trig_fire_post_triggers_pfl");
}

extern "C" tbs_status_t trig_end_session(trig_session_t **list) {
    constexpr const char *routine = "trig_end_session";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = check_list(list, routine, __LINE__); status != TBS_ST_OK) return status;
    if (*list == nullptr) return TBS_ST_OK;
    // Only the first session's magic is checked before anything is freed.
    if ((*list)->magic != TRIG_SESSION_MAGIC) return bad_magic(**list, __LINE__);
    // Only the first session's saved_evs decides whether the trigger environment is reset and
    // updated.
    if ((*list)->saved_evs != nullptr) {
        trig_reset_evs();
        trig_update_evs();
    }
    // Every area is noted before any goes: a later session may live in an earlier one's area.
    std::vector<stg_area_t> areas;
    // Duplicates are dropped by a linear scan, so each area is deleted once. Two sessions in one
    // area give one stg_delete_area call.
    for (const trig_session_t *session = *list; session != nullptr; session = session->next) {
        bool seen = false;
        for (const stg_area_t area : areas) seen = seen || area == session->area;
        if (!seen) areas.push_back(session->area);
    }
    // *list is then cleared, so a second end on the same list returns OK at once.
    for (const stg_area_t area : areas) stg_delete_area(area);
    *list = nullptr;
    return TBS_ST_OK;
}

// Arms the series for export_series. A begin generates a new id; otherwise the previous id is
// kept. For example, (1,0), then (0,0), then (0,1) give three operations one id, the first marked
// begin and the last marked end.
extern "C" tbs_status_t trig_set_series_next_op(int begin, int end) {
    vob_read::trace_called(kModule, "trig_set_series_next_op");
    if (begin != 0) tbs_uuid_gen(&g_series.id);
    g_series.pending = true;
    g_series.begin = begin != 0;
    g_series.end = end != 0;
    return TBS_ST_OK;
}

// The id travels through id_text: a beginning series writes the new id into it, otherwise its text
// is parsed into g_series.id. A parse failure returns without arming the series. export_series
// sizes its own id buffer with TBS_ID_STR_SIZE.
extern "C" tbs_status_t trig_set_series_next_op_cached(int begin, int end, char *id_text) {
    vob_read::trace_called(kModule, "trig_set_series_next_op_cached");
    if (id_text == nullptr) return vob_read::invalid_arg(kModule, "trig_set_series_next_op_cached", __LINE__);
    if (begin != 0) {
        tbs_uuid_gen(&g_series.id);
        tbs_uuid_to_str(&g_series.id, id_text);
    } else if (const tbs_status_t status = tbs_str_to_uuid(id_text, &g_series.id); status != TBS_ST_OK) {
        return status;
    }
    g_series.pending = true;
    g_series.begin = begin != 0;
    g_series.end = end != 0;
    return TBS_ST_OK;
}

tbs_status_t trig_env::export_series() {
    // Nothing is exported unless a series call armed it. A failed set leaves pending true, so the
    // next export sets all three variables again.
    if (!g_series.pending) return TBS_ST_OK;
    char id[TBS_ID_STR_SIZE];
    tbs_status_t status = trig_set_ev(TRIG_EV_BEGIN_SERIES, g_series.begin ? "1" : "0");
    if (status == TBS_ST_OK) status = trig_set_ev(TRIG_EV_END_SERIES, g_series.end ? "1" : "0");
    if (status == TBS_ST_OK) status = trig_set_ev(TRIG_EV_SERIES_ID, tbs_uuid_to_str(&g_series.id, id));
    if (status == TBS_ST_OK) g_series.pending = false;
    return status;
}

// Runs inside vob_barrier. The fk and pfl firing and cleanup entry points below call straight
// through without it.
extern "C" tbs_status_t vob_fk_trig_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, const char *to_replica,
                                              const char *from_replica, const char *view_tag,
                                              const vob_event_info_t *event, trig_session_t **list) {
    return vob_barrier("vob_fk_trig_reqmaster", vobh, [&]() {
        return trig_reqmaster(vobh, object, to_replica, from_replica, view_tag, event, list);
    });
}

extern "C" tbs_status_t vob_fk_trig_fire_pre_triggers(vob_vob_h_t vobh, trig_session_t **list) {
    return trig_fire_pre_triggers(vobh, list);
}

extern "C" tbs_status_t vob_fk_trig_fire_post_triggers(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object) {
    return trig_fire_post_triggers(vobh, list, object);
}

extern "C" tbs_status_t vob_fk_trig_end_session(trig_session_t **list) { return trig_end_session(list); }

extern "C" tbs_status_t vob_pfl_trig_fire_pre_triggers(vob_vob_h_t vobh, trig_session_t **list) {
    return trig_fire_pre_triggers(vobh, list);
}

extern "C" tbs_status_t vob_pfl_trig_fire_post_triggers(vob_vob_h_t vobh, trig_session_t **list, tbs_dbid_t object,
                                                        vob_vob_h_t object_vobh) {
    return trig_fire_post_triggers_pfl(vobh, list, object, object_vobh);
}

// Cleanup is the same call as ending the session.
extern "C" tbs_status_t vob_pfl_trig_cleanup(trig_session_t **list) { return trig_end_session(list); }
