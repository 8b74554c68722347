// Writes of the process variables of activities: set and delete (logged writes, each with a
// local form that neither tests mastership nor logs), and the test-and-set.
#include <cstring>
#include <string>

#include "../utl/utl_vocab.h"
#include "dbwirelib/db_procdef_procs.h"
#include "../proc/process_write.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/act.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

using vob_process::Frame;

constexpr vob_read::Module kModule{"vob/act", "lib/vob/act_w"};
// Operation kind that every set passes to record_event; a delete records no event of its own.
constexpr vob_op_t kOpSetpvar = 73;
constexpr int kWordDeletePvar = utl_vocab::k_layout_v5_delete_pvar;
// kDeleteLevel and kWordDeletePvar are handed only to the delete write; the set write takes
// neither.
constexpr int kDeleteLevel = 3;
// Size of each buffer that receives one part of a parsed selector; the rebuilt reference holds two
// parts, and a set's comment holds one part plus 64 characters of message text.
constexpr size_t kSelectorPart = 1024;
// Type codes stored with a variable: text for plain values, object reference for values that
// stored_form turns into a selector.
constexpr vob_procdef_pvar_type_t kText = 1;
constexpr vob_procdef_pvar_type_t kObjectReference = 2;
// Operation kinds of the event info whose writes set variables of streams and projects.
constexpr vob_op_t kOpMkstream = 96;
constexpr vob_op_t kOpChstream = 97;
constexpr vob_op_t kOpMkproject = 102;
constexpr vob_op_t kOpChproject = 103;

// Each write has exactly one oplog layout, the entry kind it logs and replays.
constexpr vob_process::Layout kSetLayouts[] = {{VOB_OPLOG_OP_SETPVAR}};
constexpr vob_process::Layout kDeleteLayouts[] = {{VOB_OPLOG_OP_DELPVAR}};
const vob_process::Write kSet{kModule, "act_set_process_var", kSetLayouts};
const vob_process::Write kDelete{kModule, "act_delete_process_var", kDeleteLayouts, kDeleteLevel, kWordDeletePvar};

const imsg_msg_table_t *catalog() { return _act_vob_msg_table_adr(); }

// The mastership test applies to the logged form only.
tbs_status_t check_access(Frame &frame, tbs_dbid_t activity, int logged) {
    // The logged form goes through acc_check_modactivity; the local form calls the _int variant
    // with both extra arguments set to 1.
    const tbs_status_t status = logged ? acc_check_modactivity(frame.vobh(), activity)
                                       : acc_check_modactivity_int(frame.vobh(), activity, 1, 1);
    return frame.at(__LINE__, status);
}

// Outside a project VOB only the names the activity's definition declares may be set.
tbs_status_t check_declared(Frame &frame, tbs_dbid_t activity, const char *name) {
    // Stays ordinary if the lookup leaves it untouched, so only an explicit project answer skips
    // the declaration check.
    int vob_type = MAP_VOB_ORDINARY;
    if (const tbs_status_t status = map_get_vob_type(frame.vobh(), &vob_type); status != TBS_ST_OK) {
        return frame.at(__LINE__, status);
    }
    // In a project VOB any name may be set, declared or not.
    if (vob_type == MAP_VOB_PROJECT) return TBS_ST_OK;
    vob_procdef_rec_t *procdef = nullptr;
    if (const tbs_status_t status = act_get_procdef(frame.vobh(), activity, &procdef); status != TBS_ST_OK) {
        return frame.at(__LINE__, status);
    }
    bool declared = false;
    // A match needs a non-null name equal to the requested one, and the loop ends at the first
    // match. With a pvar_count of zero nothing is declared and the set fails.
    for (u_int i = 0; i < procdef->pvar_count && !declared; ++i) {
        declared = procdef->pvars[i].name != nullptr && std::strcmp(procdef->pvars[i].name, name) == 0;
    }
    // The definition is freed before either outcome is returned, so neither path leaks it.
    act_free_procdef(frame.vobh(), procdef);
    if (declared) return TBS_ST_OK;
    // The undeclared name is reported, then the generic failure is returned.
    imsg_print(IMSG_ERROR, catalog(), ACT_MSG_PVAR_UNDECLARED, name);
    return frame.at(__LINE__, TBS_ST_FAILED);
}

// How value is stored: an object selector of a kind with a meta type as a reference (its name,
// or name and VOB part as a selector without kind), anything else as text.
struct Stored {
    vob_procdef_pvar_type_t type = kText;
    vob_mtype_t mtype = 0;
    std::string value;
};

// The original text is kept unless every step succeeds: the value must parse as a selector, its
// kind must map to a nonzero meta type, and the selector must be rebuilt with kind 0. Only then
// are the type, meta type and value replaced.
Stored stored_form(const char *value) {
    Stored stored;
    stored.value = value;
    int kind = 0;
    char name[kSelectorPart] = "";
    char vob[kSelectorPart] = "";
    // On a parse failure the value is stored as text, unchanged.
    if (utl_parse_objsel(value, 0, &kind, sizeof name, name, sizeof vob, vob) != TBS_ST_OK) return stored;
    const int mtype = utl_objsel_kind_to_mtype(kind);
    if (mtype == 0) return stored;
    char reference[2 * kSelectorPart] = "";
    // An empty VOB part is passed as null, so the reference then holds only the name. A nonzero
    // return leaves the value as text.
    if (utl_create_objsel(0, name, vob[0] != '\0' ? vob : nullptr, sizeof reference, reference) != 0) return stored;
    stored.type = kObjectReference;
    stored.mtype = static_cast<vob_mtype_t>(mtype);
    stored.value = reference;
    return stored;
}

// The comment of a live set names the kind of object the caller's operation works on.
int comment_text(const vob_event_info_t *event) {
    // A null event counts as operation 0, which falls through to the activity wording.
    const vob_op_t op = event != nullptr ? event->op : 0;
    if (op == kOpMkstream || op == kOpChstream) return ACT_MSG_SET_STREAM_PVAR;
    if (op == kOpMkproject || op == kOpChproject) return ACT_MSG_SET_PROJECT_PVAR;
    return ACT_MSG_SET_ACTIVITY_PVAR;
}

struct Set {
    tbs_dbid_t activity;
    const char *name;
    const char *value;
    int logged;

    // The replay rows below pass a zero activity and null strings, so this is false for them;
    // arguments then reads the same fields from the logged body.
    bool given() const { return activity != 0 && name != nullptr && value != nullptr; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_setpvar_t &body = frame.body().body.setpvar;
        name = body.name_p;
        value = body.value_p;
        // Missing strings in a received entry are reported as an internal error, not as an invalid
        // argument.
        if (name == nullptr || value == nullptr) return frame.at(__LINE__, vob_read::internal_error(kModule, __LINE__));
        // The entry names the activity by OID; it is mapped to this VOB's dbid.
        return frame.at(__LINE__, frame.dbid_of(body.obj_oid, &activity));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); }
    tbs_status_t access(Frame &frame) { return check_access(frame, activity, logged); }
    tbs_status_t apply(Frame &frame, tbs_dbid_t *event) {
        // The declaration check runs in apply, so it runs during replay as well as live.
        if (const tbs_status_t status = check_declared(frame, activity, name); status != TBS_ST_OK) return status;
        // The converted form goes to the database, while fill logs the raw value, so a replay
        // converts it again.
        const Stored stored = stored_form(value);
        if (const db_status_t db_status =
                db_process_set_var(frame.dbh(), activity, name, stored.type, stored.mtype, stored.value.c_str());
            db_status != DB_OK) {
            imsg_print(IMSG_ERROR, catalog(), ACT_MSG_PVAR_NOT_STORED, name);
            return frame.fail_db(db_status, __LINE__);
        }
        // While replaying, the comment stays empty, so a replayed event carries an empty comment.
        char comment[kSelectorPart + 64] = "";
        if (!frame.replaying()) imsg_snprintf(comment, sizeof comment, catalog(), comment_text(frame.event()), name);
        // The local form calls no_entry before recording its event.
        if (!logged) frame.no_entry();
        return frame.at(__LINE__, vob_write::record_event(frame.vobh(), activity, VOB_EVKIND_MODIFY_MD, kOpSetpvar,
                                                          frame.event(), comment, event));
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        body.body.setpvar.name_p = const_cast<char *>(name);  // encoding only reads them
        body.body.setpvar.value_p = const_cast<char *>(value);
        // The activity is logged by OID so that the receiving VOB can map it back to its own dbid.
        return frame.at(__LINE__, frame.oid_of(activity, &body.body.setpvar.obj_oid));
    }
};

struct Delete {
    tbs_dbid_t activity;
    const char *name;
    int logged;

    bool given() const { return activity != 0 && name != nullptr; }
    tbs_status_t arguments(Frame &frame) {
        const vob_oplog_delpvar_t &body = frame.body().body.delpvar;
        name = body.var_name_p;
        if (name == nullptr) return frame.at(__LINE__, vob_read::internal_error(kModule, __LINE__));
        return frame.at(__LINE__, frame.dbid_of(body.activity_oid, &activity));
    }
    tbs_status_t objects(Frame &frame) { return frame.check(__LINE__, activity, {VOB_MTYPE_ACTIVITY}); }
    tbs_status_t access(Frame &frame) { return check_access(frame, activity, logged); }
    // A delete records no event, so the event dbid out-parameter is left untouched.
    tbs_status_t apply(Frame &frame, tbs_dbid_t *) {
        if (const db_status_t db_status = db_process_delete_var(frame.dbh(), activity, name); db_status != DB_OK) {
            imsg_print(IMSG_ERROR, catalog(), ACT_MSG_PVAR_NOT_DELETED, name);
            return frame.fail_db(db_status, __LINE__);
        }
        // As in Set::apply, the local form calls no_entry.
        if (!logged) frame.no_entry();
        return TBS_ST_OK;
    }
    tbs_status_t fill(Frame &frame, vob_oplog_data_t &body) {
        // As for a set, only the name is logged. The const_cast is only for the oplog field type.
        body.body.delpvar.var_name_p = const_cast<char *>(name);
        return frame.at(__LINE__, frame.oid_of(activity, &body.body.delpvar.activity_oid));
    }
};

}  // namespace

extern "C" tbs_status_t act_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                            const char *value, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry, int logged) {
    // run receives the caller's arguments in steps and calls its step methods.
    Set steps{activity, name, value, logged};
    return vob_process::run(vobh, kSet, event, entry, steps);
}

extern "C" tbs_status_t act_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                               int logged) {
    Delete steps{activity, name, logged};
    return vob_process::run(vobh, kDelete, event, entry, steps);
}

extern "C" tbs_status_t act_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t activity, const char *name,
                                                     const char *expected, const char *new_value,
                                                     const vob_event_info_t *event) {
    constexpr const char *routine = "act_test_and_set_process_var";
    vob_read::trace_called(kModule, routine);
    // expected is not checked here; it goes to act_test_process_var as given, null included.
    if (vobh == nullptr || activity == 0 || name == nullptr || new_value == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The test and the set commit or abort together.
    vob_read::Level level(vobh, kModule, routine);
    // The level opened here encloses both calls below, so the nested set runs inside it.
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    const tbs_status_t tested = act_test_process_var(vobh, activity, name, expected);
    // NOT_FOUND from the test is accepted, so a variable that is not yet set is still set. Any
    // other failure aborts the level.
    if (tested != TBS_ST_OK && tested != TBS_ST_NOT_FOUND) return level.fail(tested, __LINE__);
    // The nested set is the logged form with no entry, so it goes through the mastership check and
    // logs its own entry.
    if (const tbs_status_t status = act_set_process_var(vobh, activity, name, new_value, event, nullptr, 1);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({114}, {.write =
                           [](const vob_replay::Call &call) {
                               // A replay passes only the handle and the received entry; every
                               // argument comes from the entry, and the logged form is used.
                               return act_set_process_var(call.vobh, 0, nullptr, nullptr, nullptr, call.entry, 1);
                           },
                       .below_level = 7});
VOB_REPLAY_ROW({166}, {.write =
                           [](const vob_replay::Call &call) {
                               return act_delete_process_var(call.vobh, 0, nullptr, nullptr, call.entry, 1);
                           },
                       .below_level = 7});
