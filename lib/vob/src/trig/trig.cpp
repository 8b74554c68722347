// Trigger sessions of type-object writes: the trigger types of the VOB that apply to one
// operation, and their actions run as programs before and after the write.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../ob/ob_cursor_internal.h"
#include "../read_frame.h"
#include "kssvclib/sysutl.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/trig.h"
#include "vobstorlib/trtype.h"
#include "vobstorlib/utl.h"

extern char **environ;

namespace {

constexpr vob_read::Module kModule{"vob/trig", "lib/vob/trig"};

constexpr vob_op_t kOpModifyType = 1;  // any change of a type

// The operation of making, changing and removing a type object of the meta type.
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
constexpr uint32_t kPreOperation = 1;
constexpr uint32_t kTypeClass = 1;
constexpr vob_traction_kind_t kExecute = 1;
constexpr int kBatch = 32;

struct TriggerType {
    std::string name;
    bool pre = false;
    std::vector<std::string> programs;  // texts of the execute actions
};

bool has_op(const vob_opvec_t &opvec, vob_op_t op) {
    const unsigned bit = op - 1;
    return bit / 32 < 8 && (opvec.words[bit / 32] >> (bit % 32) & 1u) != 0;
}

bool applies(const vob_trtype_info_t &info, vob_op_t op, vob_mtype_t mtype, tbs_dbid_t object) {
    if (info.trclass != kTypeClass || !(has_op(info.opvec, op) || has_op(info.opvec, kOpModifyType))) return false;
    if (info.restriction_count == 0) return true;
    for (u_int i = 0; i < info.restriction_count; ++i) {
        const vob_trtype_restriction_t &restriction = info.restrictions[i];
        if (restriction.mtype == mtype && (restriction.dbid == 0 || restriction.dbid == object)) return true;
    }
    return false;
}

constexpr const char *kPrefix = "HELVANE_";

// The variable that names a type object of the meta type, null for other kinds.
const char *name_variable(vob_mtype_t mtype) {
    switch (mtype) {
        case 13: return "ELTYPE";
        case 14: return "BRTYPE";
        case 15: return "ATTYPE";
        case 16: return "HLTYPE";
        case 17: return "TRTYPE";
        case 18: return "RPTYPE";
        case 20: return "LBTYPE";
        case VOB_MTYPE_POLICY: return "POLICY";
        case VOB_MTYPE_ROLEMAP: return "ROLEMAP";
        default: return nullptr;
    }
}

// Splits an action text at blanks into the program and its arguments.
std::vector<std::string> words_of(const std::string &text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

}  // namespace

struct trig_session {
    vob_vob_h_t vobh = nullptr;
    vob_op_t op = 0;
    vob_mtype_t mtype = 0;
    std::string name;
    std::string view_tag;
    std::string comment;
    std::vector<TriggerType> types;

    // The program's environment: the process's without the trigger variables set here, then
    // those variables for this operation and trigger kind.
    std::vector<std::string> environment(const char *trtype_kind) const {
        const char *vob = map_get_any_vob_name(vobh);
        const char *user = sysutl_myloginname();
        std::vector<std::pair<std::string, std::string>> variables = {
            {"OP_KIND", utl_op_to_str(op)},
            {"MTYPE", utl_mtype_to_str(mtype)},
            {"VOB_PN", vob != nullptr ? vob : ""},
            {"VIEW_TAG", view_tag},
            {"USER", user != nullptr ? user : ""},
            {"COMMENT", comment},
            {"PPID", std::to_string(getpid())},
            {"TRTYPE_KIND", trtype_kind},
        };
        if (const char *variable = name_variable(mtype); variable != nullptr) variables.emplace_back(variable, name);
        std::vector<std::string> entries;
        for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto &variable) {
                const std::string prefix = kPrefix + variable.first + "=";
                return text.substr(0, prefix.size()) == prefix;
            });
            if (!replaced) entries.emplace_back(text);
        }
        for (const auto &[variable, value] : variables) entries.push_back(kPrefix + variable + "=" + value);
        return entries;
    }

    // Runs one action; its exit status, or -1 after a message when it could not start.
    int run(const std::string &text, const char *trtype_kind) const {
        std::vector<std::string> words = words_of(text);
        if (words.empty()) {
            imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_CANT_RUN, text.c_str(),
                       tbs_strerror(TBS_ST_INVALID_ARG));
            return -1;
        }
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> entries = environment(trtype_kind);
        std::vector<char *> envp;
        for (std::string &entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int error = 0;
        const int exit_status = sysutl_invokev_io(argv[0], argv.data(), envp.data(), -1, &error);
        if (exit_status < 0) {
            imsg_print(IMSG_ERROR, _trig_vob_msg_table_adr(), TRIG_MSG_CANT_RUN, text.c_str(), std::strerror(error));
        }
        return exit_status;
    }
};

namespace {

// The trigger types attached to the VOB object that apply to op on object (0 for a type
// not made yet) of meta type mtype.
tbs_status_t find_types(vob_vob_h_t vobh, vob_op_t op, vob_mtype_t mtype, tbs_dbid_t object,
                        std::vector<TriggerType> *types) {
    constexpr const char *routine = "trig_find_types";
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t vob_object = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, MAP_WKOBJ_VOB, &vob_object); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    std::vector<tbs_dbid_t> attached;
    tbs_status_t status = ob_cursor_walk<tbs_dbid_t, kBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) {
            return obj_next_triggers(vobh, vob_object, OBJ_TRIGGERS_ATTACHED, cursor, kBatch, items, count);
        },
        [&](tbs_dbid_t trtype) {
            attached.push_back(trtype);
            return TBS_ST_OK;
        });
    for (std::size_t i = 0; status == TBS_ST_OK && i < attached.size(); ++i) {
        vob_trtype_info_t info{};
        status = trtype_get_info(vobh, attached[i], STG_AREA_HEAP, &info);
        if (status != TBS_ST_OK) break;
        if (applies(info, op, mtype, object)) {
            TriggerType type;
            char name[256] = "";
            // The name only labels messages: one the caller may not read is shown by dbid.
            type.name = map_obj_get_name(vobh, attached[i], sizeof name, name) == TBS_ST_OK
                            ? std::string(name)
                            : "#" + std::to_string(attached[i]);
            type.pre = info.kind == kPreOperation;
            for (u_int a = 0; a < info.action_count; ++a) {
                if (info.actions[a].kind == kExecute && info.actions[a].text != nullptr) {
                    type.programs.emplace_back(info.actions[a].text);
                }
            }
            types->push_back(std::move(type));
        }
        trtype_free_info(&info);
    }
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

tbs_status_t set_up(vob_vob_h_t vobh, vob_op_t op, vob_mtype_t mtype, const char *name, tbs_dbid_t object,
                    const char *view_tag, const vob_event_info_t *event, trig_session_t *session) {
    if (session == nullptr) return vob_read::invalid_arg(kModule, "trig_set_up", __LINE__);
    *session = nullptr;
    std::vector<TriggerType> types;
    if (const tbs_status_t status = find_types(vobh, op, mtype, object, &types); status != TBS_ST_OK) {
        return status;
    }
    if (types.empty()) return TBS_ST_OK;
    auto *made = new trig_session;
    made->vobh = vobh;
    made->op = op;
    made->mtype = mtype;
    made->name = name != nullptr ? name : "";
    made->view_tag = view_tag != nullptr ? view_tag : "";
    made->comment = event != nullptr && event->comment != nullptr ? event->comment : "";
    made->types = std::move(types);
    *session = made;
    return TBS_ST_OK;
}

// The session of an operation on an existing type object: op_for gives the operation by the
// object's meta type; the name (for the environment only) is empty when the caller may not
// read it.
template <class OpFor>
tbs_status_t set_up_existing(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                             const vob_event_info_t *event, trig_session_t *session, OpFor op_for) {
    if (session != nullptr) *session = nullptr;
    if (object == 0) return vob_read::invalid_arg(kModule, "trig_set_up_existing", __LINE__);
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    char name[256] = "";
    if (map_obj_get_name(vobh, object, sizeof name, name) != TBS_ST_OK) name[0] = '\0';
    return set_up(vobh, op_for(mtype), mtype, name, object, view_tag, event, session);
}

}  // namespace

extern "C" tbs_status_t trig_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t *session) {
    vob_read::trace_called(kModule, "trig_mktype");
    return set_up(vobh, type_ops(mtype).make, mtype, name, 0, view_tag, event, session);
}

extern "C" tbs_status_t trig_modtype(vob_vob_h_t vobh, tbs_dbid_t object, const char *view_tag,
                                     const vob_event_info_t *event, trig_session_t *session) {
    vob_read::trace_called(kModule, "trig_modtype");
    return set_up_existing(vobh, object, view_tag, event, session,
                           [](vob_mtype_t mtype) { return type_ops(mtype).change; });
}

extern "C" tbs_status_t trig_rmtype(vob_vob_h_t vobh, tbs_dbid_t object, int, const char *view_tag,
                                    const vob_event_info_t *event, trig_session_t *session) {
    vob_read::trace_called(kModule, "trig_rmtype");
    return set_up_existing(vobh, object, view_tag, event, session,
                           [](vob_mtype_t mtype) { return type_ops(mtype).remove; });
}

extern "C" tbs_status_t trig_fire_pre_triggers(vob_vob_h_t, trig_session_t session) {
    if (session == nullptr) return TBS_ST_OK;
    for (const TriggerType &type : session->types) {
        if (!type.pre) continue;
        for (const std::string &program : type.programs) {
            const int exit_status = session->run(program, "pre-operation");
            if (exit_status < 0) return TBS_ST_FAILED;
            if (exit_status != 0) {
                imsg_print(IMSG_WARNING, _trig_vob_msg_table_adr(), TRIG_MSG_VETO, type.name.c_str(),
                           utl_op_to_str(session->op));
                return TBS_ST_FAILED;
            }
        }
    }
    return TBS_ST_OK;
}

extern "C" tbs_status_t trig_fire_post_triggers(vob_vob_h_t, trig_session_t session, tbs_dbid_t) {
    if (session == nullptr) return TBS_ST_OK;
    tbs_status_t result = TBS_ST_OK;
    for (const TriggerType &type : session->types) {
        if (type.pre) continue;
        for (const std::string &program : type.programs) {
            const int exit_status = session->run(program, "post-operation");
            if (exit_status > 0) {
                imsg_print(IMSG_WARNING, _trig_vob_msg_table_adr(), TRIG_MSG_POST_FAILED, type.name.c_str());
            }
            if (exit_status != 0) result = TBS_ST_FAILED;
        }
    }
    return result;
}

extern "C" void trig_end_session(trig_session_t *session) {
    if (session == nullptr) return;
    delete *session;
    *session = nullptr;
}
