// The frame of a per-operation setup and the setups of type-object writes.
#include <unistd.h>

#include <cstring>
#include <string>

#include "kssvclib/sysutl.h"
#include "trig_internal.h"
#include "vobstorlib/lib.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_db.h"
#include "vobstorlib/map_obj.h"

namespace {

using trig_env::kModule;

constexpr std::size_t kAreaSize = 1024;

// The texts of a null-terminated array copied into area; null when memory runs out.
char **copy_texts(const char *const *texts, stg_area_t area) {
    std::size_t count = 0;
    while (texts[count] != nullptr) ++count;
    auto **copy = static_cast<char **>(stg_alloc(area, (count + 1) * sizeof(char *)));
    if (copy == nullptr) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        copy[i] = stg_area_strdup(area, texts[i]);
        if (copy[i] == nullptr) return nullptr;
    }
    copy[count] = nullptr;
    return copy;
}

}  // namespace

void trig_env::handle_setup_raise(vob_vob_h_t vobh, trig_session_t **list, int line) {
    if (list != nullptr) *list = nullptr;
    if (imsg_should_trace(kModule.tag, 1)) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_HANDLING_SIGNAL, kModule.source,
                          line);
    }
    map_db_abort_api_call(vobh);
}

trig_env::Setup::Setup(const char *routine, trig_session_t **list) : list_(list) {
    vob_read::trace_called(kModule, routine);
    if (list_ != nullptr) *list_ = nullptr;
}

trig_env::Setup::~Setup() { stg_delete_area(area_); }

tbs_status_t trig_env::Setup::fetch(vob_vob_h_t vobh, tbs_dbid_t object, vob_op_t op) {
    if (list_ == nullptr) return vob_read::invalid_arg(kModule, "trig_setup", __LINE__);
    op_ = op;
    area_ = stg_create_area(kAreaSize);
    if (area_ == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
    if (const tbs_status_t status = trig_fetch_triggers(&count_, &dbids_, vobh, object, op, area_, 0, &infos_, &names_);
        status != TBS_ST_OK) {
        return status;
    }
    if (count_ > 0) trig_filter_nusers(count_, infos_);
    return TBS_ST_OK;
}

bool trig_env::Setup::candidates() const {
    for (int i = 0; i < count_; ++i) {
        if (infos_[i].kind != 0) return true;
    }
    return false;
}

void trig_env::Setup::begin_variables() { trig_reset_evs(); }

tbs_status_t trig_env::Setup::set(trig_ev_t variable, const char *value) {
    const tbs_status_t status = trig_set_ev(variable, value);
    return variable == TRIG_EV_COMMENT || variable == TRIG_EV_USER ? TBS_ST_OK : status;
}

tbs_status_t trig_env::Setup::set_common(vob_vob_h_t vobh, const char *view_tag, const vob_event_info_t *event) {
    const char *vob = map_get_any_vob_name(vobh);
    const char *user = sysutl_myloginname();
    const std::string ppid = std::to_string(getpid());
    tbs_status_t status = set(TRIG_EV_OP_KIND, utl_op_to_str(op_));
    if (status == TBS_ST_OK) status = set(TRIG_EV_VOB_PN, vob != nullptr ? vob : "");
    if (status == TBS_ST_OK) status = set(TRIG_EV_VIEW_TAG, view_tag != nullptr ? view_tag : "");
    if (status == TBS_ST_OK) {
        status = set(TRIG_EV_COMMENT, event != nullptr && event->comment != nullptr ? event->comment : "");
    }
    if (status == TBS_ST_OK) status = set(TRIG_EV_PPID, ppid.c_str());
    if (status == TBS_ST_OK) status = set(TRIG_EV_USER, user != nullptr ? user : "");
    return status;
}

tbs_status_t trig_env::Setup::store(const char *view_tag, const vob_event_info_t *event, const char *const *saved,
                                    trig_session_t *next, int ignore_failures) {
    trig_update_evs();
    auto *session = static_cast<trig_session_t *>(stg_alloc(area_, sizeof(trig_session_t)));
    if (session == nullptr) return TBS_ST_NO_MEMORY;
    *session = trig_session_t{};
    session->magic = TRIG_SESSION_MAGIC;
    session->area = area_;
    session->op_kind = op_;
    session->trtype_count = count_;
    session->trtype_dbids = dbids_;
    session->trtype_infos = infos_;
    session->trtype_names = names_;
    session->event_info = event;
    if (view_tag != nullptr) {
        session->view_tag = stg_area_strdup(area_, view_tag);
        if (session->view_tag == nullptr) return TBS_ST_NO_MEMORY;
    }
    session->ignore_failures = ignore_failures;
    if (saved != nullptr) {
        session->saved_evs = copy_texts(saved, area_);
        if (session->saved_evs == nullptr) return TBS_ST_NO_MEMORY;
    }
    session->next = next;
    *list_ = session;
    area_ = STG_AREA_NULL;  // the session's now
    return TBS_ST_OK;
}

namespace {

// The operations of making, changing and removing a type object of the meta type.
struct TypeOps {
    vob_op_t make;
    vob_op_t change;
    vob_op_t remove;
};
TypeOps type_ops(vob_mtype_t mtype) {
    switch (mtype) {
        case VOB_MTYPE_POLICY: return {123, 130, 124};
        case VOB_MTYPE_ROLEMAP: return {125, 131, 126};
        default: return {5, 35, 6};
    }
}

constexpr uint32_t kTypeClass = 1;

// The variable that carries the name of a type of the meta type, none for other kinds.
trig_ev_t name_variable(vob_mtype_t mtype) {
    switch (mtype) {
        case 13: return TRIG_EV_ELTYPE;
        case 14: return TRIG_EV_BRTYPE;
        case 15: return TRIG_EV_ATTYPE;
        case 16: return TRIG_EV_HLTYPE;
        case 17: return TRIG_EV_TRTYPE;
        case 18: return TRIG_EV_RPTYPE;
        case 20: return TRIG_EV_LBTYPE;
        case VOB_MTYPE_POLICY: return TRIG_EV_POLICY;
        case VOB_MTYPE_ROLEMAP: return TRIG_EV_ROLEMAP;
        default: return TRIG_EV_NULL;
    }
}

// The session of op on the type object named name of meta type mtype: the type-class
// candidates of fetched (the VOB object for a new type) restricted, if at all, to objects of
// mtype (with dbid 0 or object).
tbs_status_t type_setup(const char *routine, vob_vob_h_t vobh, vob_op_t op, vob_mtype_t mtype, const char *name,
                        tbs_dbid_t object, tbs_dbid_t fetched, const char *view_tag, const vob_event_info_t *event,
                        trig_session_t **list) {
    return trig_env::run_setup(vobh, list, __LINE__, [&]() -> tbs_status_t {
        trig_env::Setup setup(routine, list);
        if (const tbs_status_t status = setup.fetch(vobh, fetched, op); status != TBS_ST_OK) return status;
        for (int i = 0; i < setup.count(); ++i) {
            // A restricted type trigger names the kinds of type it fires for.
            const vob_trtype_info_t &info = setup.info(i);
            if (info.trclass != kTypeClass || !trig_type_match(&info, object, mtype, info.restriction_count > 0)) {
                setup.disable(i);
            }
        }
        if (!setup.candidates()) return TBS_ST_OK;
        setup.begin_variables();
        tbs_status_t status = setup.set_common(vobh, view_tag, event);
        if (status == TBS_ST_OK) status = setup.set(TRIG_EV_MTYPE, utl_mtype_to_str(mtype));
        if (status == TBS_ST_OK && name_variable(mtype) != TRIG_EV_NULL) {
            status = setup.set(name_variable(mtype), name != nullptr ? name : "");
        }
        if (status != TBS_ST_OK) return status;
        return setup.store(view_tag, event, nullptr, nullptr, 0);
    });
}

// The session of changing or removing the existing type object: op_for gives the operation by
// its meta type.
template <class OpFor>
tbs_status_t existing_type_setup(const char *routine, vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                 const vob_event_info_t *event, trig_session_t **list, OpFor op_for) {
    if (list != nullptr) *list = nullptr;
    if (object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    char name[256] = "";
    if (map_obj_get_name(vobh, object, sizeof name, name) != TBS_ST_OK) name[0] = '\0';
    return type_setup(routine, vobh, op_for(mtype), mtype, name, object, object, view_tag, event, list);
}

}  // namespace

extern "C" tbs_status_t trig_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t **list) {
    tbs_dbid_t vob_object = 0;
    if (list != nullptr) *list = nullptr;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        return status;
    }
    return type_setup("trig_mktype", vobh, type_ops(mtype).make, mtype, name, 0, vob_object, view_tag, event, list);
}

extern "C" tbs_status_t trig_modtype(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                     const vob_event_info_t *event, trig_session_t **list) {
    return existing_type_setup("trig_modtype", vobh, object, view_tag, event, list,
                               [](vob_mtype_t mtype) { return type_ops(mtype).change; });
}

extern "C" tbs_status_t trig_rmtype(vob_vob_h_t vobh, tbs_dbid_t object, int, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t **list) {
    return existing_type_setup("trig_rmtype", vobh, object, view_tag, event, list,
                               [](vob_mtype_t mtype) { return type_ops(mtype).remove; });
}
