// The setups of hyperlink writes, whose two ends (possibly in two VOBs) each consult their own
// trigger types, and of attaching trigger types to objects and removing them.
#include <string>

#include "trig_internal.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/utl.h"

namespace {

using trig_env::kElementPath;
using trig_env::Setup;

using trig_env::is_version;
using trig_env::kElementClass;

constexpr vob_op_t kMkhlink = 21;
constexpr vob_op_t kMktrigger = 22;
constexpr vob_op_t kRmhlink = 25;
constexpr vob_op_t kRmtrigger = 26;

// One end of a hyperlink as the caller names it.
struct End {
    vob_vob_h_t vobh = nullptr;  // null: the end's VOB cannot be reached (mount path empty)
    tbs_dbid_t object = 0;       // 0: no object
    tbs_dbid_t hltype = 0;       // the hyperlink type as that VOB knows it
    const char *text = nullptr;
    const char *view_tag = nullptr;  // of its path names
};

// A hyperlink between a first and a second end. to_first: the first end is the to-end.
struct Link {
    End first;
    End second;
    bool to_first = false;
    bool one_way = false;
    bool settled_view = false;  // every path name in the view the frame settles on
};

// What the setup reads of an end's object.
struct Facts {
    vob_mtype_t mtype = 0;
    tbs_dbid_t element = 0;
    tbs_dbid_t branch = 0;
    tbs_dbid_t element_type = 0;
    tbs_dbid_t branch_type = 0;
    std::string eltype;
    std::string brtype;

    bool bearing() const { return element != 0; }
};

tbs_status_t read_facts(vob_vob_h_t vobh, tbs_dbid_t object, Facts *facts) {
    tbs_status_t status = map_obj_get_mtype(vobh, object, &facts->mtype);
    if (status == TBS_ST_OK) status = obj_get_elem(vobh, object, &facts->element);
    return status;
}

// The element's and branch's types of an element-bearing end.
tbs_status_t read_types(vob_vob_h_t vobh, Facts *facts) {
    tbs_status_t status = trig_env::type_of(vobh, facts->element, &facts->element_type, &facts->eltype);
    if (status == TBS_ST_OK && facts->branch != 0) {
        status = trig_env::type_of(vobh, facts->branch, &facts->branch_type, &facts->brtype);
    }
    return status;
}

// Fetches the candidates of op for the end (its element, or the object itself); *fetched tells
// whether any is left after the user filter. Then keeps those that apply to the end: element
// trigger types accepting its element's and branch's type and the hyperlink type, or type
// trigger types naming the object or any of its kind.
tbs_status_t fetch_end(Setup &setup, vob_op_t op, const End &end, Facts *facts, bool *fetched) {
    tbs_status_t status = obj_get_branch(end.vobh, end.object, &facts->branch);
    if (status == TBS_ST_OK) status = setup.fetch(end.vobh, facts->bearing() ? facts->element : end.object, op);
    *fetched = status == TBS_ST_OK && setup.candidates();
    if (!*fetched) return status;
    if (facts->bearing()) {
        if (status = read_types(end.vobh, facts); status != TBS_ST_OK) return status;
        setup.keep_if([&](const vob_trtype_info_t &info) {
            return info.trclass == kElementClass &&
                   trig_env::types_match(info, facts->element_type, facts->branch_type) &&
                   trig_type_match(&info, end.hltype, VOB_MTYPE_HLINK_TYPE, 0) != 0;
        });
    } else {
        setup.keep_if(
            [&](const vob_trtype_info_t &info) { return trig_env::names_object(info, end.object, facts->mtype); });
    }
    return TBS_ST_OK;
}

// The texts that describe one end to its triggers.
struct Described {
    std::string pname;     // its element's path, unstripped
    std::string id;        // version id or branch path name
    std::string selector;  // without an element: "keyword:name"
    std::string keyword;
    std::string own_pname;  // the object's own path, stripped
};

tbs_status_t describe(const End &end, const Facts &facts, const char *view_tag, Described *described) {
    if (!facts.bearing()) {
        return trig_env::selector_of(end.vobh, end.object, facts.mtype, &described->selector, &described->keyword);
    }
    tbs_status_t status = trig_env::pname_of(view_tag, kElementPath, end.vobh, facts.element, &described->pname);
    if (status == TBS_ST_OK) status = trig_env::id_of(end.vobh, end.object, facts.mtype, &described->id);
    if (status == TBS_ST_OK) status = trig_env::pname_of(view_tag, 0, end.vobh, end.object, &described->own_pname);
    described->own_pname = trig_env::stripped(described->own_pname);
    return status;
}

// The first end's own variables.
void put_first(Setup &setup, tbs_dbid_t end_object, const Facts &facts, const Described &described,
               const std::string &hltype) {
    if (!facts.bearing()) {
        setup.put(TRIG_EV_MOD_TYPE, described.selector);
        setup.put(TRIG_EV_HLTYPE, hltype);
        setup.put(TRIG_EV_MTYPE, described.keyword);
        return;
    }
    setup.put(TRIG_EV_ELTYPE, facts.eltype);
    if (facts.branch != 0) setup.put(TRIG_EV_BRTYPE, facts.brtype);
    setup.put(TRIG_EV_HLTYPE, hltype);
    setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(VOB_MTYPE_HLINK_TYPE));
    trig_env::put_object_path(setup, facts.element != end_object, described.id, described.pname);
}

// An end's part of the hyperlink-wide variables: its selector as FTYPE or TTYPE, or its path as
// FXPN or TXPN.
void put_end(Setup &setup, bool to_end, const Facts &facts, const Described &described) {
    if (facts.bearing()) {
        setup.put(to_end ? TRIG_EV_TXPN : TRIG_EV_FXPN, described.own_pname);
    } else {
        setup.put(to_end ? TRIG_EV_TTYPE : TRIG_EV_FTYPE, described.selector);
    }
}

// The second end's saved list: the variables that describe it, exported with its values where
// the first end set none.
tbs_status_t save_second(Setup &setup, const Link &link, const Facts &facts, const Described &described,
                         const std::string &vob_pn) {
    const std::string is_from = link.to_first ? "1" : "0";
    const auto save = [&](std::initializer_list<std::pair<trig_ev_t, std::string>> values) -> tbs_status_t {
        for (const auto &[variable, value] : values) {
            if (const tbs_status_t status = setup.save_value(variable, value); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    };
    if (!facts.bearing()) {
        return save({{TRIG_EV_VOB_PN, vob_pn},
                     {TRIG_EV_MOD_TYPE, described.selector},
                     {TRIG_EV_MTYPE, described.keyword},
                     {TRIG_EV_ELTYPE, ""},
                     {TRIG_EV_BRTYPE, ""},
                     {TRIG_EV_ID_STR, ""},
                     {TRIG_EV_IS_FROM, is_from}});
    }
    tbs_status_t status = save({{TRIG_EV_VOB_PN, vob_pn}, {TRIG_EV_ELTYPE, facts.eltype}});
    if (status == TBS_ST_OK && facts.branch != 0) status = save({{TRIG_EV_BRTYPE, facts.brtype}});
    if (status == TBS_ST_OK) status = save({{TRIG_EV_PN, trig_env::stripped(described.pname)}});
    if (status == TBS_ST_OK && is_version(facts.mtype)) {
        status = save({{TRIG_EV_ID_STR, described.id},
                       {TRIG_EV_XPN, trig_env::extended_pname(described.pname.c_str(), described.id.c_str())}});
    }
    if (status == TBS_ST_OK) {
        status = save({{TRIG_EV_MOD_TYPE, ""},
                       {TRIG_EV_MTYPE, utl_mtype_to_str(VOB_MTYPE_HLINK_TYPE)},
                       {TRIG_EV_IS_FROM, is_from}});
    }
    return status;
}

// The mount path of an end's VOB; empty for one that cannot be reached.
tbs_status_t vob_pname(vob_vob_h_t vobh, std::string *pname) {
    pname->clear();
    return vobh != nullptr ? trig_env::mount_of(vobh, pname) : TBS_ST_OK;
}

// The steps of both hyperlink setups inside the frame: the first end's session, and when the
// link runs both ways, the second end's in front of it in the same area.
tbs_status_t hlink_steps(Setup &setup, vob_op_t op, const Link &link, const char *view_tag,
                         const vob_event_info_t *event) {
    const End &first = link.first;
    const End &second = link.second;
    Facts first_facts;
    if (const tbs_status_t status = read_facts(first.vobh, first.object, &first_facts); status != TBS_ST_OK) {
        return status;
    }
    bool fetched = false;
    if (const tbs_status_t status = fetch_end(setup, op, first, &first_facts, &fetched); status != TBS_ST_OK) {
        return status;
    }
    if (!fetched) return TBS_ST_OK;
    const bool first_kept = setup.candidates();
    std::string hltype;
    if (const tbs_status_t status = trig_env::name_of(first.vobh, first.hltype, &hltype); status != TBS_ST_OK) {
        return status;
    }
    setup.begin_variables();
    tbs_status_t status = setup.set_common(first.vobh, view_tag, event);
    if (status != TBS_ST_OK) return status;
    const char *first_view = link.settled_view ? setup.view_tag() : first.view_tag;
    const char *second_view = link.settled_view ? setup.view_tag() : second.view_tag;
    Described first_described;
    if (status = describe(first, first_facts, first_view, &first_described); status != TBS_ST_OK) return status;
    put_first(setup, first.object, first_facts, first_described, hltype);
    if (status = setup.put_status(); status != TBS_ST_OK) return status;

    std::string first_vob_pn;
    std::string second_vob_pn;
    status = vob_pname(first.vobh, &first_vob_pn);
    if (status == TBS_ST_OK) status = vob_pname(second.vobh, &second_vob_pn);
    if (status != TBS_ST_OK) return status;
    Facts second_facts;
    Described second_described;
    if (second.object != 0) {
        status = read_facts(second.vobh, second.object, &second_facts);
        if (status == TBS_ST_OK) status = describe(second, second_facts, second_view, &second_described);
        if (status != TBS_ST_OK) return status;
    }
    setup.put(link.to_first ? TRIG_EV_TVOB_PN : TRIG_EV_FVOB_PN, first_vob_pn);
    setup.put(link.to_first ? TRIG_EV_FVOB_PN : TRIG_EV_TVOB_PN, second_vob_pn);
    put_end(setup, link.to_first, first_facts, first_described);
    if (second.object != 0) put_end(setup, !link.to_first, second_facts, second_described);
    setup.put(TRIG_EV_IS_FROM, link.to_first ? "0" : "1");
    const char *from_text = link.to_first ? second.text : first.text;
    const char *to_text = link.to_first ? first.text : second.text;
    if (from_text != nullptr) setup.put(TRIG_EV_FTEXT, from_text);
    if (to_text != nullptr) setup.put(TRIG_EV_TTEXT, to_text);
    if (status = setup.put_status(); status != TBS_ST_OK) return status;
    trig_update_evs();

    if (link.one_way || second.object == 0) {
        return first_kept ? setup.store(event, nullptr, 0) : TBS_ST_OK;
    }
    status = setup.save_all({TRIG_EV_VOB_PN, TRIG_EV_ELTYPE});
    if (status == TBS_ST_OK && first_facts.branch != 0) status = setup.save(TRIG_EV_BRTYPE);
    if (status == TBS_ST_OK) {
        status = setup.save_all({TRIG_EV_PN, TRIG_EV_ID_STR, TRIG_EV_XPN, TRIG_EV_IS_FROM, TRIG_EV_FXPN, TRIG_EV_TXPN,
                                 TRIG_EV_MTYPE, TRIG_EV_MOD_TYPE});
    }
    if (status != TBS_ST_OK) return status;
    trig_session_t *const first_session = setup.make_session(event, nullptr, 0, true);
    if (first_session == nullptr) return TBS_ST_NO_MEMORY;

    if (status = fetch_end(setup, op, second, &second_facts, &fetched); status != TBS_ST_OK) return status;
    if (!setup.candidates()) {
        if (first_kept) setup.hand_over(first_session);
        return TBS_ST_OK;
    }
    if (status = save_second(setup, link, second_facts, second_described, second_vob_pn); status != TBS_ST_OK) {
        return status;
    }
    trig_session_t *const second_session = setup.make_session(event, first_session, 0, true);
    if (second_session == nullptr) return TBS_ST_NO_MEMORY;
    setup.hand_over(second_session);
    return TBS_ST_OK;
}

// Attaching a trigger type to object's list, or removing it: the candidates of the object
// accepting its type and the trigger type.
tbs_status_t trigger_setup(const char *routine, vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object, int attached,
                           tbs_dbid_t trtype, const char *view_tag, const vob_event_info_t *event,
                           trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        Setup setup(routine, list);
        if (const tbs_status_t status = setup.fetch(vobh, object, op); status != TBS_ST_OK) return status;
        if (!setup.candidates()) return TBS_ST_OK;
        tbs_dbid_t type = 0;
        std::string type_name;
        if (const tbs_status_t status = trig_env::type_of(vobh, object, &type, &type_name); status != TBS_ST_OK) {
            return status;
        }
        setup.keep_if([&](const vob_trtype_info_t &info) {
            return trig_env::types_match(info, type) && trig_type_match(&info, trtype, VOB_MTYPE_TRIGGER_TYPE, 0) != 0;
        });
        if (!setup.candidates()) return TBS_ST_OK;
        std::string trtype_name;
        if (const tbs_status_t status = trig_env::name_of(vobh, trtype, &trtype_name); status != TBS_ST_OK) {
            return status;
        }
        setup.begin_variables();
        tbs_status_t status = setup.set_common(vobh, view_tag, event);
        if (status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_ELTYPE, type_name);
        setup.put(TRIG_EV_TRTYPE, trtype_name);
        setup.put(TRIG_EV_MTYPE, utl_mtype_to_str(VOB_MTYPE_TRIGGER_TYPE));
        std::string pname;
        if (status = trig_env::pname_of(setup, kElementPath, vobh, object, &pname); status != TBS_ST_OK) return status;
        setup.put(TRIG_EV_XPN, pname);
        setup.put(TRIG_EV_PN, trig_env::stripped(pname));
        setup.put(TRIG_EV_ATTACH, attached != 0 ? "1" : "0");
        if (status = setup.put_status(); status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

}  // namespace

extern "C" tbs_status_t trig_mkhlink(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t hltype, const char *text,
                                     vob_vob_h_t other_vobh, tbs_dbid_t other, tbs_dbid_t other_hltype,
                                     const char *other_text, int to_first, int one_way, const char *view_tag,
                                     const char *other_view_tag, const char *op_view_tag,
                                     const vob_event_info_t *event, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        Setup setup("trig_mkhlink", list);
        Link link;
        link.first = {vobh, object, hltype, text, view_tag};
        link.second = {other_vobh != nullptr ? other_vobh : vobh, other, other_hltype, other_text, other_view_tag};
        link.to_first = to_first != 0;
        link.one_way = one_way != 0;
        return hlink_steps(setup, kMkhlink, link, op_view_tag, event);
    });
}

extern "C" tbs_status_t trig_rmhlink(vob_vob_h_t vobh, tbs_dbid_t hlink, const char *view_tag,
                                     const vob_event_info_t *event, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        Setup setup("trig_rmhlink", list);
        hlink_info_t info{};
        tbs_dbid_t hltype = 0;
        tbs_status_t status = setup.open_area();
        if (status == TBS_ST_OK) status = hlink_get_info(vobh, hlink, setup.area(), 0, &info);
        if (status == TBS_ST_OK) status = map_obj_get_type(vobh, hlink, &hltype);
        if (status != TBS_ST_OK) return status;
        // The end in this VOB comes first. The other end's VOB stays null when it cannot be
        // reached: its mount path is exported empty rather than this VOB's.
        Link link;
        link.to_first = info.from_vobh != vobh;
        if (!link.to_first) {
            link.first = {vobh, info.from_obj, hltype, info.from_text, nullptr};
            link.second = {info.to_vobh, info.to_obj, info.to_type, info.to_text, nullptr};
        } else {
            link.first = {vobh, info.to_obj, hltype, info.to_text, nullptr};
            link.second = {info.from_vobh, info.from_obj, info.from_type, info.from_text, nullptr};
        }
        if (link.second.vobh == nullptr) link.second.object = 0;
        link.one_way = info.no_far_arrow != 0;
        link.settled_view = true;
        return hlink_steps(setup, kRmhlink, link, view_tag, event);
    });
}

extern "C" tbs_status_t trig_mktrigger(vob_vob_h_t vobh, tbs_dbid_t object, int attached, tbs_dbid_t trtype,
                                       const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    return trigger_setup("trig_mktrigger", kMktrigger, vobh, object, attached, trtype, view_tag, event, list);
}

extern "C" tbs_status_t trig_rmtrigger(vob_vob_h_t vobh, tbs_dbid_t object, int attached, tbs_dbid_t trtype,
                                       const char *view_tag, const vob_event_info_t *event, trig_session_t **list) {
    return trigger_setup("trig_rmtrigger", kRmtrigger, vobh, object, attached, trtype, view_tag, event, list);
}
