// The setups of element and symbolic-link creation and removal (creation joined with the new
// name's entry in its directory), of branch creation and removal, and of reserve and unreserve.
#include <string>

#include "trig_internal.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/slink.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"

namespace {

using trig_env::kModule;

// Operation kinds used to fetch trigger types; the creation kinds are also passed as the parent
// kind when creation is joined with its entry.
constexpr vob_op_t kMkelem = 11;
constexpr vob_op_t kMkbranch = 12;
constexpr vob_op_t kRmelem = 14;
constexpr vob_op_t kRmbranch = 15;
constexpr vob_op_t kMkslink = 33;
constexpr vob_op_t kReserve = 37;
constexpr vob_op_t kUnreserve = 41;
constexpr std::size_t kSlinkTextSize = 1024;
constexpr std::size_t kCheckoutIdSize = 1024;

using trig_env::kElementPath;
// Path flags used to name an element that is being removed.
constexpr unsigned kRemovedPath = VOB_OBJ_TO_PNAME_VER_KNOWN | VOB_OBJ_TO_PNAME_FOLLOW_SLINK;

// The display name of the meta type the elements of eltype get.
tbs_status_t element_mtype_text(vob_vob_h_t vobh, tbs_dbid_t eltype, std::string *text) {
    vob_mtype_t mtype = 0;
    int preserve = 0;
    // Only the meta type is used; the preserve flag is read and left unused.
    if (const tbs_status_t status = eltype_get_info(vobh, eltype, &mtype, &preserve); status != TBS_ST_OK) {
        return status;
    }
    *text = utl_mtype_to_str(mtype);
    return TBS_ST_OK;
}

// The creation of a name in a directory: an element of eltype, or a symbolic link to text
// (eltype 0).
struct Creation {
    const char *routine;
    vob_op_t op;
    tbs_dbid_t eltype;
    const char *text;
};

// Trigger types are fetched on the directory. For elements, only those matching eltype are kept;
// links are not filtered. PN and XPN are both the new entry's path. Element variables ELTYPE and
// MTYPE come before PN, while a link's MTYPE and SLNKTXT come after XPN. The last argument to
// store is true only when a parent operation is given.
tbs_status_t create_setup(const Creation &creation, vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                          const char *view_tag, const vob_event_info_t *event, vob_op_t parent_op,
                          trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup(creation.routine, list);
        const bool element = creation.op == kMkelem;
        if (name == nullptr || (!element && creation.text == nullptr)) {
            return vob_read::invalid_arg(kModule, creation.routine, __LINE__);
        }
        if (const tbs_status_t status = setup.fetch(vobh, directory, creation.op); status != TBS_ST_OK) return status;
        if (element) {
            setup.keep_if([&](const vob_trtype_info_t &info) { return trig_env::types_match(info, creation.eltype); });
        }
        if (!setup.candidates()) return TBS_ST_OK;
        std::string eltype;
        // Starts as the symbolic-link meta type; for elements it is replaced by the meta type of
        // the elements of eltype.
        std::string mtype = utl_mtype_to_str(VOB_MTYPE_SYMLINK);
        if (element) {
            tbs_status_t status = trig_env::name_of(vobh, creation.eltype, &eltype);
            if (status == TBS_ST_OK) status = element_mtype_text(vobh, creation.eltype, &mtype);
            if (status != TBS_ST_OK) return status;
        }
        setup.begin_variables();
        if (const tbs_status_t status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        std::string pname;
        if (const tbs_status_t status = trig_env::entry_pname_of(setup, vobh, directory, name, &pname);
            status != TBS_ST_OK) {
            return status;
        }
        if (element) {
            setup.put(TRIG_EV_ELTYPE, eltype);
            setup.put(TRIG_EV_MTYPE, mtype);
        }
        setup.put(TRIG_EV_PN, pname);
        setup.put(TRIG_EV_XPN, pname);
        if (!element) {
            setup.put(TRIG_EV_MTYPE, mtype);
            setup.put(TRIG_EV_SLNKTXT, creation.text);
        }
        if (const tbs_status_t status = setup.put_status(); status != TBS_ST_OK) return status;
        if (parent_op != 0) {
            const tbs_status_t status = setup.save_parent(
                parent_op, {TRIG_EV_POP_KIND, TRIG_EV_OP_KIND, TRIG_EV_ELTYPE, TRIG_EV_PN, TRIG_EV_XPN});
            if (status != TBS_ST_OK) return status;
        }
        return setup.store(event, nullptr, 0, parent_op != 0);
    });
}

// The creation session joined with the add-name session of its directory entry into *list.
template <class Create>
tbs_status_t joined_with_entry(const char *routine, vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                               const char *view_tag, const vob_event_info_t *event, vob_op_t op, trig_session_t **list,
                               Create create) {
    vob_read::trace_called(kModule, routine);
    if (list == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    *list = nullptr;
    // The creation session stays in PendingSession until trig_lnname has succeeded, and is
    // released from it only then.
    trig_env::PendingSession creation;
    if (const tbs_status_t status = create(&creation.session); status != TBS_ST_OK) return status;
    // The add-name session receives the creation session, and the result is written to *list.
    if (const tbs_status_t status = trig_lnname(vobh, directory, name, 0, view_tag, event, creation.session, op, list);
        status != TBS_ST_OK) {
        return status;
    }
    // The add-name session, if any, holds the creation's as its next.
    trig_session_t *const alone = creation.release();
    // When trig_lnname produced no session, the creation session itself (possibly null) is
    // returned.
    if (*list == nullptr) *list = alone;
    return TBS_ST_OK;
}

// Reserve and unreserve: PN, the version the view's checkout was made from as ID_STR, XPN.
tbs_status_t reservation_setup(const char *routine, vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t branch,
                               const char *view_tag, const char *view_host, const char *view_path,
                               const tbs_uuid_t *view_uuid, const vob_event_info_t *event, trig_session_t **list) {
    // Within the branch setup, PN is written and checked first. The checkout of the view, found by
    // tag, host, path and uuid, is then read. ID_STR is the id of the version that checkout was
    // made from, and XPN extends PN with that id.
    return trig_env::branch_setup(routine, op, vobh, branch, view_tag, event, list,
                                  [&](trig_env::Setup &setup, const std::string &pname) -> tbs_status_t {
                                      setup.put(TRIG_EV_PN, pname);
                                      if (const tbs_status_t status = setup.put_status(); status != TBS_ST_OK)
                                          return status;
                                      tbs_dbid_t checkout = 0;
                                      ver_ckout_info_t info{};
                                      tbs_status_t status = branch_get_ckout(vobh, branch, setup.view_tag(), view_host,
                                                                             view_path, view_uuid, 0, &checkout, &info);
                                      char id[kCheckoutIdSize] = "";
                                      if (status == TBS_ST_OK)
                                          status = ver_get_idstr(vobh, info.pred_version, sizeof id, id);
                                      if (status != TBS_ST_OK) return status;
                                      setup.put(TRIG_EV_ID_STR, id);
                                      setup.put(TRIG_EV_XPN, trig_env::extended_pname(pname.c_str(), id));
                                      return setup.put_status();
                                  });
}

}  // namespace

extern "C" tbs_status_t trig_mkelem_only(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, tbs_dbid_t eltype,
                                         const char *view_tag, const vob_event_info_t *event, vob_op_t parent_op,
                                         trig_session_t **list) {
    // Creation of an element only, with no directory entry session.
    return create_setup({"trig_mkelem_only", kMkelem, eltype, nullptr}, vobh, directory, name, view_tag, event,
                        parent_op, list);
}

extern "C" tbs_status_t trig_mkslink_only(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, const char *text,
                                          const char *view_tag, const vob_event_info_t *event, vob_op_t parent_op,
                                          trig_session_t **list) {
    // Link creation passes eltype 0 and the link text.
    return create_setup({"trig_mkslink_only", kMkslink, 0, text}, vobh, directory, name, view_tag, event, parent_op,
                        list);
}

extern "C" tbs_status_t trig_mkelem(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, tbs_dbid_t eltype,
                                    const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    // The operation kind is also passed as the parent kind, so the creation saves its variables
    // for the joined operation.
    return joined_with_entry(
        "trig_mkelem", vobh, directory, name, view_tag, event, kMkelem, list, [&](trig_session_t **creation) {
            return trig_mkelem_only(vobh, directory, name, eltype, view_tag, event, kMkelem, creation);
        });
}

extern "C" tbs_status_t trig_mkslink(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, const char *text,
                                     const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    return joined_with_entry(
        "trig_mkslink", vobh, directory, name, view_tag, event, kMkslink, list, [&](trig_session_t **creation) {
            return trig_mkslink_only(vobh, directory, name, text, view_tag, event, kMkslink, creation);
        });
}

extern "C" tbs_status_t trig_rmelem(vob_vob_h_t vobh, tbs_dbid_t object, int slink, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_rmelem", list);
        if (const tbs_status_t status = setup.fetch(vobh, object, kRmelem); status != TBS_ST_OK) return status;
        if (!setup.candidates()) return TBS_ST_OK;
        tbs_dbid_t element_type = 0;
        std::string eltype;
        std::string mtype = utl_mtype_to_str(VOB_MTYPE_SYMLINK);
        // Links keep only unrestricted trigger types. Elements are matched by their element type,
        // which is also used for ELTYPE and MTYPE.
        if (slink != 0) {
            // A link has no type to restrict by: only unrestricted trigger types apply.
            setup.keep_if([](const vob_trtype_info_t &info) { return info.restriction_count == 0; });
        } else {
            tbs_status_t status = trig_env::type_of(vobh, object, &element_type, &eltype);
            if (status == TBS_ST_OK) status = element_mtype_text(vobh, element_type, &mtype);
            if (status != TBS_ST_OK) return status;
            setup.keep_if([&](const vob_trtype_info_t &info) { return trig_env::types_match(info, element_type); });
        }
        // Candidates are checked again because the filter may have removed all of them.
        if (!setup.candidates()) return TBS_ST_OK;
        setup.begin_variables();
        if (const tbs_status_t status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        if (slink == 0) setup.put(TRIG_EV_ELTYPE, eltype);
        setup.put(TRIG_EV_MTYPE, mtype);
        if (slink != 0) {
            // A text that cannot be read is left out.
            char text[kSlinkTextSize] = "";
            // Any failure to read the link text is ignored, and SLNKTXT is then absent.
            if (slink_get_text(vobh, object, sizeof text, text) == TBS_ST_OK) setup.put(TRIG_EV_SLNKTXT, text);
        }
        std::string pname;
        if (const tbs_status_t status = trig_env::pname_of(setup, kRemovedPath, vobh, object, &pname);
            status != TBS_ST_OK) {
            return status;
        }
        // XPN keeps the full path, and PN is the stripped form of the same path.
        setup.put(TRIG_EV_XPN, pname);
        setup.put(TRIG_EV_PN, trig_env::stripped(pname));
        if (const tbs_status_t status = setup.put_status(); status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

extern "C" tbs_status_t trig_mkbranch(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t version, tbs_dbid_t brtype,
                                      const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_mkbranch", list);
        if (const tbs_status_t status = setup.fetch(vobh, element, kMkbranch); status != TBS_ST_OK) return status;
        if (!setup.candidates()) return TBS_ST_OK;
        tbs_dbid_t element_type = 0;
        std::string eltype;
        std::string brtype_name;
        tbs_status_t status = trig_env::type_of(vobh, element, &element_type, &eltype);
        if (status == TBS_ST_OK) status = trig_env::name_of(vobh, brtype, &brtype_name);
        if (status != TBS_ST_OK) return status;
        // Trigger types must match both the element's type and the new branch's type.
        setup.keep_if([&](const vob_trtype_info_t &info) { return trig_env::types_match(info, element_type, brtype); });
        if (!setup.candidates()) return TBS_ST_OK;
        setup.begin_variables();
        if (status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_ELTYPE, eltype);
        setup.put(TRIG_EV_BRTYPE, brtype_name);
        setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(VOB_MTYPE_BRANCH));
        std::string pname;
        if (status = trig_env::pname_of(setup, kElementPath, vobh, element, &pname); status != TBS_ST_OK) return status;
        std::string xpn = pname;
        // Without a version, ID_STR is not exported and XPN equals the element path.
        if (version != 0) {
            char id[trig_env::kPathSize] = "";
            if (status = ver_get_idstr(vobh, version, sizeof id, id); status != TBS_ST_OK) return status;
            setup.put(TRIG_EV_ID_STR, id);
            xpn = trig_env::extended_pname(pname.c_str(), id);
        }
        setup.put(TRIG_EV_XPN, xpn);
        setup.put(TRIG_EV_PN, trig_env::stripped(pname));
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

extern "C" tbs_status_t trig_rmbranch(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag,
                                      const vob_event_info_t *event, trig_session_t **list) {
    // Within the branch setup, MTYPE and PN are written, then put_branch_id adds the branch's
    // identifying variables.
    return trig_env::branch_setup("trig_rmbranch", kRmbranch, vobh, branch, view_tag, event, list,
                                  [&](trig_env::Setup &setup, const std::string &pname) -> tbs_status_t {
                                      setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(VOB_MTYPE_BRANCH));
                                      setup.put(TRIG_EV_PN, pname);
                                      return trig_env::put_branch_id(setup, vobh, branch, pname);
                                  });
}

extern "C" tbs_status_t trig_reserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag, const char *view_host,
                                     const char *view_path, const tbs_uuid_t *view_uuid, const vob_event_info_t *event,
                                     trig_session_t **list) {
    // Reserve and unreserve differ only in routine name and operation kind.
    return reservation_setup("trig_reserve", kReserve, vobh, branch, view_tag, view_host, view_path, view_uuid, event,
                             list);
}

extern "C" tbs_status_t trig_unreserve(vob_vob_h_t vobh, tbs_dbid_t branch, const char *view_tag, const char *view_host,
                                       const char *view_path, const tbs_uuid_t *view_uuid,
                                       const vob_event_info_t *event, trig_session_t **list) {
    return reservation_setup("trig_unreserve", kUnreserve, vobh, branch, view_tag, view_host, view_path, view_uuid,
                             event, list);
}
