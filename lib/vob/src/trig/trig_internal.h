// What the trigger modules share: the trace tag and source path of their failures, the
// test hook of the variable table, the bits of the event mask and the frame of a setup.
#ifndef VOBSTORLIB_SRC_TRIG_TRIG_INTERNAL_H
#define VOBSTORLIB_SRC_TRIG_TRIG_INTERNAL_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../read_frame.h"
#include "kssvclib/pfm.h"
#include "vobstorlib/obj.h"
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

// Whether the mask fits the legacy record of VOBs below feature level 7: four words, the
// fourth below 0x20000.
bool fits_legacy(const vob_opvec_t &mask);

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

    // Creates the setup's area unless it has one: 0 or 1003 (no memory).
    tbs_status_t open_area();
    // The setup's area (STG_AREA_NULL before open_area or fetch).
    stg_area_t area() const { return area_; }
    // Fetches the candidates of op on object (tolerant flag 0) into the area (opened first),
    // then drops those excluding the caller. 0 or the failure; candidates() tells whether any
    // is left. A later fetch replaces the candidates a session has not taken.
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
    // set() unless an earlier put() failed; put_status() is that first failure, or 0.
    void put(trig_ev_t variable, const std::string &value);
    tbs_status_t put_status() const { return put_status_; }
    // The common variables, in order: VOB_PN (mount directory, else the tag), OP_KIND, XN_SFX,
    // the view's (VIEW_TAG, SNAPSHOT_PN, VIEW_KIND; view_tag null: the current view's),
    // COMMENT, PPID and USER. The tag used is the session's.
    tbs_status_t set_common(vob_vob_h_t vobh, const char *view_tag, const vob_event_info_t *event);
    // The view tag set_common used: null for none.
    const char *view_tag() const { return view_tag_.empty() ? nullptr : view_tag_.c_str(); }
    // Appends the variable's assignment to the saved list, after exporting it empty when it is
    // not set for the operation; the path variables (PN, XPN, FXPN, TXPN) only when they have a
    // value. 1001 without an assignment.
    tbs_status_t save(trig_ev_t variable);
    // save() of each variable in order; the first failure.
    tbs_status_t save_all(std::initializer_list<trig_ev_t> variables);
    // Appends the assignment of value to variable (trig_set_dynamic_ev) without exporting it,
    // after exporting value when the variable is not set for the operation; a path variable
    // with an empty value is left out. 1001 when the assignment cannot be built.
    tbs_status_t save_value(trig_ev_t variable, const std::string &value);
    // The saved list of an operation done for the parent operation parent: trig_update_evs,
    // POP_KIND (its short name), then save() of each variable in order. The first failure.
    tbs_status_t save_parent(vob_op_t parent, std::initializer_list<trig_ev_t> variables);
    // trig_update_evs, then the session made in the area and stored in the list variable, with
    // the saved list when keep_saved (else none).
    tbs_status_t store(const vob_event_info_t *event, trig_session_t *next, int ignore_failures,
                       bool keep_saved = false);
    // A session of the candidates fetched last, made in the area (which stays the frame's until
    // hand_over) with next and, when keep_saved, the saved list built so far, which starts
    // afresh. Null when memory runs out.
    trig_session_t *make_session(const vob_event_info_t *event, trig_session_t *next, int ignore_failures,
                                 bool keep_saved);
    // Stores session, made by make_session, in the list variable: the area is the list's now.
    void hand_over(trig_session_t *session);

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
    tbs_status_t put_status_ = TBS_ST_OK;
};

// Classes of trigger types: type trigger types fire for named objects without an element,
// element trigger types for elements and what hangs on them.
constexpr uint32_t kTypeClass = 1;
constexpr uint32_t kElementClass = 2;
// Whether the enabled candidate is a type trigger type naming object (of meta type mtype) or
// any object of its kind.
bool names_object(const vob_trtype_info_t &info, tbs_dbid_t object, vob_mtype_t mtype);

// Meta types 3, 6 and 8: directory, derived-object and file versions.
bool is_version(vob_mtype_t mtype);

// Room of the texts setups read: type names, path names and identifiers.
constexpr std::size_t kTypeNameSize = 256;
constexpr std::size_t kPathSize = 1023;
// Path options of an element or link (trig_obj_to_pname): the caller says it is no version.
constexpr unsigned kElementPath = 0x040;

// The name of object (map_obj_get_name, at most 255 characters); "" for object 0.
tbs_status_t name_of(vob_vob_h_t vobh, tbs_dbid_t object, std::string *name);
// The type of object (map_obj_get_type) with its name.
tbs_status_t type_of(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *type, std::string *name);
// The path of object in the view of view_tag (trig_obj_to_pname with flags, at most
// kPathSize - 1 characters); "" without a view.
tbs_status_t pname_of(const char *view_tag, unsigned flags, vob_vob_h_t vobh, tbs_dbid_t object, std::string *pname);
// The same in the view the setup settled on.
tbs_status_t pname_of(const Setup &setup, unsigned flags, vob_vob_h_t vobh, tbs_dbid_t object, std::string *pname);
// The mount directory's path name of the VOB, else its tag (map_get_mount_dir_pname).
tbs_status_t mount_of(vob_vob_h_t vobh, std::string *pname);
// The selector kind of object of meta type mtype: obj_get_selector_kind for a process-layer
// object (meta types 28, 33, 35 to 42) when that read succeeds, else the meta type's.
int selector_kind_of(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype);
// "keyword:name" of object (its name read with room for 1024 characters, no VOB part) and the
// keyword of its selector kind. The failing name read, or 1084 when the selector does not fit.
tbs_status_t selector_of(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, std::string *selector,
                         std::string *keyword);
// The path of an entry: the directory version's path (options 0x4C0), "\" and name; "" when
// the directory has no path in the view.
tbs_status_t entry_pname_of(const Setup &setup, vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                            std::string *pname);
// pname without its version-extended characters (tbs_strip_ver_ext_chars).
std::string stripped(std::string pname);
// Whether the enabled candidate accepts the element type (restriction kind 13), and the
// branch type (kind 14) when given; a kind without restrictions accepts any.
bool types_match(const vob_trtype_info_t &info, tbs_dbid_t element_type);
bool types_match(const vob_trtype_info_t &info, tbs_dbid_t element_type, tbs_dbid_t branch_type);

// Fetches the candidates of op on element and keeps those whose restrictions accept the
// element's type and the branch's type (kinds 13 and 14); the types' names in *eltype and
// *brtype once candidates are left (setup.candidates()). The first failing read.
tbs_status_t fetch_for_branch(Setup &setup, vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch, vob_op_t op,
                              std::string *eltype, std::string *brtype);

// The id of an element-related object of meta type mtype: a version's id string, a branch's
// path name, "" for an element. The failing read.
tbs_status_t id_of(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, std::string *id);
// For a version or branch (with_id) ID_STR id and XPN from pname with it, else XPN pname;
// then PN, pname stripped. pname is its element's path, unstripped. The first failure.
tbs_status_t put_object_path(Setup &setup, bool with_id, const std::string &id, const std::string &pname);

// ID_STR, the branch's path name, and XPN from pname with it.
tbs_status_t put_branch_id(Setup &setup, vob_vob_h_t vobh, tbs_dbid_t branch, const std::string &pname);

// The frame of a setup on an existing branch: the candidates of op on its element that accept
// the element's and the branch's type, the common variables, ELTYPE and BRTYPE; variables
// (Setup &, the element's stripped path) exports the rest and returns the first failure.
template <class Variables>
tbs_status_t branch_setup(const char *routine, vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t branch,
                          const char *view_tag, const vob_event_info_t *event, trig_session_t **list,
                          Variables variables) {
    return run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        Setup setup(routine, list);
        tbs_dbid_t element = 0;
        std::string eltype;
        std::string brtype;
        tbs_status_t status = obj_get_elem(vobh, branch, &element);
        if (status == TBS_ST_OK) status = fetch_for_branch(setup, vobh, element, branch, op, &eltype, &brtype);
        if (status != TBS_ST_OK || !setup.candidates()) return status;
        setup.begin_variables();
        if (status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_ELTYPE, eltype);
        setup.put(TRIG_EV_BRTYPE, brtype);
        std::string pname;
        if (status = pname_of(setup, kElementPath, vobh, element, &pname); status != TBS_ST_OK) return status;
        if (status = variables(setup, stripped(pname)); status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

// A session a setup holds until it hands it on (release); one not handed on is ended.
class PendingSession {
public:
    PendingSession() = default;
    PendingSession(const PendingSession &) = delete;
    PendingSession &operator=(const PendingSession &) = delete;
    ~PendingSession() {
        if (session != nullptr) trig_end_session(&session);
    }
    trig_session_t *release() { return std::exchange(session, nullptr); }

    trig_session_t *session = nullptr;
};

// The extra texts of op: protect's CHOWN, CHGRP, CHMOD; chmaster's and reqmaster's FREPLICA,
// TREPLICA. Nothing for a null extra or another operation.
tbs_status_t set_extra(Setup &setup, vob_op_t op, const trig_extra_t *extra);

}  // namespace trig_env

#endif
