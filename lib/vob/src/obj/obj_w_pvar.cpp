// Process variables of process-layer objects: set (an object selector stored as a reference),
// delete and test-and-set, logged on a replicated VOB when the caller asks for it and
// replayed from received entries; the event comment of a set.
#include <algorithm>
#include <cstring>
#include <string>

#include "../write_frame.h"
#include "dbwirelib/db_procdef_procs.h"
#include "../utl/utl_vocab.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};
// Operation code handed to the access check and to the event record by set, by delete, and
// therefore by test-and-set.
constexpr vob_op_t kOpSetpvar = 73;
// Type tags passed to db_process_set_var. A value that stored_value turns into a reference is
// stored with kObjectVariable and its meta type; everything else is stored with kTextVariable and
// meta type 0.
constexpr vob_procdef_pvar_type_t kTextVariable = 1;
constexpr vob_procdef_pvar_type_t kObjectVariable = 2;
// Inclusive bounds of the meta types that check_process_kind accepts. An object whose meta type
// falls outside them cannot take a set.
constexpr vob_mtype_t kFirstProcessKind = VOB_MTYPE_COMPONENT;
constexpr vob_mtype_t kLastProcessKind = 42;
// Size of each buffer that receives the name or the VOB part of a parsed selector. The rebuilt
// reference gets twice this.
constexpr size_t kSelectorPart = 1024;
// Added to the lengths of name and value when obj_set_process_var sizes its comment buffer. If the
// formatted comment still does not fit, put_comment fails with too_long and the set stops before
// its write starts.
constexpr size_t kCommentSpace = 257;  // room of the comment's own words

// How a value is stored: a selector of a kind that has a meta type in this VOB as a reference
// (its name; name and VOB part as a selector without kind), anything else as text.
struct StoredValue {
    // Stays kTextVariable, with mtype 0, unless stored_value recognises a selector.
    vob_procdef_pvar_type_t type = kTextVariable;
    vob_mtype_t mtype = 0;
    // The string actually stored: the whole value for text, otherwise the bare name or the rebuilt
    // name-and-VOB selector.
    std::string text;
};

// Starts from the plain-text result and upgrades it to a reference only when every step succeeds.
// A value that is not a selector, or whose kind has no meta type here, is kept as text with status
// OK. Only a failing kind lookup is returned as an error, and that stops the set.
tbs_status_t stored_value(vob_vob_h_t vobh, const char *value, StoredValue *stored) {
    stored->text = value;
    int kind = 0;
    char name[kSelectorPart] = "";
    char vob[kSelectorPart] = "";
    // A parse failure is not an error; the value is simply text.
    if (utl_parse_objsel(value, 0, &kind, sizeof name, name, sizeof vob, vob) != TBS_ST_OK) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = utl_objsel_kind_to_mtype_in_vob(vobh, kind, &mtype); status != TBS_ST_OK) {
        return status;
    }
    if (mtype == 0) return TBS_ST_OK;
    if (vob[0] != '\0') {
        char reference[2 * kSelectorPart] = "";
        // If the selector cannot be rebuilt, the result stays the original text with the text
        // type, because type and mtype are only set below.
        if (utl_create_objsel(0, name, vob, sizeof reference, reference) != 0) return TBS_ST_OK;
        stored->text = reference;
    } else {
        // Without a VOB part only the name is stored; the kind travels in the meta type stored
        // alongside it.
        stored->text = name;
    }
    stored->type = kObjectVariable;
    stored->mtype = mtype;
    return TBS_ST_OK;
}

// The operation word of a deliver or rebase state, by variable kind in the order they are
// tried.
struct StateWord {
    const char *state;
    int word;
};
// Rows are tried in order, and the first whose state text appears anywhere in the value wins.
constexpr StateWord kDeliverStates[] = {
    {"state=op_committed", utl_vocab::k_op_deliver_start},
    {"state=stream_posted", utl_vocab::k_op_deliver_posted},
    {"state=cancelled", utl_vocab::k_op_deliver_cancel},
    {"state=integarc_drawn", utl_vocab::k_op_deliver_complete},
};
// The order differs from the deliver list: cancelled and integarc_drawn are tried before
// op_committed. So a value holding both op_committed and cancelled reads as cancelled here but as
// a start in a deliver. Two rows map to the same completion word.
constexpr StateWord kRebaseStates[] = {
    {"state=cancelled", utl_vocab::k_op_rebase_cancel},
    {"state=integarc_drawn", utl_vocab::k_op_rebase_complete},
    {"state=op_committed", utl_vocab::k_op_rebase_start},
    {"state=integact_cleared", utl_vocab::k_op_rebase_complete},
};

// Formats the message at index from the VOB message table into a 64-byte buffer and returns it as
// a string. It supplies the operation word that replaces a state text.
std::string vocabulary_word(int index) {
    char word[64] = "";
    imsg_snprintf(word, sizeof word, _utl_vob_msg_table_adr(), index);
    return word;
}

// The end of the line holding position (its newline, or the end of the text).
std::size_t line_end(const std::string &text, std::size_t position) {
    // Example: in "ab\ncd", position 0 gives 2, and position 3 gives 5 (the text size), since no
    // newline follows.
    const std::size_t newline = text.find('\n', position);
    return newline == std::string::npos ? text.size() : newline;
}

// The state line of a deliver or rebase value with its operation word, and the lines that
// name the work: target stream, baselines, configuration; the change-set line dropped. Each
// cut point is taken from the text as it stands after the edits before it. False when the
// value holds no state of the variable's list.
template <std::size_t N>
bool trim_state(std::string *value, const StateWord (&states)[N]) {
    const std::size_t state = value->find("state=");
    if (state == std::string::npos) return false;
    // Everything before the first "state=" is dropped, so the value now starts with the state line
    // and offset 0 lies on that line.
    value->erase(0, state);
    const StateWord *row = std::find_if(std::begin(states), std::end(states), [&](const StateWord &candidate) {
        return value->find(candidate.state) != std::string::npos;
    });
    if (row == std::end(states)) return false;
    // The chosen state text is looked up again in the already trimmed text, and its first
    // occurrence is replaced by the operation word.
    value->replace(value->find(row->state), std::strlen(row->state), vocabulary_word(row->word));
    // By default only the state line, now carrying its word, is kept.
    std::size_t cut = line_end(*value, 0);
    // A target stream line moves the cut to the end of its own line, wherever that line is.
    if (const std::size_t target = value->find("target_stream"); target != std::string::npos) {
        cut = line_end(*value, target);
    }
    // Baseline lines only ever push the cut further down; one found above the current cut leaves
    // the cut where it is.
    for (const char *key : {"bls=", "bls_created"}) {
        const std::size_t found = value->find(key);
        if (found != std::string::npos && found > cut) cut = line_end(*value, found);
    }
    // The first line containing csid is removed together with its newline. The min keeps end
    // inside the text when that line is the last one.
    if (const std::size_t csid = value->find("csid"); csid != std::string::npos) {
        const std::size_t end = std::min(line_end(*value, csid) + 1, value->size());
        value->erase(csid, end - csid);
        // The cut point follows the text that moved up.
        if (cut >= end) {
            // Example: with cut 50 and an erased csid line spanning 20 to 31, the cut becomes 39.
            cut -= end - csid;
        } else if (cut > csid) {
            // A cut that fell inside the erased line moves back to where that line began.
            cut = csid;
        }
    }
    // A configuration line sets the cut unconditionally, even above the earlier lines, so it can
    // shorten what those lines kept.
    if (const std::size_t config = value->find("hvcfg="); config != std::string::npos) {
        cut = line_end(*value, config);
    }
    // Example: "x\nstate=cancelled\ntarget_stream=S\nrest" on a deliver variable loses "x\n" and
    // "\nrest". What remains is the cancel word's line followed by the target line.
    value->resize(std::min(cut, value->size()));
    return true;
}

// Copies text and its NUL into comment only when both fit in size bytes. Otherwise it leaves an
// empty string, if there is room for one, and returns too_long. Example: a 10-character text needs
// size 11.
tbs_status_t put_comment(const std::string &text, size_t size, char *comment) {
    if (text.size() >= size) {
        if (size > 0) comment[0] = '\0';
        return vob_read::too_long(kModule, __LINE__);
    }
    std::memcpy(comment, text.c_str(), text.size() + 1);
    return TBS_ST_OK;
}

// Reads the object's meta type and accepts it only within the inclusive process range. Any other
// kind is logged as not supported, naming routine and the caller's line, and the check fails. A
// failed meta type lookup is returned unchanged.
tbs_status_t check_process_kind(vob_vob_h_t vobh, const char *routine, tbs_dbid_t object, int line) {
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    if (mtype >= kFirstProcessKind && mtype <= kLastProcessKind) return TBS_ST_OK;
    tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, line, 0,
                      routine, utl_mtype_to_str(mtype));
    return TBS_ST_FAILED;
}

// The end of a set or a delete: the received entry, or a fresh one that fill completes when
// log is set, appended; then the commit.
template <class Fill>
tbs_status_t log_and_end(vob_write::LoggedWrite &write, tbs_dbid_t event_dbid, int log, Fill fill) {
    // Zeroed so that a local write that is not logged hands append an empty body.
    vob_oplog_data_t body{};
    // fill runs only for a local write that asks to be logged. A failure there aborts the write
    // before anything is appended.
    if (!write.replaying() && log) {
        if (const tbs_status_t status = fill(body); status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // A replay appends the received body, and a local write appends its own. The third argument is
    // nonzero whenever the write is a replay or log is set.
    if (const tbs_status_t status =
            write.append(write.replaying() ? write.body() : body, event_dbid, write.replaying() || log != 0);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

}  // namespace

// Builds the event comment for setting the variable called name. For names containing PFL_DELIVER
// (checked first) or PFL_REBASE, the value is trimmed; if that succeeds, the trimmed text is
// written back into value and quoted in the comment. Otherwise the comment names only the variable
// and value is untouched. Fails with too_long when the comment and its NUL exceed size.
extern "C" tbs_status_t obj_format_process_var_comment(size_t size, char *comment, char *value, const char *name) {
    if (comment == nullptr || value == nullptr || name == nullptr) {
        return vob_read::invalid_arg(kModule, "obj_format_process_var_comment", __LINE__);
    }
    std::string work = value;
    bool trimmed = false;
    if (std::strstr(name, "PFL_DELIVER") != nullptr) {
        trimmed = trim_state(&work, kDeliverStates);
    } else if (std::strstr(name, "PFL_REBASE") != nullptr) {
        trimmed = trim_state(&work, kRebaseStates);
    }
    if (!trimmed) return put_comment(std::string("Set process variable named \"") + name + "\".\n", size, comment);
    // Every edit shortens the value: the work copy takes it in place.
    std::memcpy(value, work.c_str(), work.size() + 1);
    return put_comment(std::string("Set process variable named \"") + name + "\" with the value:\n" + work + "\n",
                       size, comment);
}

// Sets a variable from the arguments or, when entry is given, from the received body, whose
// object, name, value and event replace the arguments. The order is: comment, write start, kind
// check, access check, value conversion, database store, event, log, commit. Every failure after
// the start goes through write.fail.
extern "C" tbs_status_t obj_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name, const char *value,
                                            const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log) {
    constexpr const char *routine = "obj_set_process_var";
    vob_read::trace_called(kModule, routine);
    // With an entry, object, name and value may be null, because they come from the entry.
    if (vobh == nullptr || (entry == nullptr && (object == 0 || name == nullptr || value == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    std::string comment;
    if (entry == nullptr) {
        // The comment is built from a copy because formatting may overwrite its value buffer in
        // place. The caller's value is what gets stored and logged.
        std::string work = value;
        comment.resize(std::strlen(name) + work.size() + kCommentSpace);
        if (const tbs_status_t status = obj_format_process_var_comment(comment.size(), comment.data(), work.data(), name);
            status != TBS_ST_OK) {
            return status;
        }
        // Shrinks the string to the text formatting actually wrote, dropping the unused room.
        comment.resize(std::strlen(comment.c_str()));
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // A received entry must carry a set-variable body, and its object oid is mapped to this VOB's
    // dbid. A replay builds no comment, so its event gets an empty one.
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_SETPVAR) {
            status = vob_read::invalid_arg(kModule, routine, __LINE__);
        }
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.setpvar.obj_oid, &object);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        name = write.body().body.setpvar.name_p;
        value = write.body().body.setpvar.value_p;
        event = write.event();
        // An admitted body without a name or value is an internal error.
        if (name == nullptr || value == nullptr) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    tbs_status_t status = check_process_kind(vobh, routine, object, __LINE__);
    if (status == TBS_ST_OK) status = acc_check_modpvar(vobh, object, kOpSetpvar, log);
    StoredValue stored;
    // Conversion runs again on each replica, because the log entry carries the raw value rather
    // than the stored form.
    if (status == TBS_ST_OK) status = stored_value(vobh, value, &stored);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (const db_status_t db_status =
            db_process_set_var(write.dbh(), object, name, stored.type, stored.mtype, stored.text.c_str());
        db_status != DB_OK) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL,
                   "Unable to store new value of process variable \"%s\" in VOB database.\n", name);
        return write.fail_db(db_status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    if (status = vob_write::record_event(vobh, object, VOB_EVKIND_MODIFY_MD, kOpSetpvar, event, comment.c_str(),
                                         &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Only a local, logged set reaches this fill. It records the caller's name and raw value
    // together with the object's oid, from which a replica resolves its own dbid.
    return log_and_end(write, event_dbid, log, [&](vob_oplog_data_t &body) {
        body.op = VOB_OPLOG_OP_SETPVAR;
        body.body.setpvar.name_p = const_cast<char *>(name);  // encoding only reads them
        body.body.setpvar.value_p = const_cast<char *>(value);
        return map_obj_get_oid(vobh, object, &body.body.setpvar.obj_oid);
    });
}

// Deletes a variable, taking object, name and event from a received entry when there is one. Its
// access check and event use the set operation code, and a local delete's comment quotes the name.
extern "C" tbs_status_t obj_delete_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                               int log) {
    constexpr const char *routine = "obj_delete_process_var";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && (object == 0 || name == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        if (status == TBS_ST_OK && write.body().op != VOB_OPLOG_OP_DELPVAR) {
            status = vob_read::invalid_arg(kModule, routine, __LINE__);
        }
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.delpvar.activity_oid, &object);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        name = write.body().body.delpvar.var_name_p;
        event = write.event();
        if (name == nullptr) return write.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    }
    tbs_status_t status = acc_check_modpvar(vobh, object, kOpSetpvar, log);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (const db_status_t db_status = db_process_delete_var(write.dbh(), object, name); db_status != DB_OK) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Unable to delete the process variable \"%s\" in VOB database.\n",
                   name);
        return write.fail_db(db_status, __LINE__);
    }
    // Sized from the name, however long it is.
    const std::string comment =
        write.replaying() ? std::string() : std::string("Deleted process variable named \"") + name + "\".\n";
    tbs_dbid_t event_dbid = 0;
    if (status = vob_write::record_event(vobh, object, VOB_EVKIND_MODIFY_MD, kOpSetpvar, event, comment.c_str(),
                                         &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The logged body carries only the variable name and the object's oid.
    return log_and_end(write, event_dbid, log, [&](vob_oplog_data_t &body) {
        body.op = VOB_OPLOG_OP_DELPVAR;
        body.body.delpvar.var_name_p = const_cast<char *>(name);
        return map_obj_get_oid(vobh, object, &body.body.delpvar.activity_oid);
    });
}

// Sets name to new_value only when its current value equals expected; a null expected means the
// variable must be absent. Example: absent with expected null succeeds. Absent with expected "a",
// or present "a" with expected "b", fails with TBS_ST_1087.
extern "C" tbs_status_t obj_test_and_set_process_var(vob_vob_h_t vobh, tbs_dbid_t object, const char *name,
                                                     const char *expected, const char *new_value,
                                                     const vob_event_info_t *event) {
    constexpr const char *routine = "obj_test_and_set_process_var";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || object == 0 || name == nullptr || new_value == nullptr) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The test and the set commit or abort together.
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    char *current = nullptr;
    const tbs_status_t read = obj_get_process_var(vobh, object, name, STG_AREA_HEAP, &current);
    // Not found is no error; the comparison then rests on current, which was set to null before
    // the call.
    if (read != TBS_ST_OK && read != TBS_ST_NOT_FOUND) return level.fail(read, __LINE__);
    const bool matches = current == nullptr ? expected == nullptr
                                            : expected != nullptr && std::strcmp(current, expected) == 0;
    // The heap copy of the current value is freed before the outcome is acted on, and a failure to
    // free it is ignored.
    if (current != nullptr) (void)obj_free_process_var(vobh, current);
    if (!matches) return level.fail(TBS_ST_1087, __LINE__);
    // The set always runs as a local, logged write (no entry, log 1), and its failure aborts the
    // outer level as well.
    if (const tbs_status_t status = obj_set_process_var(vobh, object, name, new_value, event, nullptr, 1);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({114}, {.write =
                           [](const vob_replay::Call &call) {
                               // A received set is replayed with log 0; log_and_end still appends
                               // the received body because the write is a replay.
                               return obj_set_process_var(call.vobh, 0, nullptr, nullptr, nullptr, call.entry, 0);
                           },
                       .from_level = 7});
VOB_REPLAY_ROW({166}, {.write =
                           [](const vob_replay::Call &call) {
                               // A received delete is replayed the same way.
                               return obj_delete_process_var(call.vobh, 0, nullptr, nullptr, call.entry, 0);
                           },
                       .from_level = 7});
