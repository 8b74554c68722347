// The frame of a per-operation setup: candidates, the common variables with the view's, the
// saved assignments and the session.
#include <unistd.h>

#include <cstring>
#include <string>

#include "../map/vob_ob_peers.h"
#include "kssvclib/sysutl.h"
#include "tbssvclib/tbs_pname.h"
#include "trig_internal.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_pname.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/ver.h"

namespace {

using trig_env::kModule;

constexpr std::size_t kAreaSize = 1024;

// The texts copied into area as a null-terminated array; null when memory runs out.
char **copy_texts(const std::vector<std::string> &texts, stg_area_t area) {
    // One slot more than there are texts, for the terminating null: three texts take four
    // pointers. Every allocation comes from area, and nothing is freed here when a later copy
    // fails.
    auto **copy = static_cast<char **>(stg_alloc(area, (texts.size() + 1) * sizeof(char *)));
    if (copy == nullptr) return nullptr;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        copy[i] = stg_area_strdup(area, texts[i].c_str());
        if (copy[i] == nullptr) return nullptr;
    }
    // The terminating null lets readers walk the array without a count.
    copy[texts.size()] = nullptr;
    return copy;
}

// The extended-naming suffix: what a version-extended name adds to an empty path name.
std::string extension_suffix() {
    char suffix[16];
    // The name extended is the empty path, so the result holds only what the extension adds. The
    // returned text becomes a std::string before the 16-byte suffix buffer leaves scope.
    return tbs_version_ext_pname("", nullptr, sizeof suffix, suffix);
}

}  // namespace

// Clears the caller's list first, so the caller never holds a partly built list. It then traces
// the signal at trace level 1 with the caller's line, and aborts the API call in progress on vobh.
void trig_env::handle_setup_raise(vob_vob_h_t vobh, trig_session_t **list, int line) {
    if (list != nullptr) *list = nullptr;
    if (imsg_should_trace(kModule.tag, 1)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_HANDLING_SIGNAL, kModule.source,
                          line);
    }
    map_db_abort_api_call(vobh);
}

// A null list is accepted here and only rejected by fetch. Clearing *list_ at once means any early
// return leaves the caller with a null list.
trig_env::Setup::Setup(const char *routine, trig_session_t **list) : list_(list) {
    vob_read::trace_called(kModule, routine);
    if (list_ != nullptr) *list_ = nullptr;
}

// hand_over sets area_ to STG_AREA_NULL once a session owns the area, so a stored session's memory
// is not deleted here. Only an area still held by the Setup is.
trig_env::Setup::~Setup() { stg_delete_area(area_); }

// Creates the area on the first call only. Later fetches on the same Setup reuse that area.
tbs_status_t trig_env::Setup::open_area() {
    if (area_ == STG_AREA_NULL) area_ = stg_create_area(kAreaSize);
    return area_ != STG_AREA_NULL ? TBS_ST_OK : TBS_ST_NO_MEMORY;
}

// count_ is zeroed before anything can fail, so after a failed fetch candidates() reports false.
// op_ is recorded here and read later by set_common and make_session.
tbs_status_t trig_env::Setup::fetch(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op) {
    if (list_ == nullptr) return vob_read::invalid_arg(kModule, "trig_setup", __LINE__);
    op_ = op;
    count_ = 0;
    if (const tbs_status_t status = open_area(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = trig_fetch_triggers(&count_, &dbids_, vobh, object, op, area_, 0, &infos_, &names_);
        status != TBS_ST_OK) {
        return status;
    }
    // The filter runs only when at least one trigger type was fetched.
    if (count_ > 0) trig_filter_nusers(count_, infos_);
    return TBS_ST_OK;
}

// Gives true as soon as one fetched entry has a nonzero kind. An empty list, or one whose kinds
// are all 0, gives false.
bool trig_env::Setup::candidates() const {
    for (int i = 0; i < count_; ++i) {
        if (infos_[i].kind != 0) return true;
    }
    return false;
}

// Resets through trig_reset_evs. The set, put and save calls that follow build on that state.
void trig_env::Setup::begin_variables() { trig_reset_evs(); }

tbs_status_t trig_env::Setup::set(trig_ev_t variable, const char *value) {
    const tbs_status_t status = trig_set_ev(variable, value);
    // trig_set_ev is still called for a comment or login name, but its failure is turned into
    // TBS_ST_OK. Those two variables therefore never fail a setup.
    return variable == TRIG_EV_COMMENT || variable == TRIG_EV_USER ? TBS_ST_OK : status;
}

void trig_env::Setup::put(trig_ev_t variable, const std::string &value) {
    // Once one put fails, later puts are skipped and put_status() keeps that first failure.
    // Callers can chain puts and check once, as put_object_path does.
    if (put_status_ == TBS_ST_OK) put_status_ = set(variable, value.c_str());
}

// Sets the variables in a fixed order and stops at the first failure. The VOB mount path comes
// first, then the name of op_ as the last fetch recorded it, then the extension suffix. The view
// variables follow, then the event's comment, the id of this process and the login name.
tbs_status_t trig_env::Setup::set_common(vob_vob_h_t vobh, const char *view_tag, const vob_event_info_t *event) {
    std::string vob_pn;
    tbs_status_t status = mount_of(vobh, &vob_pn);
    if (status == TBS_ST_OK) status = set(TRIG_EV_VOB_PN, vob_pn.c_str());
    if (status == TBS_ST_OK) status = set(TRIG_EV_OP_KIND, utl_op_to_str(op_));
    if (status == TBS_ST_OK) status = set(TRIG_EV_XN_SFX, extension_suffix().c_str());
    if (status == TBS_ST_OK) status = set_view(view_tag);
    // The comment is set only when both the event and its comment are non-null.
    if (status == TBS_ST_OK && event != nullptr && event->comment != nullptr) status = set(TRIG_EV_COMMENT, event->comment);
    if (status == TBS_ST_OK) status = set(TRIG_EV_PPID, std::to_string(getpid()).c_str());
    if (status == TBS_ST_OK) {
        // When no login name is available the variable is skipped without failing.
        if (const char *user = sysutl_myloginname(); user != nullptr) status = set(TRIG_EV_USER, user);
    }
    return status;
}

namespace {

// A view handle released when it goes.
class ViewHandle {
public:
    ~ViewHandle() {
        // Each view and snapshot-view function in this file is compared with nullptr before use,
        // so any of them may be absent at run time. The handle is freed only when it was obtained
        // and the free function exists.
        if (view != nullptr && view_free_handle != nullptr) view_free_handle(view);
    }
    struct view_handle *view = nullptr;
};

// Whether the view property is readable and set.
bool property_set(struct view_handle *view, int property) {
    u_int value = 0;
    // Gives false when view_getprop is missing or fails. Any nonzero value counts as set.
    return view_getprop != nullptr && view_getprop(view, property, &value) == TBS_ST_OK && value != 0;
}

constexpr int kWebViewProperty = 11;
constexpr int kAutomaticViewProperty = 14;
constexpr int kLongTimeout = 1;  // handle kind of the longer call time-out
// Size of the buffer that receives the current view's tag.
constexpr std::size_t kTagSize = 256;

}  // namespace

tbs_status_t trig_env::Setup::set_view(const char *view_tag) {
    // view_tag may end up pointing into current. view_tag_ takes its own copy before current
    // leaves scope.
    char current[kTagSize] = "";
    if (view_tag == nullptr && view_current_view_info != nullptr &&
        view_current_view_info(current, sizeof current, nullptr, 0, nullptr, 0, nullptr, 0, nullptr) == TBS_ST_OK) {
        view_tag = current;
    }
    // With neither a given nor a current tag, or with an empty one, no view variable is set and
    // view_tag_ stays unchanged. The session later carries no view tag.
    if (view_tag == nullptr || *view_tag == '\0') return TBS_ST_OK;
    view_tag_ = view_tag;
    if (const tbs_status_t status = set(TRIG_EV_VIEW_TAG, view_tag); status != TBS_ST_OK) return status;
    ViewHandle handle;
    // Without a handle only the tag variable is set, and the call still succeeds.
    if (view_get_handle_by_tag == nullptr || view_get_handle_by_tag(view_tag, kLongTimeout, &handle.view) != TBS_ST_OK) {
        return TBS_ST_OK;
    }
    int snapshot = 0;
    if (view_ws_is_ws_view == nullptr || view_ws_is_ws_view(handle.view, &snapshot) != TBS_ST_OK) {
        // The kind of view is not known: no kind is guessed.
        return set(TRIG_EV_VIEW_KIND, "");
    }
    // A snapshot view counts as one only when its snapshot-view handle can be had: without
    // it there is no root to export, and the view is served like a dynamic one.
    std::string kind = "dynamic";
    if (snapshot != 0 && ws_get_handle_by_viewh_silent != nullptr) {
        ws_h_t *ws = nullptr;
        // root belongs to ws, so the variable is set before the snapshot-view handle is freed. The
        // handle is freed whether or not that set succeeds.
        if (ws_get_handle_by_viewh_silent(handle.view, &ws) == TBS_ST_OK && ws != nullptr) {
            const char *root = ws_get_pname != nullptr ? ws_get_pname(ws) : nullptr;
            const tbs_status_t status = set(TRIG_EV_SNAPSHOT_PN, root != nullptr ? root : "");
            if (ws_free_handle != nullptr) ws_free_handle(&ws);
            if (status != TBS_ST_OK) return status;
            kind = "snapshot";
        }
    }
    // The flags are appended to the base kind. A snapshot view with the web property gives
    // "snapshot web"; a view served as dynamic with the automatic property gives "dynamic
    // automatic".
    if (property_set(handle.view, kWebViewProperty)) kind += " web";
    if (property_set(handle.view, kAutomaticViewProperty)) kind += " automatic";
    return set(TRIG_EV_VIEW_KIND, kind.c_str());
}

namespace {

// The variables saved only with a value.
bool path_variable(trig_ev_t variable) {
    // Only these four variables are left out of the saved list when their value is empty. All
    // others are saved even when empty.
    return variable == TRIG_EV_PN || variable == TRIG_EV_XPN || variable == TRIG_EV_FXPN || variable == TRIG_EV_TXPN;
}

}  // namespace

// Gives the variable an empty value unless is_set reports it set, then saves its assignment text
// as a copy in saved_. For a path variable, an assignment with no '=' or with nothing after it
// (such as "X=") is skipped with TBS_ST_OK.
tbs_status_t trig_env::Setup::save(trig_ev_t variable) {
    if (!is_set(variable)) {
        if (const tbs_status_t status = set(variable, ""); status != TBS_ST_OK) return status;
    }
    const char *assignment = trig_get_ev_str(variable);
    if (assignment == nullptr) return TBS_ST_FAILED;
    if (path_variable(variable)) {
        const char *equals = std::strchr(assignment, '=');
        if (equals == nullptr || equals[1] == '\0') return TBS_ST_OK;
    }
    saved_.emplace_back(assignment);
    return TBS_ST_OK;
}

// Stops at the first failure. Variables saved before it stay in saved_.
tbs_status_t trig_env::Setup::save_all(std::initializer_list<trig_ev_t> variables) {
    for (const trig_ev_t variable : variables) {
        if (const tbs_status_t status = save(variable); status != TBS_ST_OK) return status;
    }
    return TBS_ST_OK;
}

// An existing value of the variable is kept. The saved assignment, however, is always built from
// value by trig_set_dynamic_ev in area_. A path variable with an empty value is neither built nor
// saved.
tbs_status_t trig_env::Setup::save_value(trig_ev_t variable, const std::string &value) {
    if (!is_set(variable)) {
        if (const tbs_status_t status = set(variable, value.c_str()); status != TBS_ST_OK) return status;
    }
    if (path_variable(variable) && value.empty()) return TBS_ST_OK;
    const char *assignment = trig_set_dynamic_ev(variable, value.c_str(), area_);
    if (assignment == nullptr) return TBS_ST_FAILED;
    saved_.emplace_back(assignment);
    return TBS_ST_OK;
}

tbs_status_t trig_env::Setup::save_parent(vob_op_t parent, std::initializer_list<trig_ev_t> variables) {
    // The environment is updated first, and the parent operation's kind is then set. Only after
    // that are the listed variables saved.
    trig_update_evs();
    if (const tbs_status_t status = set(TRIG_EV_POP_KIND, utl_op_to_str(parent)); status != TBS_ST_OK) return status;
    return save_all(variables);
}

// On success the new session goes to *list_. On failure nothing is handed over and area_ stays
// with the Setup, so the destructor deletes it.
tbs_status_t trig_env::Setup::store(const vob_event_info_t *event, trig_session_t *next, int ignore_failures,
                                    bool keep_saved) {
    trig_update_evs();
    trig_session_t *const session = make_session(event, next, ignore_failures, keep_saved);
    if (session == nullptr) return TBS_ST_NO_MEMORY;
    hand_over(session);
    return TBS_ST_OK;
}

trig_session_t *trig_env::Setup::make_session(const vob_event_info_t *event, trig_session_t *next,
                                              int ignore_failures, bool keep_saved) {
    // The session, its view tag and its saved copies all live in area_, which goes to the list
    // with the session.
    auto *session = static_cast<trig_session_t *>(stg_alloc(area_, sizeof(trig_session_t)));
    if (session == nullptr) return nullptr;
    *session = trig_session_t{};
    session->magic = TRIG_SESSION_MAGIC;
    session->area = area_;
    session->op_kind = op_;
    session->trtype_count = count_;
    // The session takes the pointers fetch filled in, not copies. These arrays also live in area_.
    session->trtype_dbids = dbids_;
    session->trtype_infos = infos_;
    session->trtype_names = names_;
    // Only the pointer is kept, so the session refers to the caller's event.
    session->event_info = event;
    if (!view_tag_.empty()) {
        session->view_tag = stg_area_strdup(area_, view_tag_.c_str());
        if (session->view_tag == nullptr) return nullptr;
    }
    session->ignore_failures = ignore_failures;
    // saved_ is emptied even when the copy fails. Without keep_saved it keeps its entries.
    if (keep_saved) {
        session->saved_evs = copy_texts(saved_, area_);
        saved_.clear();
        if (session->saved_evs == nullptr) return nullptr;
    }
    session->next = next;
    return session;
}

void trig_env::Setup::hand_over(trig_session_t *session) {
    *list_ = session;
    area_ = STG_AREA_NULL;  // the list's now
}

// A null extra sets nothing. For protect, slots 0 to 2 become owner, group and mode; for chmaster
// and reqmaster, slots 0 and 1 become the from and to replicas. Other operations ignore extra, and
// the sets stop at the first failure.
tbs_status_t trig_env::set_extra(Setup &setup, vob_op_t op, const trig_extra_t *extra) {
    constexpr vob_op_t kProtect = 30;
    constexpr vob_op_t kChmaster = 49;
    constexpr vob_op_t kReqmaster = 111;
    if (extra == nullptr) return TBS_ST_OK;
    tbs_status_t status = TBS_ST_OK;
    if (op == kProtect) {
        status = setup.set(TRIG_EV_CHOWN, extra->slot[0]);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_CHGRP, extra->slot[1]);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_CHMOD, extra->slot[2]);
    } else if (op == kChmaster || op == kReqmaster) {
        status = setup.set(TRIG_EV_FREPLICA, extra->slot[0]);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_TREPLICA, extra->slot[1]);
    }
    return status;
}

// Gives an empty string for a null or empty path. The suffix is appended only when the path does
// not already end with it, and id follows. So "a" with id "v" and a path "a" already ending in the
// suffix give the same result.
std::string trig_env::extended_pname(const char *pn, const char *id) {
    if (pn == nullptr || *pn == '\0') return {};
    const std::string suffix = extension_suffix();
    std::string extended(pn);
    if (!std::string_view(extended).ends_with(suffix)) extended += suffix;
    return extended + (id != nullptr ? id : "");
}

tbs_status_t trig_env::name_of(vob_vob_h_t vobh, tbs_dbid_t object, std::string *name) {
    char buffer[kTypeNameSize] = "";
    // Object 0 is not looked up and yields an empty name with TBS_ST_OK.
    if (object != 0) {
        if (const tbs_status_t status = map_obj_get_name(vobh, object, sizeof buffer, buffer); status != TBS_ST_OK) {
            return status;
        }
    }
    *name = buffer;
    return TBS_ST_OK;
}

tbs_status_t trig_env::type_of(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t *type, std::string *name) {
    if (const tbs_status_t status = map_obj_get_type(vobh, object, type); status != TBS_ST_OK) return status;
    // A type of 0 gives an empty name through name_of.
    return name_of(vobh, *type, name);
}

tbs_status_t trig_env::pname_of(const char *view_tag, unsigned flags, vob_vob_h_t vobh, tbs_dbid_t object,
                                std::string *pname) {
    char buffer[kPathSize] = "";
    if (const tbs_status_t status = trig_obj_to_pname(flags, view_tag, buffer, vobh, object, sizeof buffer);
        status != TBS_ST_OK) {
        return status;
    }
    *pname = buffer;
    return TBS_ST_OK;
}

tbs_status_t trig_env::pname_of(const Setup &setup, unsigned flags, vob_vob_h_t vobh, tbs_dbid_t object,
                                std::string *pname) {
    return pname_of(setup.view_tag(), flags, vobh, object, pname);
}

tbs_status_t trig_env::mount_of(vob_vob_h_t vobh, std::string *pname) {
    const char *mount = nullptr;
    // A null mount directory becomes an empty string.
    if (const tbs_status_t status = map_get_mount_dir_pname(vobh, 0, 1, &mount); status != TBS_ST_OK) return status;
    *pname = mount != nullptr ? mount : "";
    return TBS_ST_OK;
}

int trig_env::selector_kind_of(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype) {
    // Activities, checkpoints and mtypes from VOB_MTYPE_COMPONENT through 42 ask the object for
    // its selector kind. For any other mtype, or when that query fails, the kind comes from the
    // mtype alone.
    const bool process_object = mtype == VOB_MTYPE_ACTIVITY || mtype == VOB_MTYPE_CHECKPOINT ||
                                (mtype >= VOB_MTYPE_COMPONENT && mtype <= 42);
    int kind = 0;
    if (!process_object || obj_get_selector_kind(vobh, object, &kind) != TBS_ST_OK) {
        kind = utl_mtype_to_objsel_kind(mtype);
    }
    return kind;
}

tbs_status_t trig_env::selector_of(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, std::string *selector,
                                   std::string *keyword) {
    constexpr std::size_t kSelectorSize = 1024;
    char name[kSelectorSize] = "";
    if (const tbs_status_t status = map_obj_get_name(vobh, object, sizeof name, name); status != TBS_ST_OK) {
        return status;
    }
    const int kind = selector_kind_of(vobh, object, mtype);
    char text[kSelectorSize] = "";
    // A nonzero result from utl_create_objsel is reported as a name too long for the buffer.
    if (utl_create_objsel(kind, name, nullptr, sizeof text, text) != 0) return TBS_ST_NAME_TOO_LONG;
    *selector = text;
    *keyword = utl_objsel_kind_to_str(kind);
    return TBS_ST_OK;
}

// Builds the directory version's path name and appends a backslash and the entry name: "d" and "f"
// give "d\f". An empty directory path stays empty. A null name leaves a trailing backslash.
tbs_status_t trig_env::entry_pname_of(const Setup &setup, vob_vob_h_t vobh, tbs_dbid_t directory, const char *name,
                                      std::string *pname) {
    constexpr unsigned kDirectoryVersion =
        VOB_OBJ_TO_PNAME_VER_KNOWN | VOB_OBJ_TO_PNAME_IS_VER | VOB_OBJ_TO_PNAME_FOLLOW_SLINK;
    if (const tbs_status_t status = pname_of(setup, kDirectoryVersion, vobh, directory, pname); status != TBS_ST_OK) {
        return status;
    }
    if (!pname->empty()) *pname += std::string("\\") + (name != nullptr ? name : "");
    return TBS_ST_OK;
}

std::string trig_env::stripped(std::string pname) {
    // Stripping works in place and may shorten the text. The resize trims the string to the first
    // null, and taking pname by value leaves the caller's string untouched.
    tbs_strip_ver_ext_chars(pname.data());
    pname.resize(std::strlen(pname.c_str()));
    return pname;
}

bool trig_env::types_match(const vob_trtype_info_t &info, tbs_dbid_t element_type) {
    return trig_type_match(&info, element_type, VOB_MTYPE_ELEM_TYPE, 0) != 0;
}

bool trig_env::types_match(const vob_trtype_info_t &info, tbs_dbid_t element_type, tbs_dbid_t branch_type) {
    // Both the element type and the branch type must match.
    return types_match(info, element_type) && trig_type_match(&info, branch_type, VOB_MTYPE_BRANCH_TYPE, 0) != 0;
}

tbs_status_t trig_env::fetch_for_branch(Setup &setup, vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t branch,
                                        vob_op_t op, std::string *eltype, std::string *brtype) {
    if (const tbs_status_t status = setup.fetch(vobh, element, op); status != TBS_ST_OK) return status;
    // With no candidates the call ends here, and eltype and brtype are left as they were.
    if (!setup.candidates()) return TBS_ST_OK;
    tbs_dbid_t element_type = 0;
    tbs_dbid_t branch_type = 0;
    tbs_status_t status = type_of(vobh, element, &element_type, eltype);
    if (status == TBS_ST_OK) status = type_of(vobh, branch, &branch_type, brtype);
    if (status != TBS_ST_OK) return status;
    // Only trigger types that match both the element's type and the branch's type are kept.
    setup.keep_if([&](const vob_trtype_info_t &info) { return types_match(info, element_type, branch_type); });
    return TBS_ST_OK;
}

bool trig_env::names_object(const vob_trtype_info_t &info, tbs_dbid_t object, vob_mtype_t mtype) {
    // Matches only trigger types of class kTypeClass, and passes 1 as the last argument, where
    // types_match passes 0.
    return info.trclass == kTypeClass && trig_type_match(&info, object, mtype, 1) != 0;
}

bool trig_env::is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

tbs_status_t trig_env::id_of(vob_vob_h_t vobh, tbs_dbid_t object, vob_mtype_t mtype, std::string *id) {
    char text[kPathSize] = "";
    tbs_status_t status = TBS_ST_OK;
    // Versions get their id string and branches their branch path name. Any other mtype gets an
    // empty id with TBS_ST_OK.
    if (is_version(mtype)) {
        status = ver_get_idstr(vobh, object, sizeof text, text);
    } else if (mtype == VOB_MTYPE_BRANCH) {
        status = branch_get_pname(vobh, object, sizeof text, text);
    }
    *id = text;
    return status;
}

// PN is always the stripped path name. XPN carries the id only with with_id, and put_status()
// returns the first failure of the chain.
tbs_status_t trig_env::put_object_path(Setup &setup, bool with_id, const std::string &id, const std::string &pname) {
    if (with_id) {
        setup.put(TRIG_EV_ID_STR, id);
        setup.put(TRIG_EV_XPN, extended_pname(pname.c_str(), id.c_str()));
    } else {
        setup.put(TRIG_EV_XPN, pname);
    }
    setup.put(TRIG_EV_PN, stripped(pname));
    return setup.put_status();
}

tbs_status_t trig_env::put_branch_id(Setup &setup, vob_vob_h_t vobh, tbs_dbid_t branch, const std::string &pname) {
    char id[kPathSize] = "";
    // When the branch path cannot be read, nothing is set. Otherwise put_status() also reports any
    // failure of earlier puts on this setup.
    if (const tbs_status_t status = branch_get_pname(vobh, branch, sizeof id, id); status != TBS_ST_OK) return status;
    setup.put(TRIG_EV_ID_STR, id);
    setup.put(TRIG_EV_XPN, extended_pname(pname.c_str(), id));
    return setup.put_status();
}
