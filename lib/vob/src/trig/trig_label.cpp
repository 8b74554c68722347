// The setups of label and attribute writes: applying and removing a label on a version, an
// attribute on any object.
#include <string>

#include "trig_internal.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/val.h"
#include "vobstorlib/ver.h"

namespace {

using trig_env::kElementPath;

using trig_env::kElementClass;

// Operation codes handed to the trigger fetch. Each make/remove pair shares one setup below and
// differs only by op, and by whether a replace flag or an applied value comes along.
constexpr vob_op_t kMklabel = 19;
constexpr vob_op_t kMkattr = 20;
constexpr vob_op_t kRmlabel = 23;
constexpr vob_op_t kRmattr = 24;

// A label write on version: the candidates of its element accepting the element's, the
// branch's and the label type; ELTYPE, BRTYPE, LBTYPE, MTYPE, REPLACE (replace not null), PN,
// ID_STR, XPN; the saved list PN, XPN, ID_STR, ELTYPE, BRTYPE, so that the sessions of a batch
// fire each with its own version's.
tbs_status_t label_setup(const char *routine, vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t lbtype,
                         const int *replace, const char *view_tag, const vob_event_info_t *event,
                         trig_session_t **list) {
    // run_setup gets the caller's list and a line number for its reports. Every return with
    // TBS_ST_OK before store is reached ends the setup without storing a session.
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup(routine, list);
        tbs_dbid_t element = 0;
        tbs_dbid_t branch = 0;
        std::string eltype;
        std::string brtype;
        // The version gives the element and branch. fetch_for_branch then narrows the candidates
        // to them and hands back both type names for ELTYPE and BRTYPE.
        tbs_status_t status = obj_get_elem(vobh, version, &element);
        if (status == TBS_ST_OK) status = obj_get_branch(vobh, version, &branch);
        if (status == TBS_ST_OK) status = trig_env::fetch_for_branch(setup, vobh, element, branch, op, &eltype, &brtype);
        // Any failure or an empty candidate set ends here; with no candidates the status is
        // TBS_ST_OK and store is never reached.
        if (status != TBS_ST_OK || !setup.candidates()) return status;
        setup.keep_if([&](const vob_trtype_info_t &info) {
            // Only trigger types that trig_type_match accepts for this label type stay; a second
            // empty check follows because this filter can remove every one.
            return trig_type_match(&info, lbtype, VOB_MTYPE_LABEL_TYPE, 0) != 0;
        });
        if (!setup.candidates()) return TBS_ST_OK;
        std::string lbtype_name;
        // The label type's name is read before begin_variables, so a failed read returns with no
        // variables begun.
        if (status = trig_env::name_of(vobh, lbtype, &lbtype_name); status != TBS_ST_OK) return status;
        setup.begin_variables();
        if (status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_ELTYPE, eltype);
        setup.put(TRIG_EV_BRTYPE, brtype);
        setup.put(TRIG_EV_LBTYPE, lbtype_name);
        setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(VOB_MTYPE_LABEL_TYPE));
        // trig_rmlabel passes null and leaves REPLACE unset; any nonzero flag, for example 5, is
        // written as "1".
        if (replace != nullptr) setup.put(TRIG_EV_REPLACE, *replace != 0 ? "1" : "0");
        // The puts are checked together here, once per group, rather than one by one.
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        std::string pname;
        char id[trig_env::kPathSize] = "";
        // PN comes from the element's path, while ID_STR comes from the version itself, bounded by
        // kPathSize.
        status = trig_env::pname_of(setup, kElementPath, vobh, element, &pname);
        if (status == TBS_ST_OK) status = ver_get_idstr(vobh, version, sizeof id, id);
        if (status != TBS_ST_OK) return status;
        // PN is the stripped path, and XPN joins that stripped path with the version's ID string.
        pname = trig_env::stripped(pname);
        setup.put(TRIG_EV_PN, pname);
        setup.put(TRIG_EV_ID_STR, id);
        setup.put(TRIG_EV_XPN, trig_env::extended_pname(pname.c_str(), id));
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        // trig_update_evs runs once all variables are in place and before the listed ones are
        // saved for the session.
        trig_update_evs();
        status = setup.save_all({TRIG_EV_PN, TRIG_EV_XPN, TRIG_EV_ID_STR, TRIG_EV_ELTYPE, TRIG_EV_BRTYPE});
        if (status != TBS_ST_OK) return status;
        // The trailing true is passed here and, conditionally, by name_setup where it keeps a
        // saved list; attribute_setup stores without it.
        return setup.store(event, nullptr, 0, true);
    });
}

// The value of an attribute being applied, with the caller's replace flag.
struct Applied {
    // Must be non-null whenever an Applied is passed, since attribute_setup refuses a null value
    // as an invalid argument.
    const vob_value_t *value;
    // Nonzero is written to REPLACE as "1", zero as "0".
    int replace;
};

// An attribute write on object: an element, version or branch takes the element trigger types
// of its element accepting the element's, branch's and attribute type, any other object the
// type trigger types naming it or any object of its kind. applied null: a removal (no VTYPE,
// VAL, REPLACE).
tbs_status_t attribute_setup(const char *routine, vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attype,
                             const Applied *applied, const char *view_tag, const vob_event_info_t *event,
                             trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup(routine, list);
        // Checked before any lookup: a removal passes no Applied at all, but an application with
        // no value is refused.
        if (applied != nullptr && applied->value == nullptr) {
            return vob_read::invalid_arg(trig_env::kModule, routine, __LINE__);
        }
        vob_mtype_t mtype = 0;
        tbs_dbid_t element = 0;
        tbs_dbid_t branch = 0;
        // element and branch stay 0 unless the object has them. element then decides both the
        // fetch target and which of the two filters below applies.
        tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype);
        if (status == TBS_ST_OK) status = obj_get_elem(vobh, object, &element);
        if (status == TBS_ST_OK) status = obj_get_branch(vobh, object, &branch);
        // A version's or branch's attribute write is looked up on its element's trigger types;
        // objects outside elements are looked up on themselves.
        if (status == TBS_ST_OK) status = setup.fetch(vobh, element != 0 ? element : object, op);
        if (status != TBS_ST_OK || !setup.candidates()) return status;
        std::string eltype;
        std::string brtype;
        if (element != 0) {
            tbs_dbid_t element_type = 0;
            tbs_dbid_t branch_type = 0;
            status = trig_env::type_of(vobh, element, &element_type, &eltype);
            // For an object with no branch, branch_type stays 0 and brtype stays empty.
            if (status == TBS_ST_OK && branch != 0) status = trig_env::type_of(vobh, branch, &branch_type, &brtype);
            if (status != TBS_ST_OK) return status;
            // Without a branch only trigger types naming no branch type, or any, pass.
            setup.keep_if([&](const vob_trtype_info_t &info) {
                return info.trclass == kElementClass && trig_env::types_match(info, element_type, branch_type) &&
                       trig_type_match(&info, attype, VOB_MTYPE_ATTR_TYPE, 0) != 0;
            });
        } else {
            // Objects outside elements keep only the candidates that names_object accepts for this
            // object and its meta type.
            setup.keep_if([&](const vob_trtype_info_t &info) { return trig_env::names_object(info, object, mtype); });
        }
        if (!setup.candidates()) return TBS_ST_OK;
        std::string selector;
        // MTYPE defaults to the attribute-type text; selector_of may overwrite it for objects
        // outside elements while filling the MOD_TYPE selector.
        std::string mtype_text = utl_mtype_to_str(VOB_MTYPE_ATTR_TYPE);
        std::string attype_name;
        // selector_of runs only outside elements; with an element, status is still TBS_ST_OK from
        // the checks above, so the name read goes ahead.
        if (element == 0) status = trig_env::selector_of(vobh, object, mtype, &selector, &mtype_text);
        if (status == TBS_ST_OK) status = trig_env::name_of(vobh, attype, &attype_name);
        if (status != TBS_ST_OK) return status;
        setup.begin_variables();
        if (status = setup.set_common(vobh, view_tag, event); status != TBS_ST_OK) return status;
        if (element != 0) {
            setup.put(TRIG_EV_ELTYPE, eltype);
            // BRTYPE is set only when a branch was found, so an element's own attribute write
            // leaves it unset.
            if (branch != 0) setup.put(TRIG_EV_BRTYPE, brtype);
        } else {
            // Objects outside elements get MOD_TYPE instead of ELTYPE and BRTYPE.
            setup.put(TRIG_EV_MOD_TYPE, selector);
        }
        setup.put(TRIG_EV_ATTYPE, attype_name);
        setup.put(TRIG_EV_MTYPE, mtype_text);
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        if (element != 0) {
            std::string pname;
            std::string id;
            status = trig_env::pname_of(setup, kElementPath, vobh, element, &pname);
            if (status == TBS_ST_OK) status = trig_env::id_of(vobh, object, mtype, &id);
            // The flag is true for a version or branch of the element and false for the element
            // itself; id_of supplies the ID text for the object's kind.
            if (status == TBS_ST_OK) status = trig_env::put_object_path(setup, object != element, id, pname);
            if (status != TBS_ST_OK) return status;
        }
        if (applied != nullptr) {
            char vtype[trig_env::kTypeNameSize] = "";
            // A vtype with no text aborts with TBS_ST_FAILED rather than a lookup status.
            if (val_vtype_to_str(applied->value->vtype, sizeof vtype, vtype) == nullptr) return TBS_ST_FAILED;
            char *text = nullptr;
            // The value text is built in setup.area(); a null result still gives an empty VAL.
            if (status = val_value_to_str(applied->value, 0, setup.area(), &text); status != TBS_ST_OK) return status;
            setup.put(TRIG_EV_VTYPE, vtype);
            setup.put(TRIG_EV_VAL, text != nullptr ? text : "");
            setup.put(TRIG_EV_REPLACE, applied->replace != 0 ? "1" : "0");
        }
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        // No fourth argument here, unlike label_setup's store, so no saved list is kept.
        return setup.store(event, nullptr, 0);
    });
}

}  // namespace

extern "C" tbs_status_t trig_mklabel(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t lbtype, int replace,
                                     const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    // Passes the address of its replace parameter so that label_setup writes REPLACE; trig_rmlabel
    // passes null instead.
    return label_setup("trig_mklabel", kMklabel, vobh, version, lbtype, &replace, view_tag, event, list);
}

extern "C" tbs_status_t trig_rmlabel(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t lbtype, const char *view_tag,
                                     const vob_event_info_t *event, trig_session_t **list) {
    return label_setup("trig_rmlabel", kRmlabel, vobh, version, lbtype, nullptr, view_tag, event, list);
}

extern "C" tbs_status_t trig_mkattr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attype, const vob_value_t *value,
                                    int replace, const char *view_tag, const vob_event_info_t *event,
                                    trig_session_t **list) {
    // Wraps value and flag so that a null Applied can mark a removal; a null value inside it is
    // refused by attribute_setup.
    const Applied applied{value, replace};
    return attribute_setup("trig_mkattr", kMkattr, vobh, object, attype, &applied, view_tag, event, list);
}

extern "C" tbs_status_t trig_rmattr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attype, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t **list) {
    // A removal passes no Applied, so VTYPE, VAL and REPLACE stay unset.
    return attribute_setup("trig_rmattr", kRmattr, vobh, object, attype, nullptr, view_tag, event, list);
}
