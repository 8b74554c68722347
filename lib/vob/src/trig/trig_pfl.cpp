// The setups of process-layer objects and operations: which process-layer trigger types apply,
// the selectors of the operation's objects, and the saved assignments that put them back at
// firing, refreshed after the operation.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tbssvclib/tbs_pname.h"
#include "trig_internal.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/ver.h"
#include "vobstorlib/vob_obj.h"

namespace {

using trig_env::kModule;

// Trigger types whose trclass equals this are the only ones trig_modify_pfl_obj keeps.
constexpr uint32_t kProcessClass = 3;
constexpr std::size_t kSelectorSize = 1024;
// A joined delivered-activity list longer than this many characters is replaced by
// kDeliveredTooLong.
constexpr std::size_t kMaxDeliveredList = 8191;
constexpr const char *kDeliveredTooLong = "HELVANE_DLVR_ACTS not set. Activity list too long";

// Selector kinds of process-layer objects.
constexpr int kActivityKind = 18;
constexpr int kFolderKind = 34;
constexpr int kProjectKind = 35;
constexpr int kStreamKind = 36;
constexpr int kComponentKind = 38;
constexpr int kBaselineKind = 39;

// The well-known objects that stand for every object of a selector kind.
struct KindObject {
    int wkobj;
    int kind;
};
// restriction_matches compares a restriction's dbid with each of these well-known objects; a hit
// decides by kind alone, so a restriction on well-known object 55 matches every object of
// kFolderKind.
constexpr KindObject kKindObjects[] = {{34, kActivityKind},
                                       {55, kFolderKind},
                                       {56, kProjectKind},
                                       {57, kStreamKind},
                                       {61, kComponentKind}};

// Whether a restriction of kind names process-layer objects at the feature level.
bool process_restriction(vob_mtype_t kind, int feature_level) {
    // From feature level 7 every mtype from VOB_MTYPE_COMPONENT through 42 counts; below it only
    // VOB_MTYPE_ACTIVITY does.
    return feature_level >= 7 ? kind >= VOB_MTYPE_COMPONENT && kind <= 42 : kind == VOB_MTYPE_ACTIVITY;
}

// Checks in order: a checkpoint restriction matches baselines, any one when its dbid is 0; other
// non-process restrictions never match; dbid 0 then matches only baselines, and only under a
// VOB_MTYPE_BASELINE restriction; a well-known object matches by kind; anything else must name the
// object itself.
bool restriction_matches(const vob_trtype_restriction_t &restriction, int kind, vob_vob_h_t vobh, tbs_dbid_t object,
                         int feature_level) {
    if (restriction.mtype == VOB_MTYPE_CHECKPOINT) {
        return kind == kBaselineKind && (restriction.dbid == 0 || restriction.dbid == object);
    }
    if (!process_restriction(restriction.mtype, feature_level)) return false;
    if (restriction.dbid == 0) return kind == kBaselineKind && restriction.mtype == VOB_MTYPE_BASELINE;
    for (const KindObject &by_kind : kKindObjects) {
        tbs_dbid_t wk = 0;
        // Well-known objects that cannot be read, or read as 0, are skipped and fall through to
        // the exact comparison.
        if (map_get_wk_obj(vobh, by_kind.wkobj, &wk) == TBS_ST_OK && wk != 0 && wk == restriction.dbid) {
            return kind == by_kind.kind;
        }
    }
    return restriction.dbid == object;
}

// The record's objects by variable, in the order they are exported and saved.
struct PflVariable {
    trig_ev_t variable;
    // kPair always yields a value, possibly empty; kPairIfAny and kTextIfAny yield none when there
    // is nothing to give; kList joins several objects.
    enum Source { kPair, kList, kPairIfAny, kTextIfAny } source;
};
// Table order is the order in which trig_pfl_trig_setup sets and saves these variables and
// trig_pfl_reset_evs appends them.
constexpr PflVariable kPflVariables[] = {
    {TRIG_EV_ACTIVITY, PflVariable::kPair},          {TRIG_EV_TO_ACTIVITY, PflVariable::kPair},
    {TRIG_EV_DLVR_ACTS, PflVariable::kList},         {TRIG_EV_FOLDER, PflVariable::kPair},
    {TRIG_EV_TO_FOLDER, PflVariable::kPair},         {TRIG_EV_PROJECT, PflVariable::kPair},
    {TRIG_EV_STREAM, PflVariable::kPair},            {TRIG_EV_PARENT_STREAM, PflVariable::kPairIfAny},
    {TRIG_EV_SRC_STREAM, PflVariable::kPairIfAny},   {TRIG_EV_COMPONENT, PflVariable::kPair},
    {TRIG_EV_BASELINES, PflVariable::kList},         {TRIG_EV_COMPONENTS, PflVariable::kList},
    {TRIG_EV_PROMOTION_LEVEL, PflVariable::kTextIfAny},
};

struct Pair {
    vob_vob_h_t vobh;
    tbs_dbid_t object;
    const char *text;  // ready-made selector, may be null
};
// count members are read from the parallel vobs and objects arrays; text, when non-empty, is used
// instead of building selectors.
struct List {
    int32_t count;
    const vob_vob_h_t *vobs;
    const tbs_dbid_t *objects;
    const char *text;
};

// Parent and source streams carry no ready-made selector and the promotion level carries only
// text; any variable not listed gives an empty Pair, which builds an empty selector.
Pair pair_of(const trig_pfl_info_t &info, trig_ev_t variable) {
    switch (variable) {
        case TRIG_EV_ACTIVITY: return {info.act_vob, info.act, info.act_sel};
        case TRIG_EV_TO_ACTIVITY: return {info.to_act_vob, info.to_act, info.to_act_sel};
        case TRIG_EV_FOLDER: return {info.folder_vob, info.folder, info.folder_sel};
        case TRIG_EV_TO_FOLDER: return {info.to_folder_vob, info.to_folder, info.to_folder_sel};
        case TRIG_EV_PROJECT: return {info.project_vob, info.project, info.project_sel};
        case TRIG_EV_STREAM: return {info.stream_vob, info.stream, info.stream_sel};
        case TRIG_EV_PARENT_STREAM: return {info.parent_stream_vob, info.parent_stream, nullptr};
        case TRIG_EV_SRC_STREAM: return {info.src_stream_vob, info.src_stream, nullptr};
        case TRIG_EV_COMPONENT: return {info.component_vob, info.component, info.component_sel};
        case TRIG_EV_PROMOTION_LEVEL: return {nullptr, 0, info.promotion_level};
        default: return {};
    }
}

List list_of(const trig_pfl_info_t &info, trig_ev_t variable) {
    switch (variable) {
        // Delivered activities never have ready-made text, so their selectors are always built.
        case TRIG_EV_DLVR_ACTS: return {info.dlvr_count, info.dlvr_vobs, info.dlvr_acts, nullptr};
        case TRIG_EV_BASELINES: return {info.baseline_count, info.baseline_vobs, info.baselines, info.baselines_sel};
        case TRIG_EV_COMPONENTS:
            return {info.component_count, info.component_vobs, info.components, info.components_sel};
        default: return {};
    }
}

bool has_text(const char *text) { return text != nullptr && *text != '\0'; }

// Any failure, a null vob or object 0 all give an empty string, since trig_obj_to_selector leaves
// the buffer empty in each case.
std::string selector(vob_vob_h_t vobh, tbs_dbid_t object) {
    char text[kSelectorSize] = "";
    if (trig_obj_to_selector(vobh, text, object, sizeof text) != TBS_ST_OK) return {};
    return text;
}

// The members' selectors joined by blanks, those that cannot be built left out.
std::string joined(const List &list) {
    std::string text;
    for (int32_t i = 0; i < list.count; ++i) {
        const std::string member =
            selector(list.vobs != nullptr ? list.vobs[i] : nullptr, list.objects != nullptr ? list.objects[i] : 0);
        if (member.empty()) continue;
        if (!text.empty()) text += ' ';
        text += member;
    }
    return text;
}

// The value of one of the record's variables; none when the record does not give it.
std::optional<std::string> value_of(const trig_pfl_info_t &info, const PflVariable &row) {
    switch (row.source) {
        case PflVariable::kPair:
        case PflVariable::kPairIfAny: {
            const Pair pair = pair_of(info, row.variable);
            // Ready-made text wins over building a selector.
            if (has_text(pair.text)) return pair.text;
            std::string text = selector(pair.vobh, pair.object);
            // A failed selector leaves kPair with an empty value but kPairIfAny with none.
            if (row.source == PflVariable::kPairIfAny && text.empty()) return std::nullopt;
            return text;
        }
        case PflVariable::kList: {
            const List list = list_of(info, row.variable);
            if (has_text(list.text)) return list.text;
            // Baselines and components always get a value, possibly empty; delivered activities
            // get none when the count is 0 or negative.
            if (row.variable != TRIG_EV_DLVR_ACTS) return joined(list);
            if (list.count <= 0) return std::nullopt;
            std::string text = joined(list);
            return text.size() > kMaxDeliveredList ? std::string(kDeliveredTooLong) : text;
        }
        case PflVariable::kTextIfAny: {
            const char *text = pair_of(info, row.variable).text;
            return has_text(text) ? std::optional<std::string>(text) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The version the record names: its element, or 0 when it names none or the element cannot
// be read.
tbs_dbid_t version_element(const trig_pfl_info_t &info) {
    tbs_dbid_t element = 0;
    // No version vob, version 0 or a failed element lookup all mean no version variables are set.
    if (info.ver_vob == nullptr || info.ver == 0 || obj_get_elem(info.ver_vob, info.ver, &element) != TBS_ST_OK) {
        return 0;
    }
    return element;
}

// PN, ID_STR and XPN of the record's version in the view of view_tag.
tbs_status_t set_version_variables(trig_env::Setup &setup, const trig_pfl_info_t &info, tbs_dbid_t element,
                                   const char *view_tag) {
    char pname[kSelectorSize] = "";
    // The pathname is built from the element and the view tag; the id string is read only after it
    // succeeds, and the first failure is returned before any variable is set.
    tbs_status_t status =
        trig_obj_to_pname(VOB_OBJ_TO_PNAME_VER_KNOWN, view_tag, pname, info.ver_vob, element, sizeof pname);
    char id[kSelectorSize - 1] = "";
    if (status == TBS_ST_OK) status = ver_get_idstr(info.ver_vob, info.ver, sizeof id, id);
    if (status != TBS_ST_OK) return status;
    // XPN is built before the strip below, so it keeps the unstripped pathname while PN gets the
    // stripped one.
    const std::string xpn = trig_env::extended_pname(pname, id);
    tbs_strip_ver_ext_chars(pname);
    status = setup.set(TRIG_EV_PN, pname);
    if (status == TBS_ST_OK) status = setup.set(TRIG_EV_ID_STR, id);
    if (status == TBS_ST_OK) status = setup.set(TRIG_EV_XPN, xpn.c_str());
    return status;
}

}  // namespace

extern "C" tbs_status_t trig_obj_to_selector(vob_vob_h_t vobh, char *buffer, tbs_dbid_t object, size_t size) {
    // Only a null buffer or zero size is an error; a null vob or object 0 succeeds with an empty
    // selector.
    if (buffer == nullptr || size == 0) return vob_read::invalid_arg(kModule, "trig_obj_to_selector", __LINE__);
    buffer[0] = '\0';
    if (vobh == nullptr || object == 0) return TBS_ST_OK;
    char name[kSelectorSize] = "";
    const char *vob_pn = nullptr;
    tbs_status_t status = map_obj_get_name(vobh, object, sizeof name, name);
    if (status == TBS_ST_OK) status = map_get_mount_dir_pname(vobh, 1, 1, &vob_pn);
    if (status != TBS_ST_OK) return status;
    if (utl_create_objsel(0, name, vob_pn, size, buffer) != 0) {
        // Reset so the caller sees an empty selector whenever TBS_ST_NAME_TOO_LONG is returned.
        buffer[0] = '\0';
        return TBS_ST_NAME_TOO_LONG;
    }
    return TBS_ST_OK;
}

extern "C" int trig_pfl_obj_match(int kind, vob_vob_h_t vobh, const vob_trtype_info_t *info, tbs_dbid_t object,
                                  int feature_level) {
    // A null info or a trigger type of kind 0 never matches; otherwise one matching restriction is
    // enough, and none means no match.
    if (info == nullptr || info->kind == 0) return 0;
    for (u_int i = 0; i < info->restriction_count; ++i) {
        if (restriction_matches(info->restrictions[i], kind, vobh, object, feature_level)) return 1;
    }
    return 0;
}

// For project, stream and component separately: when any usable restriction names an object of
// that kind, one of them must equal the wanted dbid. Example: usable restrictions on streams S1
// and S2 and project P, called with stream S2 and project Q, give 0 because the project kind is
// restricted but Q is not found.
extern "C" int trig_pfl_type_match(const vob_trtype_info_t *info, vob_vob_h_t vobh, tbs_dbid_t project,
                                   tbs_dbid_t stream, tbs_dbid_t component, int feature_level) {
    if (info == nullptr || info->kind == 0) return 0;
    struct Named {
        int kind;
        tbs_dbid_t wanted;
        bool any = false;
        bool found = false;
    } named[] = {{kProjectKind, project}, {kStreamKind, stream}, {kComponentKind, component}};
    for (u_int i = 0; i < info->restriction_count; ++i) {
        const vob_trtype_restriction_t &restriction = info->restrictions[i];
        // Restrictions with dbid 0, a non-process mtype or an unreadable selector kind impose
        // nothing, as do kinds other than the three.
        if (restriction.dbid == 0 || !process_restriction(restriction.mtype, feature_level)) continue;
        int kind = 0;
        if (obj_get_selector_kind(vobh, restriction.dbid, &kind) != TBS_ST_OK) continue;
        for (Named &by_kind : named) {
            if (by_kind.kind != kind) continue;
            by_kind.any = true;
            by_kind.found = by_kind.found || restriction.dbid == by_kind.wanted;
        }
    }
    for (const Named &by_kind : named) {
        // A trigger type with no usable restriction therefore matches every project, stream and
        // component.
        if (by_kind.any && !by_kind.found) return 0;
    }
    return 1;
}

extern "C" tbs_status_t trig_modify_pfl_obj(vob_op_t op, vob_vob_h_t vobh, tbs_dbid_t object,
                                            const trig_extra_t *extra, const char *view_tag,
                                            const vob_event_info_t *event, trig_session_t **list) {
    // Trigger types are narrowed in two steps, by process class and then by trig_pfl_obj_match,
    // before any variable is set.
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_modify_pfl_obj", list);
        if (const tbs_status_t status = setup.fetch(vobh, object, op); status != TBS_ST_OK) return status;
        setup.keep_if([](const vob_trtype_info_t &info) { return info.trclass == kProcessClass; });
        vob_mtype_t mtype = 0;
        int kind = 0;
        int level = 0;
        tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype);
        if (status == TBS_ST_OK) status = obj_get_selector_kind(vobh, object, &kind);
        if (status == TBS_ST_OK) status = map_get_feature_level(vobh, &level);
        // Any failure reading the object's mtype, selector kind or the feature level aborts the
        // setup.
        if (status != TBS_ST_OK) return status;
        setup.keep_if(
            [&](const vob_trtype_info_t &info) { return trig_pfl_obj_match(kind, vobh, &info, object, level) != 0; });
        // With no candidate left the call returns success before begin_variables, so store is
        // never reached.
        if (!setup.candidates()) return TBS_ST_OK;
        setup.begin_variables();
        status = setup.set_common(vobh, view_tag, event);
        char text[kSelectorSize] = "";
        // A selector that cannot be read is not an error; PFL_OBJECT is then left unset.
        if (status == TBS_ST_OK && vob_obj_get_selector(vobh, object, sizeof text, text) == TBS_ST_OK) {
            status = setup.set(TRIG_EV_PFL_OBJECT, text);
        }
        if (status == TBS_ST_OK) status = trig_env::set_extra(setup, op, extra);
        if (status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0);
    });
}

extern "C" tbs_status_t trig_pfl_trig_setup(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, vob_op_t parent_op,
                                            const trig_pfl_info_t *info, const char *view_tag,
                                            const vob_event_info_t *event, trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup("trig_pfl_trig_setup", list);
        // info is checked inside run_setup, after the Setup has been created from list.
        if (info == nullptr) return vob_read::invalid_arg(kModule, "trig_pfl_trig_setup", __LINE__);
        // The version's element is looked up before the fetch; 0 later skips the PN, ID_STR and
        // XPN assignments.
        const tbs_dbid_t element = version_element(*info);
        if (const tbs_status_t status = setup.fetch(vobh, object, op); status != TBS_ST_OK) return status;
        int level = 0;
        if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
        // Candidates are filtered against the record's project, stream and component through
        // trig_pfl_type_match.
        setup.keep_if([&](const vob_trtype_info_t &candidate) {
            return trig_pfl_type_match(&candidate, vobh, info->project, info->stream, info->component, level) != 0;
        });
        if (!setup.candidates()) return TBS_ST_OK;
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
        setup.begin_variables();
        tbs_status_t status = setup.set_common(vobh, view_tag, event);
        const int kind = trig_env::selector_kind_of(vobh, object, mtype);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_MTYPE, utl_objsel_kind_to_str(kind));
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_OP_KIND, utl_op_to_str(op));
        // Each variable with a value is set and then saved, in table order; the first failure
        // stops the loop.
        for (const PflVariable &row : kPflVariables) {
            if (status != TBS_ST_OK) break;
            const std::optional<std::string> value = value_of(*info, row);
            if (!value) continue;
            status = setup.set(row.variable, value->c_str());
            if (status == TBS_ST_OK) status = setup.save(row.variable);
        }
        if (status == TBS_ST_OK && has_text(info->cmi_op)) status = setup.set(TRIG_EV_CMI_OP, info->cmi_op);
        // The view tag comes from the Setup rather than from the view_tag argument.
        if (status == TBS_ST_OK && element != 0) status = set_version_variables(setup, *info, element, setup.view_tag());
        if (status != TBS_ST_OK) return status;
        // Called once all per-operation variables are set, before the parent operation and the
        // final saves.
        trig_update_evs();
        if (parent_op != 0) {
            status = setup.set(TRIG_EV_POP_KIND, utl_op_to_str(parent_op));
            if (status == TBS_ST_OK) status = setup.save(TRIG_EV_POP_KIND);
        }
        // These are saved even when element was 0 and PN, ID_STR and XPN were not set by this
        // call.
        for (const trig_ev_t variable : {TRIG_EV_OP_KIND, TRIG_EV_PN, TRIG_EV_ID_STR, TRIG_EV_XPN, TRIG_EV_VIEW_TAG,
                                         TRIG_EV_VIEW_KIND, TRIG_EV_SNAPSHOT_PN}) {
            if (status == TBS_ST_OK) status = setup.save(variable);
        }
        if (status != TBS_ST_OK) return status;
        return setup.store(event, nullptr, 0, true);
    });
}

// After the operation, recomputes the record's values and appends their assignments, plus the
// current PN, ID_STR and XPN, to the session's saved list.
extern "C" tbs_status_t trig_pfl_reset_evs(const trig_pfl_info_t *info, trig_session_t **list) {
    constexpr const char *routine = "trig_pfl_reset_evs";
    vob_read::trace_called(kModule, routine);
    if (info == nullptr || list == nullptr || *list == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    trig_session_t &session = **list;
    // A session whose magic does not match is logged with the magic found and rejected before
    // anything is changed.
    if (session.magic != TRIG_SESSION_MAGIC) {
        tbs_log_int_error(kModule.tag, _trig_vob_msg_table_adr(), TRIG_MSG_BAD_MAGIC, kModule.source, __LINE__, 0,
                          session.magic);
        return TBS_ST_FAILED;
    }
    std::vector<char *> added;
    // Each assignment is allocated in the session's area; a null result makes the caller return
    // TBS_ST_FAILED.
    auto append = [&](trig_ev_t variable, const char *value) {
        char *assignment = trig_set_dynamic_ev(variable, value, session.area);
        if (assignment == nullptr) return false;
        added.push_back(assignment);
        return true;
    };
    for (const PflVariable &row : kPflVariables) {
        const std::optional<std::string> value = value_of(*info, row);
        // Unlike the setup, empty values are skipped here, including an empty kPair selector.
        if (!value || value->empty()) continue;
        // The live variable is set only when not already set, but the assignment is appended
        // either way.
        if (!trig_env::is_set(row.variable)) {
            if (const tbs_status_t status = trig_set_ev(row.variable, value->c_str()); status != TBS_ST_OK) {
                return status;
            }
        }
        if (!append(row.variable, value->c_str())) return TBS_ST_FAILED;
    }
    // These are read back from their current assignments; a missing assignment or one with no
    // equals sign fails, an empty PN or XPN is skipped, and ID_STR is appended even when empty.
    for (const trig_ev_t variable : {TRIG_EV_PN, TRIG_EV_ID_STR, TRIG_EV_XPN}) {
        const char *assignment = trig_get_ev_str(variable);
        const char *equals = assignment != nullptr ? std::strchr(assignment, '=') : nullptr;
        if (equals == nullptr) return TBS_ST_FAILED;
        if (variable != TRIG_EV_ID_STR && equals[1] == '\0') continue;
        if (!append(variable, equals + 1)) return TBS_ST_FAILED;
    }
    // The saved list grows in the session's area: a new array of every assignment and the null.
    std::size_t kept = 0;
    while (session.saved_evs != nullptr && session.saved_evs[kept] != nullptr) ++kept;
    // Example: 5 kept and 3 added assignments need 9 slots, the last one null; the kept entries
    // are copied and saved_evs then points at the new array.
    auto **grown = static_cast<char **>(stg_alloc(session.area, (kept + added.size() + 1) * sizeof(char *)));
    // On this failure the saved list is unchanged, though live variables may already have been set
    // above.
    if (grown == nullptr) return TBS_ST_NO_MEMORY;
    for (std::size_t i = 0; i < kept; ++i) grown[i] = session.saved_evs[i];
    for (std::size_t i = 0; i < added.size(); ++i) grown[kept + i] = added[i];
    grown[kept + added.size()] = nullptr;
    session.saved_evs = grown;
    return TBS_ST_OK;
}

// Passes every argument unchanged to trig_pfl_trig_setup.
extern "C" tbs_status_t vob_pfl_trig_setup(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op, vob_op_t parent_op,
                                           const trig_pfl_info_t *info, const char *view_tag,
                                           const vob_event_info_t *event, trig_session_t **list) {
    return trig_pfl_trig_setup(vobh, object, op, parent_op, info, view_tag, event, list);
}

// Passes both arguments unchanged to trig_pfl_reset_evs.
extern "C" tbs_status_t vob_pfl_trig_reset_evs(const trig_pfl_info_t *info, trig_session_t **list) {
    return trig_pfl_reset_evs(info, list);
}
