// The setups of writes to existing objects by their kind (types, elements and what hangs on
// them), of type creation and role-map attachment, and the wrappers that pick the operation:
// mastership, protection, event comments, locks.
#include <cstring>
#include <string>

#include "tbssvclib/tbs_pname.h"
#include "trig_internal.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/ver.h"

namespace {

using trig_env::kModule;

using trig_env::kElementClass;
using trig_env::kTypeClass;
// Sizes for type-name buffers and for path or ID text; read_name takes its bound from the array
// itself.
constexpr std::size_t kTypeNameSize = 256;
constexpr std::size_t kTextSize = 1024;

// Operation codes for the wrappers below; the make, change and remove codes of types come from
// type_ops instead.
constexpr vob_op_t kRntype = 7;
constexpr vob_op_t kLock = 8;
constexpr vob_op_t kUnlock = 9;
constexpr vob_op_t kProtect = 30;
constexpr vob_op_t kChevent = 44;
constexpr vob_op_t kChmaster = 49;
constexpr vob_op_t kReqmaster = 111;
constexpr vob_op_t kSetrolemap = 127;

// The operations of making, changing and removing a type object of the meta type.
struct TypeOps {
    // Code used by trig_mktype_with_pop when a type of the kind is made.
    vob_op_t make;
    // Code used by trig_modtype.
    vob_op_t change;
    // Code used by trig_rmtype.
    vob_op_t remove;
};
// Policies and role maps have their own triple. Every other meta type, including 0 when a caller's
// mtype lookup failed, gets the default triple.
TypeOps type_ops(vob_mtype_t mtype) {
    switch (mtype) {
        case VOB_MTYPE_POLICY: return {123, 130, 124};
        case VOB_MTYPE_ROLEMAP: return {125, 131, 126};
        default: return {5, 35, 6};
    }
}

// The variable that carries the name of a type of the meta type, none for other kinds.
trig_ev_t name_variable(vob_mtype_t mtype) {
    // Meta types without a case map to TRIG_EV_NULL and make set_type_variables log an error. This
    // includes activity and state types, which is_type_mtype still accepts.
    switch (mtype) {
        case VOB_MTYPE_ELEM_TYPE: return TRIG_EV_ELTYPE;
        case VOB_MTYPE_BRANCH_TYPE: return TRIG_EV_BRTYPE;
        case VOB_MTYPE_ATTR_TYPE: return TRIG_EV_ATTYPE;
        case VOB_MTYPE_HLINK_TYPE: return TRIG_EV_HLTYPE;
        case VOB_MTYPE_TRIGGER_TYPE: return TRIG_EV_TRTYPE;
        case VOB_MTYPE_REPLICA_TYPE: return TRIG_EV_RPTYPE;
        case VOB_MTYPE_LABEL_TYPE: return TRIG_EV_LBTYPE;
        case VOB_MTYPE_POLICY: return TRIG_EV_POLICY;
        case VOB_MTYPE_ROLEMAP: return TRIG_EV_ROLEMAP;
        default: return TRIG_EV_NULL;
    }
}

bool is_type_mtype(vob_mtype_t mtype) {
    // True for any meta type from ELEM_TYPE to REPLICA_TYPE inclusive, plus the ones listed;
    // trig_obj routes these to trig_modify_type.
    return (mtype >= VOB_MTYPE_ELEM_TYPE && mtype <= VOB_MTYPE_REPLICA_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE ||
           mtype == VOB_MTYPE_ACTIVITY_TYPE || mtype == VOB_MTYPE_STATE_TYPE || mtype == VOB_MTYPE_POLICY ||
           mtype == VOB_MTYPE_ROLEMAP;
}

bool is_process_mtype(vob_mtype_t mtype) {
    // True for activities and for every meta type from STATE up to 42 inclusive; trig_obj sends
    // these to trig_modify_pfl_obj.
    return mtype == VOB_MTYPE_ACTIVITY || (mtype >= VOB_MTYPE_STATE && mtype <= 42);
}

// MTYPE and the type's name in the variable of its kind; a kind without one is an internal
// error, and the setup goes on.
tbs_status_t set_type_variables(trig_env::Setup &setup, vob_mtype_t mtype, const char *name, int line) {
    // MTYPE is set first, and a failure here stops before the name variable is tried.
    if (const tbs_status_t status = setup.set(TRIG_EV_MTYPE, utl_mtype_to_str(mtype)); status != TBS_ST_OK) {
        return status;
    }
    const trig_ev_t variable = name_variable(mtype);
    if (variable == TRIG_EV_NULL) {
        // The log carries the caller's line and the mtype as an int, with the message taken from
        // this module's catalog.
        tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_UNKNOWN_MTYPE, kModule.source, line, 0,
                          static_cast<int>(mtype));
        // The store still goes ahead, with MTYPE set but no name variable.
        return TBS_ST_OK;
    }
    return setup.set(variable, name);
}

// Copies text (null: empty) into slot; 1084, before anything is exported, when it does not fit.
tbs_status_t fill_slot(char *slot, const char *text) {
    // A null text leaves the slot as it was; callers zero their trig_extra_t first, so the slot
    // stays empty.
    if (text == nullptr) return TBS_ST_OK;
    // The terminator needs a byte too, so a text of exactly TRIG_SLOT_SIZE characters is already
    // refused.
    if (std::strlen(text) >= TRIG_SLOT_SIZE) return TBS_ST_NAME_TOO_LONG;
    std::strcpy(slot, text);
    return TBS_ST_OK;
}

// The name of the object into buffer (empty for none), or the failure of the read.
template <std::size_t N>
tbs_status_t read_name(vob_vob_h_t vobh, tbs_dbid_t object, char (&buffer)[N]) {
    buffer[0] = '\0';
    // N comes from the array type, so the lookup is bounded by the real buffer. Object 0, such as
    // a branch_type left 0, yields an empty name without a lookup.
    return object != 0 ? map_obj_get_name(vobh, object, N, buffer) : TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t trig_mktype_with_pop(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype,
                                             const char *view_tag, const vob_event_info_t *event, vob_op_t parent_op,
                                             trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_mktype_with_pop", list);
        // A new type has no triggers of its own: those of the VOB object that name its kind apply.
        tbs_dbid_t vob_object = 0;
        if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
            return status;
        }
        // The lookup uses the make code for the new type's kind; for example, a policy gets its
        // own code from type_ops.
        if (const tbs_status_t status = setup.fetch(vobh, vob_object, type_ops(mtype).make); status != TBS_ST_OK) {
            return status;
        }
        // Keeps the trigger types that trig_type_match_any accepts for this meta type.
        setup.keep_if([&](const vob_trtype_info_t &info) { return trig_type_match_any(&info, mtype) != 0; });
        if (!setup.candidates()) return TBS_ST_OK;
        setup.begin_variables();
        tbs_status_t status = setup.set_common(vobh, view_tag, event);
        // A null name becomes "", so the name variable is still set.
        if (status == TBS_ST_OK) status = set_type_variables(setup, mtype, name != nullptr ? name : "", __LINE__);
        // POP_KIND, the text of the parent operation, is set only when one is given; trig_mktype
        // passes 0.
        if (status == TBS_ST_OK && parent_op != 0) status = setup.set(TRIG_EV_POP_KIND, utl_op_to_str(parent_op));
        if (status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

extern "C" tbs_status_t trig_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t **list) {
    // No parent operation is passed, so POP_KIND stays unset.
    return trig_mktype_with_pop(vobh, name, mtype, view_tag, event, 0, list);
}

extern "C" tbs_status_t trig_modify_type(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t type, int removal,
                                         const char *new_name, const trig_extra_t *extra, const char *view_tag,
                                         const vob_event_info_t *event, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_modify_type", list);
        // Candidates come from the type object itself, and only type-class trigger types are kept.
        if (const tbs_status_t status = setup.fetch(vobh, type, op); status != TBS_ST_OK) return status;
        setup.keep_if([](const vob_trtype_info_t &info) { return info.trclass == kTypeClass; });
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, type, &mtype); status != TBS_ST_OK) return status;
        int ignore_failures = 0;
        // Removing a trigger type with removal set needs privilege. A non-OK answer from
        // map_is_privileged aborts the setup, and a pass makes store ignore trigger failures.
        if (removal != 0 && mtype == VOB_MTYPE_TRIGGER_TYPE) {
            if (const tbs_status_t status = map_is_privileged(vobh, 0); status != TBS_ST_OK) return status;
            ignore_failures = 1;
        }
        // Second filter, applied once mtype is known: the trigger type must accept this very type
        // object of its meta type.
        setup.keep_if([&](const vob_trtype_info_t &info) { return trig_type_match(&info, type, mtype, 1) != 0; });
        if (!setup.candidates()) return TBS_ST_OK;
        char name[kTypeNameSize] = "";
        // The current name is read before begin_variables. A rename therefore reports the old name
        // in the kind's variable and the new one in NEW_TYPE.
        if (const tbs_status_t status = read_name(vobh, type, name); status != TBS_ST_OK) return status;
        setup.begin_variables();
        tbs_status_t status = setup.set_common(vobh, view_tag, event);
        // NEW_TYPE is set only when a new name is passed; trig_rntype turns null into "", so
        // renames always set it.
        if (status == TBS_ST_OK && new_name != nullptr) status = setup.set(TRIG_EV_NEW_TYPE, new_name);
        if (status == TBS_ST_OK) status = set_type_variables(setup, mtype, name, __LINE__);
        // set_extra adds the op-specific variables from extra; trig_modtype, trig_rmtype and
        // trig_rntype pass none.
        if (status == TBS_ST_OK) status = trig_env::set_extra(setup, op, extra);
        if (status != TBS_ST_OK) return status;
        // ignore_failures is 1 only for the privileged trigger-type removal above.
        return setup.store(event, nullptr, ignore_failures);
    });
}

extern "C" tbs_status_t trig_modtype(vob_vob_h_t vobh, tbs_dbid_t type, const char *view_tag,
                                     const vob_event_info_t *event, trig_session_t **list) {
    vob_mtype_t mtype = 0;
    // A failed lookup is not reported here: mtype 0 selects the default change code, and
    // trig_modify_type reads the meta type again itself.
    if (map_obj_get_mtype(vobh, type, &mtype) != TBS_ST_OK) mtype = 0;
    return trig_modify_type(type_ops(mtype).change, vobh, type, 0, nullptr, nullptr, view_tag, event, list);
}

extern "C" tbs_status_t trig_rmtype(vob_vob_h_t vobh, tbs_dbid_t type, int removal, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t **list) {
    vob_mtype_t mtype = 0;
    // Works as in trig_modtype, but with the remove code and the caller's removal flag.
    if (map_obj_get_mtype(vobh, type, &mtype) != TBS_ST_OK) mtype = 0;
    return trig_modify_type(type_ops(mtype).remove, vobh, type, removal, nullptr, nullptr, view_tag, event, list);
}

extern "C" tbs_status_t trig_rntype(vob_vob_h_t vobh, tbs_dbid_t type, const char *view_tag, const char *new_name,
                                    const vob_event_info_t *event, trig_session_t **list) {
    // A null new name becomes "" so that NEW_TYPE is still set.
    return trig_modify_type(kRntype, vobh, type, 0, new_name != nullptr ? new_name : "", nullptr, view_tag, event,
                            list);
}

extern "C" tbs_status_t trig_modify_obj(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype,
                                        const trig_extra_t *extra, const char *view_tag,
                                        const vob_event_info_t *event, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_modify_obj", list);
        tbs_dbid_t element = 0;
        tbs_dbid_t branch = 0;
        bool version = false;
        // The object's kind decides which element and branch are used. An element stands alone, a
        // version gives its branch and element, and a branch gives itself and its element.
        switch (mtype) {
            case VOB_MTYPE_DIR_ELEM:
            case VOB_MTYPE_FILE_ELEM: element = object; break;
            case VOB_MTYPE_DIR_VERSION:
            case VOB_MTYPE_DO_VERSION:
            case VOB_MTYPE_VERSION: {
                version = true;
                tbs_status_t status = obj_get_branch(vobh, object, &branch);
                if (status == TBS_ST_OK) status = obj_get_elem(vobh, object, &element);
                if (status != TBS_ST_OK) return status;
                break;
            }
            case VOB_MTYPE_BRANCH:
                branch = object;
                if (const tbs_status_t status = obj_get_elem(vobh, object, &element); status != TBS_ST_OK) {
                    return status;
                }
                break;
            // Other kinds take no triggers here: no lookup is made and TBS_ST_OK is returned.
            default: return TBS_ST_OK;
        }
        // Candidates come from the element even for a version or branch write, and only
        // element-class trigger types stay.
        if (const tbs_status_t status = setup.fetch(vobh, element, op); status != TBS_ST_OK) return status;
        setup.keep_if([](const vob_trtype_info_t &info) { return info.trclass == kElementClass; });
        tbs_dbid_t element_type = 0;
        tbs_dbid_t branch_type = 0;
        if (const tbs_status_t status = map_obj_get_type(vobh, element, &element_type); status != TBS_ST_OK) {
            return status;
        }
        // For an element write, branch stays 0 and so does branch_type, which read_name then turns
        // into an empty name.
        if (branch != 0) {
            if (const tbs_status_t status = map_obj_get_type(vobh, branch, &branch_type); status != TBS_ST_OK) {
                return status;
            }
        }
        // The candidate must accept both the element type and the branch type, which is 0 for an
        // element write.
        setup.keep_if([&](const vob_trtype_info_t &info) {
            return trig_type_match(&info, element_type, VOB_MTYPE_ELEM_TYPE, 0) != 0 &&
                   trig_type_match(&info, branch_type, VOB_MTYPE_BRANCH_TYPE, 0) != 0;
        });
        if (!setup.candidates()) return TBS_ST_OK;
        char eltype[kTypeNameSize] = "";
        char brtype[kTypeNameSize] = "";
        if (const tbs_status_t status = read_name(vobh, element_type, eltype); status != TBS_ST_OK) return status;
        if (branch != 0) {
            if (const tbs_status_t status = read_name(vobh, branch_type, brtype); status != TBS_ST_OK) return status;
        }
        setup.begin_variables();
        tbs_status_t status = setup.set_common(vobh, view_tag, event);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_ELTYPE, eltype);
        if (status == TBS_ST_OK && branch != 0) status = setup.set(TRIG_EV_BRTYPE, brtype);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_MTYPE, utl_mtype_to_str(mtype));
        char pname[kTextSize] = "";
        if (status == TBS_ST_OK) {
            // The path is resolved in the setup's view tag.
            status = trig_obj_to_pname(VOB_OBJ_TO_PNAME_VER_KNOWN, setup.view_tag(), pname, vobh, element, sizeof pname);
        }
        if (status != TBS_ST_OK) return status;
        // XPN is copied before tbs_strip_ver_ext_chars changes pname in place, so XPN keeps the
        // unstripped path when there is no branch.
        std::string xpn = pname;
        if (branch != 0) {
            char id[kTextSize - 1] = "";
            // A version supplies its version ID and a branch its branch path. That text becomes
            // ID_STR and extends the path into XPN.
            status = version ? ver_get_idstr(vobh, object, sizeof id, id) : branch_get_pname(vobh, object, sizeof id, id);
            if (status == TBS_ST_OK) status = setup.set(TRIG_EV_ID_STR, id);
            if (status != TBS_ST_OK) return status;
            xpn = trig_env::extended_pname(pname, id);
        }
        // Only PN gets the stripped path.
        tbs_strip_ver_ext_chars(pname);
        status = setup.set(TRIG_EV_XPN, xpn.c_str());
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_PN, pname);
        if (status == TBS_ST_OK) status = trig_env::set_extra(setup, op, extra);
        if (status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

extern "C" tbs_status_t trig_obj(trig_session_t **list, tbs_dbid_t object, vob_vob_h_t vobh, vob_op_t op,
                                 const trig_extra_t *extra, const char *view_tag, const vob_event_info_t *event) {
    vob_read::trace_called(kModule, "trig_obj");
    // The result is cleared first, so any early failure leaves the caller no session.
    if (list != nullptr) *list = nullptr;
    vob_mtype_t mtype = 0;
    // A failed lookup is reported as TBS_ST_FAILED, not as the lookup's own status.
    if (map_obj_get_mtype(vobh, object, &mtype) != TBS_ST_OK) return TBS_ST_FAILED;
    // Type objects, process objects and everything else each go to their own setup;
    // trig_modify_obj returns OK with no triggers for kinds it does not handle.
    if (is_type_mtype(mtype)) return trig_modify_type(op, vobh, object, 0, nullptr, extra, view_tag, event, list);
    if (is_process_mtype(mtype)) return trig_modify_pfl_obj(op, vobh, object, extra, view_tag, event, list);
    return trig_modify_obj(op, vobh, object, mtype, extra, view_tag, event, list);
}

extern "C" tbs_status_t trig_chmaster(vob_vob_h_t vobh, tbs_dbid_t object, const char *replica, int default_master,
                                      const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    vob_read::trace_called(kModule, "trig_chmaster");
    if (list != nullptr) *list = nullptr;
    trig_extra_t extra{};
    vob_mtype_t mtype = 0;
    // The meta type is read only for a return to default mastership; otherwise it stays 0 and
    // to_type_master is false.
    if (default_master != 0) {
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    }
    // A branch given back to its type's mastership goes from the named replica to the type's
    // master; any other change from the current master to the named replica.
    const bool to_type_master = default_master != 0 && mtype == VOB_MTYPE_BRANCH;
    // For example, giving a branch back with replica R puts R in slot 0 and the branch type's
    // master in slot 1; otherwise R goes to slot 1 and the object's current master to slot 0.
    if (const tbs_status_t status = fill_slot(extra.slot[to_type_master ? 0 : 1], replica); status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t mastered = object;
    if (to_type_master) {
        // For a branch return, the master looked up is that of the branch's type, not the branch's
        // own.
        if (const tbs_status_t status = map_obj_get_type(vobh, object, &mastered); status != TBS_ST_OK) return status;
    }
    tbs_dbid_t master = 0;
    tbs_status_t status = obj_get_master(vobh, mastered, 0, &master);
    // The master's name is bounded to TRIG_SLOT_SIZE and fills whichever slot the replica left
    // free.
    if (status == TBS_ST_OK) status = obj_get_name_sil(vobh, master, TRIG_SLOT_SIZE, extra.slot[to_type_master ? 1 : 0]);
    if (status != TBS_ST_OK) return status;
    return trig_obj(list, object, vobh, kChmaster, &extra, view_tag, event);
}

extern "C" tbs_status_t trig_reqmaster(vob_vob_h_t vobh, tbs_dbid_t object, const char *to_replica,
                                       const char *from_replica, const char *view_tag, const vob_event_info_t *event,
                                       trig_session_t **list) {
    vob_read::trace_called(kModule, "trig_reqmaster");
    if (list != nullptr) *list = nullptr;
    trig_extra_t extra{};
    // Uses the same layout as trig_chmaster's ordinary case: target replica in slot 1, source in
    // slot 0. A null replica leaves its slot empty.
    tbs_status_t status = fill_slot(extra.slot[1], to_replica);
    if (status == TBS_ST_OK) status = fill_slot(extra.slot[0], from_replica);
    if (status != TBS_ST_OK) return status;
    return trig_obj(list, object, vobh, kReqmaster, &extra, view_tag, event);
}

extern "C" tbs_status_t trig_protect(vob_vob_h_t vobh, tbs_dbid_t object, const char *owner, const char *group,
                                     const char *mode, const char *view_tag, const vob_event_info_t *event,
                                     trig_session_t **list) {
    vob_read::trace_called(kModule, "trig_protect");
    if (list != nullptr) *list = nullptr;
    trig_extra_t extra{};
    // Owner, group and mode go into slots 0, 1 and 2. A null one leaves its slot empty, and a
    // too-long one fails before any trigger lookup.
    tbs_status_t status = fill_slot(extra.slot[0], owner);
    if (status == TBS_ST_OK) status = fill_slot(extra.slot[1], group);
    if (status == TBS_ST_OK) status = fill_slot(extra.slot[2], mode);
    if (status != TBS_ST_OK) return status;
    return trig_obj(list, object, vobh, kProtect, &extra, view_tag, event);
}

extern "C" tbs_status_t trig_chevent(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                     const vob_event_info_t *event, trig_session_t **list) {
    // Change-event, lock and unlock pass no extra; the op code alone tells them apart.
    return trig_obj(list, object, vobh, kChevent, nullptr, view_tag, event);
}

extern "C" tbs_status_t trig_lock(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                  const vob_event_info_t *event, trig_session_t **list) {
    return trig_obj(list, object, vobh, kLock, nullptr, view_tag, event);
}

extern "C" tbs_status_t trig_unlock(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t **list) {
    return trig_obj(list, object, vobh, kUnlock, nullptr, view_tag, event);
}

extern "C" tbs_status_t trig_setrolemap(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t rolemap,
                                        const char *view_tag, const vob_event_info_t *event,
                                        trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_setrolemap", list);
        // The lookup is on the object the role map is attached to; with no candidates, the meta
        // type is never read.
        if (const tbs_status_t status = setup.fetch(vobh, object, kSetrolemap); status != TBS_ST_OK) return status;
        if (!setup.candidates()) return TBS_ST_OK;
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
        // Policies and role maps are matched through names_object; any other object is matched
        // only by element class.
        const bool named = mtype == VOB_MTYPE_POLICY || mtype == VOB_MTYPE_ROLEMAP;
        setup.keep_if([&](const vob_trtype_info_t &info) {
            return named ? trig_env::names_object(info, object, mtype) : info.trclass == kElementClass;
        });
        if (!setup.candidates()) return TBS_ST_OK;
        char text[kTextSize - 1] = "";
        // ID_STR carries the name of a named object, or else the object's path resolved quietly in
        // view_tag.
        tbs_status_t status = named ? read_name(vobh, object, text)
                                    : trig_obj_to_pname(VOB_OBJ_TO_PNAME_QUIET, view_tag, text, vobh, object, sizeof text);
        char rolemap_name[kTypeNameSize - 1] = "";
        // The role map's name goes to ROLEMAP; a rolemap of 0 gives an empty name without a
        // lookup.
        if (status == TBS_ST_OK) status = read_name(vobh, rolemap, rolemap_name);
        if (status != TBS_ST_OK) return status;
        setup.begin_variables();
        status = setup.set_common(vobh, view_tag, event);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_ID_STR, text);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_MTYPE, utl_mtype_to_str(mtype));
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_ROLEMAP, rolemap_name);
        if (status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}
