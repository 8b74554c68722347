// What the trigger modules share: the trace tag and source path of their failures, the
// test hook of the variable table, the bits of the event mask and the frame of a setup.
#ifndef VOBSTORLIB_SRC_TRIG_TRIG_INTERNAL_H
#define VOBSTORLIB_SRC_TRIG_TRIG_INTERNAL_H

#include <string>
#include <utility>
#include <vector>

#include "../read_frame.h"
#include "kssvclib/pfm.h"
#include "vobstorlib/trig.h"

namespace trig_env {

constexpr vob_read::Module kModule{"trigger", "lib/vob/trig"};

// The call that installs an assignment in the environment (null restores putenv).
using Installer = int (*)(char *assignment);
void set_installer_for_test(Installer installer);

// Puts a saved "HELVANE_<name>=<value>" assignment back into the variable's own row (so that
// the environment never points into a session's area). 0, or after the unable-to-set message
// naming the saved text the status of the system error.
tbs_status_t put_back(const char *assignment);
// Whether the variable (1 to 67) was exported for the current operation.
bool is_set(trig_ev_t variable);

// Operations whose group bits depend on whether their object is a type object.
bool type_or_element_op(vob_op_t op);
bool is_type_object(vob_mtype_t mtype);
// ORs the bits of op into mask; false for an operation without trigger events (modpolicy and
// modrolemap have them from feature level 8).
bool add_op_bits(vob_op_t op, bool type_object, int feature_level, vob_opvec_t *mask);

// Exports a pending operation series (BEGIN_SERIES, END_SERIES, SERIES_ID) and clears the
// mark; the checkout, checkin and uncheckout setups call it. 0 when none is pending.
tbs_status_t export_series();

// What a failure raised through a setup does before it travels on (see run_setup).
void handle_setup_raise(vob_vob_h_t vobh, trig_session_t **list, int line);

// Runs a setup's steps (a callable returning a status, which makes its Setup inside) in the
// cleanup frame of every setup: a failure raised inside deletes the setup's area (the Setup's
// destructor), sets the list variable to null, traces the handling at level 1 of "trigger",
// aborts the call's transaction on vobh (map_db_abort_api_call) and is raised on to the
// caller's frame.
template <class Steps>
tbs_status_t run_setup(vob_vob_h_t vobh, trig_session_t **list, int line, Steps &&steps) {
    return pfm::barrier_rethrow(std::forward<Steps>(steps),
                                [&](tbs_status_t) { handle_setup_raise(vobh, list, line); });
}

// PN, the extended-naming suffix unless PN already ends with it, and id; empty for an empty pn.
std::string extended_pname(const char *pn, const char *id);

// The frame every per-operation setup runs (inside run_setup): its storage area, the candidate fetch and the
// user filter, the variables, the saved assignments, the session stored in the list variable. An area not
// handed to a stored session is deleted when the frame goes.
class Setup {
public:
    // Traces routine; the list variable is set to null.
    Setup(const char *routine, trig_session_t **list);
    Setup(const Setup &) = delete;
    Setup &operator=(const Setup &) = delete;
    ~Setup();

    // Creates the area and fetches the candidates of op on object (tolerant flag 0), then
    // drops those excluding the caller. 0 or the failure; candidates() tells whether any is left.
    tbs_status_t fetch(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op);
    bool candidates() const;
    int count() const { return count_; }
    vob_trtype_info_t &info(int index) { return infos_[index]; }
    void disable(int index) { infos_[index].kind = 0; }
    // Disables every candidate keep rejects.
    template <class Keep>
    void keep_if(Keep keep) {
        for (int i = 0; i < count_; ++i) {
            if (infos_[i].kind != 0 && !keep(infos_[i])) disable(i);
        }
    }

    // Starts the variables of the operation (trig_reset_evs), then set() one by one: the
    // first failure is the setup's, except for COMMENT and USER.
    void begin_variables();
    tbs_status_t set(trig_ev_t variable, const char *value);
    // The common variables, in order: VOB_PN (mount directory, else the tag), OP_KIND, XN_SFX,
    // the view's (VIEW_TAG, SNAPSHOT_PN, VIEW_KIND; view_tag null: the current view's),
    // COMMENT, PPID and USER. The tag used is the session's.
    tbs_status_t set_common(vob_vob_h_t vobh, const char *view_tag, const vob_event_info_t *event);
    // The view tag set_common used: null for none.
    const char *view_tag() const { return view_tag_.empty() ? nullptr : view_tag_.c_str(); }
    // Appends the variable's assignment to the saved list, after exporting it empty when it is
    // not set for the operation; PN and XPN only when they have a value. 1001 without an
    // assignment.
    tbs_status_t save(trig_ev_t variable);
    // trig_update_evs, then the session made in the area and stored in the list variable, with
    // the saved list when keep_saved (else none).
    tbs_status_t store(const vob_event_info_t *event, trig_session_t *next, int ignore_failures,
                       bool keep_saved = false);

private:
    tbs_status_t set_view(const char *view_tag);

    trig_session_t **list_;
    stg_area_t area_ = STG_AREA_NULL;
    vob_op_t op_ = 0;
    int count_ = 0;
    tbs_dbid_t *dbids_ = nullptr;
    vob_trtype_info_t *infos_ = nullptr;
    char **names_ = nullptr;
    std::string view_tag_;
    std::vector<std::string> saved_;
};

// The extra texts of op: protect's CHOWN, CHGRP, CHMOD; chmaster's and reqmaster's FREPLICA,
// TREPLICA. Nothing for a null extra or another operation.
tbs_status_t set_extra(Setup &setup, vob_op_t op, const trig_extra_t *extra);

}  // namespace trig_env

#endif
