// The setups of checkout, checkin and uncheckout: the element's and branch's trigger types, the
// operation's variables (types, reservation, series, activity, paths and the version's id) and
// the next version number of a branch.
#include <string>
#include <utility>
#include <vector>

#include "kssvclib/fileutl.h"
#include "trig_internal.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"

namespace {

using trig_env::kModule;

// Operation kinds used both to fetch the trigger types and as the parent kind when a parent's
// variables are saved.
constexpr vob_op_t kCheckout = 10;
constexpr vob_op_t kCheckin = 13;
constexpr vob_op_t kUncheckout = 27;
constexpr std::size_t kAbsoluteSize = 1024;
constexpr std::size_t kSelectorSize = 1024;

// What the three setups share: the element, its branch, the caller's path, the activity.
struct Operation {
    const char *routine;
    vob_op_t op;
    vob_vob_h_t vobh;
    const char *pname;
    tbs_dbid_t element;
    tbs_dbid_t branch;
    vob_vob_h_t activity_vobh;
    tbs_dbid_t activity;
    const char *view_tag;
    const vob_event_info_t *event;
    vob_op_t parent;
};

using Variables = std::vector<std::pair<trig_ev_t, std::string>>;

// What each setup reads for itself once its candidates are known: ID_STR, the variables
// exported before the series and those exported after XPN.
struct Own {
    std::string id;
    Variables before_series;
    Variables after;
};

// The caller's path made absolute (the text unchanged when that fails), with "." joined for
// the VOB's root directory element.
tbs_status_t element_pname(const Operation &operation, std::string *pname) {
    char absolute[kAbsoluteSize] = "";
    // An empty caller path yields an empty PN, with no root check.
    if (*operation.pname == '\0') {
        pname->clear();
        return TBS_ST_OK;
    }
    // A path that cannot be made absolute is used as given.
    if (fileutl_abspn(operation.pname, sizeof absolute, absolute) != TBS_ST_OK) {
        *pname = operation.pname;
    } else {
        *pname = absolute;
    }
    tbs_dbid_t root = 0;
    if (const tbs_status_t status = map_get_wk_obj(operation.vobh, MAP_WKOBJ_ROOT_DIR, &root); status != TBS_ST_OK) {
        return status;
    }
    // Only the VOB's root directory element gets "." joined, and only when its root dbid is known
    // (nonzero) and the path is not empty.
    if (root == 0 || root != operation.element || pname->empty()) return TBS_ST_OK;
    char joined[kAbsoluteSize] = "";
    if (const tbs_status_t status = utl_concat_pname(pname->c_str(), ".", sizeof joined, joined); status != TBS_ST_OK) {
        return status;
    }
    *pname = joined;
    return TBS_ST_OK;
}

// ACTIVITY: name@VOB path of the activity, only when both it and its VOB are given.
tbs_status_t activity_selector(const Operation &operation, std::string *selector) {
    // Cleared first, so the caller sees an empty selector, and skips ACTIVITY, when either the VOB
    // or the activity is missing.
    selector->clear();
    if (operation.activity_vobh == nullptr || operation.activity == 0) return TBS_ST_OK;
    char text[kSelectorSize] = "";
    if (const tbs_status_t status =
            trig_obj_to_selector(operation.activity_vobh, text, operation.activity, sizeof text);
        status != TBS_ST_OK) {
        return status;
    }
    *selector = text;
    return TBS_ST_OK;
}

tbs_status_t version_id(vob_vob_h_t vobh, tbs_dbid_t version, std::string *id) {
    char text[trig_env::kPathSize] = "";
    if (const tbs_status_t status = ver_get_idstr(vobh, version, sizeof text, text); status != TBS_ST_OK) return status;
    *id = text;
    return TBS_ST_OK;
}

// ID_STR of the newest version on the branch.
tbs_status_t latest_version_id(vob_vob_h_t vobh, tbs_dbid_t branch, std::string *id) {
    tbs_dbid_t latest = 0;
    if (const tbs_status_t status = branch_get_latest_ver(vobh, branch, &latest); status != TBS_ST_OK) return status;
    return version_id(vobh, latest, id);
}

// The frame of the three setups; read fills what the operation adds (called once candidates
// are left).
template <class Read>
tbs_status_t checkout_setup(const Operation &operation, trig_session_t **list, int line, Read read) {
    // Control reaches the read callback only when candidate trigger types remain after
    // fetch_for_branch. When none remain, the status (normally success) returns without reading
    // anything.
    return trig_env::run_setup(operation.vobh, list, line, [&]() -> tbs_status_t {
        trig_env::Setup setup(operation.routine, list);
        // The path is checked after Setup is constructed, so an invalid argument is reported
        // inside the setup frame.
        if (operation.pname == nullptr) return vob_read::invalid_arg(kModule, operation.routine, __LINE__);
        const vob_vob_h_t vobh = operation.vobh;
        std::string eltype;
        std::string brtype;
        tbs_status_t status = trig_env::fetch_for_branch(setup, vobh, operation.element, operation.branch, operation.op,
                                                         &eltype, &brtype);
        if (status != TBS_ST_OK || !setup.candidates()) return status;

        Own own;
        vob_mtype_t mtype = 0;
        std::string activity;
        std::string pname;
        // The read callback and the other lookups all run before any variable is written, so a
        // failing lookup leaves no variables begun.
        status = read(&own);
        if (status == TBS_ST_OK) status = map_obj_get_mtype(vobh, operation.element, &mtype);
        if (status == TBS_ST_OK) status = activity_selector(operation, &activity);
        if (status == TBS_ST_OK) status = element_pname(operation, &pname);
        if (status != TBS_ST_OK) return status;

        setup.begin_variables();
        if (status = setup.set_common(vobh, operation.view_tag, operation.event); status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_ELTYPE, eltype);
        setup.put(TRIG_EV_BRTYPE, brtype);
        for (const auto &[variable, value] : own.before_series) setup.put(variable, value);
        // The status of the puts so far is checked before the series variables are exported.
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        if (status = trig_env::export_series(); status != TBS_ST_OK) return status;
        if (!activity.empty()) setup.put(TRIG_EV_ACTIVITY, activity);
        // A directory element is reported as a directory version, and any other element as a
        // version.
        setup.put(TRIG_EV_MTYPE,
                  utl_mtype_to_str(mtype == VOB_MTYPE_DIR_ELEM ? VOB_MTYPE_DIR_VERSION : VOB_MTYPE_VERSION));
        setup.put(TRIG_EV_PN, pname);
        setup.put(TRIG_EV_ID_STR, own.id);
        // XPN is built from the absolute PN and the operation's ID_STR.
        setup.put(TRIG_EV_XPN, trig_env::extended_pname(pname.c_str(), own.id.c_str()));
        for (const auto &[variable, value] : own.after) setup.put(variable, value);
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        // With a parent operation, these variables are also saved for it.
        if (operation.parent != 0) {
            status = setup.save_parent(operation.parent, {TRIG_EV_POP_KIND, TRIG_EV_OP_KIND, TRIG_EV_ELTYPE,
                                                          TRIG_EV_BRTYPE, TRIG_EV_PN, TRIG_EV_XPN, TRIG_EV_MTYPE});
            if (status != TBS_ST_OK) return status;
        }
        return setup.store(operation.event, nullptr, 0);
    });
}

}  // namespace

extern "C" tbs_status_t trig_branch_get_next_ver_num(tbs_dbid_t branch, vob_vob_h_t vobh, vob_ver_num_t *number) {
    constexpr const char *routine = "trig_branch_get_next_ver_num";
    vob_read::trace_called(kModule, routine);
    // Fails unless branch is a branch object in vobh.
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, branch, {VOB_MTYPE_BRANCH});
        status != TBS_ST_OK) {
        return status;
    }
    return branch_get_next_ver_num(vobh, branch, number);
}

extern "C" tbs_status_t trig_checkout(vob_vob_h_t vobh, const char *pname, const char *out_pname, int reserved,
                                      tbs_dbid_t element, tbs_dbid_t branch, tbs_dbid_t version,
                                      vob_vob_h_t activity_vobh, tbs_dbid_t activity, const char *view_tag,
                                      const vob_event_info_t *event, vob_op_t parent_op, trig_session_t **list) {
    const Operation operation{"trig_checkout", kCheckout, vobh,     pname, element,  branch,
                              activity_vobh,   activity,  view_tag, event, parent_op};
    return checkout_setup(operation, list, __LINE__, [&](Own *own) -> tbs_status_t {
        // RESERVED is "1" for any nonzero reserved and is exported before the series. OUT_PN is
        // added only when given.
        own->before_series.emplace_back(TRIG_EV_RESERVED, reserved != 0 ? "1" : "0");
        if (out_pname != nullptr) own->after.emplace_back(TRIG_EV_OUT_PN, out_pname);
        // A given version names ID_STR; otherwise the branch's latest version does.
        return version != 0 ? version_id(vobh, version, &own->id) : latest_version_id(vobh, branch, &own->id);
    });
}

extern "C" tbs_status_t trig_checkin_pvt(vob_vob_h_t vobh, const char *pname, const char *data_pname,
                                         tbs_dbid_t element, tbs_dbid_t branch, vob_vob_h_t activity_vobh,
                                         tbs_dbid_t activity, const char *view_tag, const tbs_uuid_t *view_uuid,
                                         const vob_event_info_t *event, vob_op_t parent_op, int post,
                                         trig_session_t **list) {
    const Operation operation{"trig_checkin_pvt", kCheckin, vobh,     pname, element,  branch,
                              activity_vobh,      activity, view_tag, event, parent_op};
    return checkout_setup(operation, list, __LINE__, [&](Own *own) -> tbs_status_t {
        // ID_STR is the branch path, a backslash and the version number. Example: branch "\main"
        // with next number 3 gives "\main\3", or "\main\2" after an atomic checkin.
        char branch_pname[trig_env::kPathSize] = "";
        vob_ver_num_t next = 0;
        tbs_status_t status = branch_get_pname(vobh, branch, sizeof branch_pname, branch_pname);
        if (status == TBS_ST_OK) status = trig_branch_get_next_ver_num(branch, vobh, &next);
        if (status != TBS_ST_OK) return status;
        // After an atomic checkin the version exists and the branch's next number is one past it.
        if (post != 0 && next > 0) --next;
        own->id = std::string(branch_pname) + "\\" + std::to_string(next);
        // Without a checkout in the view (1002), as after an atomic checkin, it was not reserved.
        ver_ckout_info_t checkout{};
        if (view_uuid != nullptr) status = elem_get_ckout(vobh, element, view_uuid, &checkout);
        // Any lookup failure other than not-found fails the setup.
        if (view_uuid == nullptr || status == TBS_ST_NOT_FOUND) {
            checkout.reserved = 0;
        } else if (status != TBS_ST_OK) {
            return status;
        }
        // CI_FPN is added only when a data path is given; RESERVED is always added after it.
        if (data_pname != nullptr) own->after.emplace_back(TRIG_EV_CI_FPN, data_pname);
        own->after.emplace_back(TRIG_EV_RESERVED, checkout.reserved != 0 ? "1" : "0");
        return TBS_ST_OK;
    });
}

extern "C" tbs_status_t trig_checkin(vob_vob_h_t vobh, const char *pname, const char *data_pname, tbs_dbid_t element,
                                     tbs_dbid_t branch, vob_vob_h_t activity_vobh, tbs_dbid_t activity,
                                     const char *view_tag, const tbs_uuid_t *view_uuid, const vob_event_info_t *event,
                                     vob_op_t parent_op, trig_session_t **list) {
    // Ordinary checkin: the version does not exist yet, so post is 0.
    return trig_checkin_pvt(vobh, pname, data_pname, element, branch, activity_vobh, activity, view_tag, view_uuid,
                            event, parent_op, 0, list);
}

extern "C" tbs_status_t trig_checkin_atomic_post(vob_vob_h_t vobh, const char *pname, const char *data_pname,
                                                 tbs_dbid_t element, tbs_dbid_t branch, vob_vob_h_t activity_vobh,
                                                 tbs_dbid_t activity, const char *view_tag, const tbs_uuid_t *view_uuid,
                                                 const vob_event_info_t *event, vob_op_t parent_op,
                                                 trig_session_t **list) {
    // After an atomic checkin, post is 1 so ID_STR names the version just created.
    return trig_checkin_pvt(vobh, pname, data_pname, element, branch, activity_vobh, activity, view_tag, view_uuid,
                            event, parent_op, 1, list);
}

extern "C" tbs_status_t trig_uncheckout(vob_vob_h_t vobh, const char *pname, tbs_dbid_t element, tbs_dbid_t branch,
                                        vob_vob_h_t activity_vobh, tbs_dbid_t activity, const char *view_tag,
                                        const vob_event_info_t *event, vob_op_t parent_op, trig_session_t **list) {
    const Operation operation{"trig_uncheckout", kUncheckout, vobh,     pname, element,  branch,
                              activity_vobh,     activity,    view_tag, event, parent_op};
    // Uncheckout exports no variables of its own beyond the latest version's ID_STR.
    return checkout_setup(operation, list, __LINE__,
                          [&](Own *own) -> tbs_status_t { return latest_version_id(vobh, branch, &own->id); });
}
