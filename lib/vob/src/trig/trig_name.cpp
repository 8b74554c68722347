// The setups of version removal, of a name removed from or added to a directory (a move joins
// both), and of element and branch type changes.
#include <string>

#include "trig_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"

namespace {

using trig_env::kModule;

// Operation codes for these setups; kLnname and kRmname also serve trig_move as each half's parent
// operation.
constexpr vob_op_t kRmversion = 16;
constexpr vob_op_t kRmname = 17;
constexpr vob_op_t kChtype = 18;
constexpr vob_op_t kLnname = 32;

// A name removed from (rmname) or added to (lnname) the directory version directory. An added
// name with an earlier session keeps the environment that session's setup left, and the
// session goes in front of it.
tbs_status_t name_setup(const char *routine, vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                        tbs_dbid_t object, const char *view_tag, const vob_event_info_t *event, trig_session_t *earlier,
                        vob_op_t parent_op, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup(routine, list);
        // A null name is refused inside the setup, before any lookup.
        if (name == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
        // add selects the lnname path; the only other op passed here, kRmname, is a removal.
        const bool add = op == kLnname;
        tbs_dbid_t element = 0;
        tbs_dbid_t branch = 0;
        std::string eltype;
        std::string brtype;
        // The directory version gives the element and branch that the candidates are fetched and
        // filtered for, along with ELTYPE and BRTYPE.
        tbs_status_t status = obj_get_elem(vobh, directory, &element);
        if (status == TBS_ST_OK) status = obj_get_branch(vobh, directory, &branch);
        if (status == TBS_ST_OK)
            status = trig_env::fetch_for_branch(setup, vobh, element, branch, op, &eltype, &brtype);
        if (status != TBS_ST_OK || !setup.candidates()) return status;
        vob_mtype_t mtype = 0;
        // With object 0, mtype is never read and MTYPE stays unset.
        if (object != 0) {
            if (status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
        }
        // A name added alone starts afresh: no variable of an unrelated earlier operation stays.
        if (!add || earlier == nullptr) setup.begin_variables();
        if (status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_ELTYPE, eltype);
        setup.put(TRIG_EV_BRTYPE, brtype);
        // A removal sets MTYPE here; an addition sets it later, after the object's path is found.
        if (!add && object != 0) setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(mtype));
        std::string pname;
        // PN and XPN both get the entry's unstripped path within the directory.
        if (status = trig_env::entry_pname_of(setup, vobh, directory, name, &pname); status != TBS_ST_OK) {
            return status;
        }
        setup.put(TRIG_EV_PN, pname);
        setup.put(TRIG_EV_XPN, pname);
        if (add) {
            if (object != 0) {
                // For an addition with an object, pname is replaced by the object's element path,
                // which then becomes PN2; without an object, PN2 is the stripped entry path.
                if (status = trig_env::pname_of(setup, trig_env::kElementPath, vobh, object, &pname);
                    status != TBS_ST_OK) {
                    return status;
                }
                setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(mtype));
            }
            setup.put(TRIG_EV_PN2, trig_env::stripped(pname));
        }
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        if (parent_op != 0) {
            // When this is half of a compound operation, the parent op and these six variables are
            // saved with the setup.
            status = setup.save_parent(parent_op, {TRIG_EV_POP_KIND, TRIG_EV_OP_KIND, TRIG_EV_ELTYPE, TRIG_EV_BRTYPE,
                                                   TRIG_EV_PN, TRIG_EV_XPN});
            if (status != TBS_ST_OK) return status;
        }
        // An added name keeps its saved list only in front of an earlier session.
        const bool keep_saved = parent_op != 0 && (!add || earlier != nullptr);
        // Only an addition chains onto earlier; a removal never does.
        return setup.store(event, add ? earlier : nullptr, 0, keep_saved);
    });
}

// An element's type change: ELTYPE the current type, NEW_TYPE the new one's name, the
// element's path unstripped as XPN and stripped as PN.
tbs_status_t chtype_setup(const char *routine, vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_type,
                          const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup(routine, list);
        if (const tbs_status_t status = setup.fetch(vobh, element, kChtype); status != TBS_ST_OK) return status;
        if (!setup.candidates()) return TBS_ST_OK;
        tbs_dbid_t element_type = 0;
        std::string eltype;
        std::string new_name;
        // Both the current type and the new type's name are read before filtering, so a failed
        // read ends the setup even if no candidate would pass.
        tbs_status_t status = trig_env::type_of(vobh, element, &element_type, &eltype);
        if (status == TBS_ST_OK) status = trig_env::name_of(vobh, new_type, &new_name);
        if (status != TBS_ST_OK) return status;
        // Branch types are not checked: a trigger type restricted to some still applies.
        setup.keep_if([&](const vob_trtype_info_t &info) { return trig_env::types_match(info, element_type); });
        if (!setup.candidates()) return TBS_ST_OK;
        setup.begin_variables();
        if (status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_ELTYPE, eltype);
        setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(VOB_MTYPE_ELEM_TYPE));
        setup.put(TRIG_EV_NEW_TYPE, new_name);
        std::string pname;
        if (status = trig_env::pname_of(setup, trig_env::kElementPath, vobh, element, &pname); status != TBS_ST_OK) {
            return status;
        }
        // XPN is the unstripped element path and PN the stripped one; chtype puts no ID_STR.
        setup.put(TRIG_EV_XPN, pname);
        setup.put(TRIG_EV_PN, trig_env::stripped(pname));
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

}  // namespace

extern "C" tbs_status_t trig_rmversion(vob_vob_h_t vobh, tbs_dbid_t element, const tbs_dbid_t *versions, int count,
                                       const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    constexpr const char *routine = "trig_rmversion";
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup(routine, list);
        // A null array or a count below 1 is refused before any lookup.
        if (versions == nullptr || count < 1) return vob_read::invalid_arg(kModule, routine, __LINE__);
        // With several versions the first one's branch decides BRTYPE and the restriction.
        tbs_dbid_t branch = 0;
        std::string eltype;
        std::string brtype;
        // Only versions[0]'s branch is read; the other versions' branches are not consulted.
        tbs_status_t status = obj_get_branch(vobh, versions[0], &branch);
        if (status == TBS_ST_OK) {
            status = trig_env::fetch_for_branch(setup, vobh, element, branch, kRmversion, &eltype, &brtype);
        }
        if (status != TBS_ST_OK || !setup.candidates()) return status;
        vob_mtype_t mtype = 0;
        // The element's meta type decides MTYPE: a directory element reports directory versions,
        // and any other element plain versions.
        if (status = map_obj_get_mtype(vobh, element, &mtype); status != TBS_ST_OK) return status;
        std::string ids;
        // The IDs are joined by single spaces in the given order, so versions with IDs a and b
        // give ID_STR "a b". Each ID must fit kPathSize.
        for (int i = 0; i < count; ++i) {
            char id[trig_env::kPathSize] = "";
            if (status = ver_get_idstr(vobh, versions[i], sizeof id, id); status != TBS_ST_OK) return status;
            if (i > 0) ids += ' ';
            ids += id;
        }
        setup.begin_variables();
        if (status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_ELTYPE, eltype);
        setup.put(TRIG_EV_BRTYPE, brtype);
        setup.put(TRIG_EV_MTYPE,
                  utl_mtype_to_str(mtype == VOB_MTYPE_DIR_ELEM ? VOB_MTYPE_DIR_VERSION : VOB_MTYPE_VERSION));
        std::string pname;
        if (status = trig_env::pname_of(setup, trig_env::kElementPath, vobh, element, &pname); status != TBS_ST_OK) {
            return status;
        }
        pname = trig_env::stripped(pname);
        setup.put(TRIG_EV_PN, pname);
        setup.put(TRIG_EV_ID_STR, ids);
        // XPN is set only for a single version, because a joined list names no one version.
        if (count == 1) setup.put(TRIG_EV_XPN, trig_env::extended_pname(pname.c_str(), ids.c_str()));
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

extern "C" tbs_status_t trig_rmname(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, tbs_dbid_t object,
                                    const char *view_tag, const vob_event_info_t *event, vob_op_t parent_op,
                                    trig_session_t **list) {
    return name_setup("trig_rmname", kRmname, vobh, directory, name, object, view_tag, event, nullptr, parent_op, list);
}

extern "C" tbs_status_t trig_lnname(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, tbs_dbid_t object,
                                    const char *view_tag, const vob_event_info_t *event, trig_session_t *earlier,
                                    vob_op_t parent_op, trig_session_t **list) {
    return name_setup("trig_lnname", kLnname, vobh, directory, name, object, view_tag, event, earlier, parent_op, list);
}

extern "C" tbs_status_t trig_move(vob_vob_h_t vobh, tbs_dbid_t source, const char *source_name, tbs_dbid_t destination,
                                  const char *destination_name, tbs_dbid_t object, const char * /*source_pname*/,
                                  const char * /*destination_pname*/, const char *source_view_tag,
                                  const char *destination_view_tag, const vob_event_info_t *event,
                                  trig_session_t **list) {
    constexpr const char *routine = "trig_move";
    vob_read::trace_called(kModule, routine);
    // A list is required, since the removal session is placed there when no addition session is
    // made.
    if (list == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *list = nullptr;
    trig_env::PendingSession removal;
    // The removal runs first, in the source view with kLnname as parent, and its session, if any,
    // stays in removal.
    if (const tbs_status_t status =
            trig_rmname(vobh, source, source_name, object, source_view_tag, event, kLnname, &removal.session);
        status != TBS_ST_OK) {
        return status;
    }
    // The addition gets the removal session as earlier and kRmname as parent, in the destination
    // view.
    if (const tbs_status_t status = trig_lnname(vobh, destination, destination_name, object, destination_view_tag,
                                                event, removal.session, kRmname, list);
        status != TBS_ST_OK) {
        return status;
    }
    // The add-name session, if any, holds the removal's as its next.
    trig_session_t *const alone = removal.release();
    // When the addition made no session, the removal session alone becomes the result; if neither
    // made one, the list stays null.
    if (*list == nullptr) *list = alone;
    return TBS_ST_OK;
}

extern "C" tbs_status_t trig_elem_chtype(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t new_type,
                                         const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    return chtype_setup("trig_elem_chtype", vobh, element, new_type, view_tag, event, list);
}

extern "C" tbs_status_t trig_branch_chtype(vob_vob_h_t vobh, tbs_dbid_t branch, tbs_dbid_t new_type,
                                           const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    std::string new_name;
    // branch_setup handles the branch's lookup and common variables, then calls this lambda with
    // the branch's path; the lambda adds MTYPE, NEW_TYPE, PN and the branch ID.
    return trig_env::branch_setup("trig_branch_chtype", kChtype, vobh, branch, view_tag, event, list,
                                  [&](trig_env::Setup &setup, const std::string &pname) -> tbs_status_t {
                                      // new_name lives outside the lambda, and a failed read of
                                      // the new type's name fails the whole setup.
                                      if (const tbs_status_t status = trig_env::name_of(vobh, new_type, &new_name);
                                          status != TBS_ST_OK) {
                                          return status;
                                      }
                                      setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(VOB_MTYPE_BRANCH_TYPE));
                                      setup.put(TRIG_EV_NEW_TYPE, new_name);
                                      setup.put(TRIG_EV_PN, pname);
                                      return trig_env::put_branch_id(setup, vobh, branch, pname);
                                  });
}
