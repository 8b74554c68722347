// Writes of activity types: storing a definition, creation, redefinition and deletion (each
// logged in a replicated VOB and replayed from its entry), the deletion of a type's
// activities, and the predefined types of a new VOB with their process definitions.
#include <string>
#include <vector>

#include "../utl/utl_vocab.h"
#include "actype_w.h"
#include "../type/type_frame.h"
#include "dbwirelib/db_process_model_procs.h"
#include "kssvclib/strutl.h"
#include "tbssvclib/tbs_ids.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/act.h"
#include "vobstorlib/actype.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/nsdir.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/procdef.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "../define_default.h"
#include "../replay_row.h"

namespace {

// Same catalog name as the read module, with its own second tag.
constexpr vob_read::Module kModule{"vob/actype", "lib/vob/actype_w"};


// Operation code passed to acc_check_simple_modify and record_event when a type is removed.
constexpr vob_op_t kOpRemoveType = 6;
// Operation code passed to the access check and the event when a type is redefined.
constexpr vob_op_t kOpModifyType = 35;
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kCommentSize = 512;
// Each deletion pass in actype_delete_activities reads at most this many activity ids.
constexpr int kActivityBatch = 32;
// definition() stores this format whenever the caller gives a null or empty one.
constexpr const char *kDefaultFormat = "%n%Nd";
// The selector stored with each predefined type's element. define_type attaches the default
// process definition to version 0 of that element's main branch.
constexpr const char *kFirstVersion = "/main/0";
// Goes into format_version of the default process record.
constexpr int kProcessDefinitionFormat = 2;

// Well-known indexes given to map_get_wk_obj and ob_set_wk_obj.
constexpr int kWkVobObject = 1;
constexpr int kWkRootDirectory = 2;
constexpr int kWkDirectoryType = 5;
constexpr int kWkProcessDefType = 53;
constexpr int kWkActivityElement = 52;
constexpr int kWkActivity = 34;
// DefaultProcess::build reads the five states as kWkFirstState + 0 to + 4.
constexpr int kWkFirstState = 46;  // "Waiting"; 47 to 50 "Ready", "Active", "Complete", "Abandoned"

// The creation kind given to TypeCreate in actype_create. Its record reader takes actype_oid from
// the mkactype body.
constexpr type_write::CreateKind kCreate{
    VOB_MTYPE_ACTIVITY_TYPE,
    {0, VOB_OPLOG_OP_MKACTYPE_V3, VOB_OPLOG_OP_MKACTYPE},
    0,
    type_write::creation_record<&type_write::Bodies::mkactype, &vob_oplog_mkactype_t::actype_oid>};

const imsg_msg_table_t *catalog() { return _actype_vob_msg_table_adr(); }

// A catalog text with its argument.
std::string text(int message, const char *argument = nullptr) {
    char buffer[kCommentSize] = "";
    // The result is returned as a std::string, so it outlives this buffer.
    imsg_snprintf(buffer, sizeof buffer, catalog(), message, argument);
    return buffer;
}

// Both null and "" count as empty.
bool empty(const char *text) { return text == nullptr || *text == '\0'; }

// The given pair of element and selector as a write takes it: both or neither.
bool pair_given(tbs_dbid_t process_elem, const char *selector) { return (process_elem != 0) == !empty(selector); }

tbs_status_t check_actype(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t type) {
    return vob_read::check_object(vobh, kModule, routine, line, type, {VOB_MTYPE_ACTIVITY_TYPE});
}

// A received entry of another code than the write's would be read into the wrong fields.
tbs_status_t check_code(const vob_oplog_entry_t *entry, vob_oplog_op_t code) {
    // A mismatch is reported as an internal error and refused with TBS_ST_INVALID_ARG.
    if (entry->op == code) return TBS_ST_OK;
    vob_read::internal_error(kModule, __LINE__);
    return TBS_ST_INVALID_ARG;
}

// The process element's element type must be the well-known "process_def_object".
tbs_status_t check_process_eltype(vob_vob_h_t vobh, tbs_dbid_t process_elem) {
    // Each of the three failures prints its own message. The two lookup failures keep their
    // status, and a type mismatch returns TBS_ST_FAILED.
    tbs_dbid_t eltype = 0;
    if (const tbs_status_t status = map_obj_get_type(vobh, process_elem, &eltype); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ACTYPE_MSG_NO_ELEMENT_TYPE, tbs_strerror(status));
        return status;
    }
    tbs_dbid_t process_def = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkProcessDefType, &process_def); status != TBS_ST_OK) {
        imsg_print(IMSG_ERROR, catalog(), ACTYPE_MSG_NO_PROCESS_ELTYPE, map_get_any_vob_name(vobh));
        return status;
    }
    if (eltype != process_def) {
        imsg_print(IMSG_ERROR, catalog(), ACTYPE_MSG_NOT_PROCESS_ELTYPE);
        return TBS_ST_FAILED;
    }
    return TBS_ST_OK;
}

}  // namespace

// Stores a type's definition. It checks the rule range and the element type, starts a write level,
// checks the supertype, the element–selector pair and the element's kind, and tries to resolve the
// selector. It then writes the record and sets the supertype and master kind. actype_create and
// actype_redefine both end up here.
tbs_status_t actype_set_info(const vob_actype_info_t *info, vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype,
                             int master_kind) {
    constexpr const char *routine = "actype_set_info";
    vob_read::trace_called(kModule, routine);
    // The rule must lie between VOB_NAMEGEN_ALWAYS_GENERATED and VOB_NAMEGEN_GENERATED_IF_NONE
    // inclusive.
    if (vobh == nullptr || type == 0 || info == nullptr || info->namegen_rule < VOB_NAMEGEN_ALWAYS_GENERATED ||
        info->namegen_rule > VOB_NAMEGEN_GENERATED_IF_NONE) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (info->process_elem != 0) {
        // The element-type check runs before the level starts, so its failure returns without any
        // write begun.
        if (const tbs_status_t status = check_process_eltype(vobh, info->process_elem); status != TBS_ST_OK) {
            return status;
        }
    }
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (supertype != 0) {
        // A nonzero supertype must itself be an activity type.
        if (const tbs_status_t status = check_actype(vobh, routine, __LINE__, supertype); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // The pair rule is checked inside the level: an element without a selector, or a selector
    // without an element, ends the write with TBS_ST_FAILED and a message naming the type.
    if (!pair_given(info->process_elem, info->process_ver_selector)) {
        char name[kNameSize] = "";
        obj_get_name_sil(vobh, type, sizeof name, name);
        imsg_print(IMSG_ERROR, catalog(), ACTYPE_MSG_PAIR, name);
        return level.fail(TBS_ST_FAILED, __LINE__);
    }
    if (info->process_elem != 0) {
        vob_mtype_t mtype = 0;
        if (const tbs_status_t status = map_obj_get_mtype(vobh, info->process_elem, &mtype); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
        // Only file elements are accepted as process elements.
        if (mtype != VOB_MTYPE_FILE_ELEM) {
            imsg_print(IMSG_ERROR, catalog(), ACTYPE_MSG_NOT_FILE_ELEMENT);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        tbs_dbid_t version = 0;
        const tbs_status_t status =
            elem_idstr_to_version(vobh, info->process_elem, info->process_ver_selector, &version);
        // An unresolved selector only warns. The type is stored anyway, and
        // actype_find_procdef_ver fails for it later while the selector still does not resolve.
        if (status == TBS_ST_NOT_FOUND) {
            imsg_print(IMSG_WARNING, catalog(), ACTYPE_MSG_UNRESOLVED_SELECTOR, info->process_ver_selector);
        } else if (status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // A local copy is passed because the database call takes a non-const record.
    vob_actype_info_t stored = *info;
    if (const db_status_t db_status = db_actype_set_info(level.dbh(), type, &stored); db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // A supertype of 0 leaves the stored supertype as it is. The master kind is set on every call
    // that gets this far.
    tbs_status_t status = supertype != 0 ? type_set_supertype(vobh, type, supertype) : TBS_ST_OK;
    if (status == TBS_ST_OK) status = type_set_master_kind(vobh, type, master_kind);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

namespace {

// The record of a definition as given: an empty template becomes the default one.
vob_actype_info_t definition(vob_namegen_rule_t rule, const char *format, uint32_t seq, tbs_dbid_t process_elem,
                             const char *selector) {
    // The const_casts are needed because the record's text fields are char*. A null selector is
    // stored as "", and a null or empty format as kDefaultFormat.
    return {rule, const_cast<char *>(empty(format) ? kDefaultFormat : format), seq, process_elem,
            const_cast<char *>(selector != nullptr ? selector : "")};
}

}  // namespace

// Creates an activity type either directly or by replaying a received entry. In a replay, the
// supertype, element, rule, format and selector come from the entry's record. The type is made
// first, its definition is then stored with actype_set_info, and create.finish completes the write
// with a body that repeats the definition.
extern "C" tbs_status_t actype_create(vob_vob_h_t vobh, const char *name, int root_ok, tbs_dbid_t supertype,
                                      int master_kind, vob_namegen_rule_t namegen_rule, const char *namegen_format,
                                      tbs_dbid_t process_elem, const char *process_ver_selector,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                      tbs_dbid_t *type) {
    constexpr const char *routine = "actype_create";
    vob_read::trace_called(kModule, routine);
    // *type is cleared first, so every failure leaves the caller with 0.
    if (type != nullptr) *type = 0;
    // With an entry, the arguments are not checked, since the replay branch reads its values from
    // the record.
    if (vobh == nullptr || type == nullptr ||
        (entry == nullptr && (empty(name) || (root_ok == 0 && supertype == 0) ||
                              !pair_given(process_elem, process_ver_selector)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // Replaying an entry of code VOB_OPLOG_OP_MKACTYPE first needs require_feature_level to pass.
    // Other codes skip this check.
    if (entry != nullptr && entry->op == VOB_OPLOG_OP_MKACTYPE) {
        if (const tbs_status_t status =
                vob_write::require_feature_level(vobh, 2, utl_vocab::k_layout_v4_mkelem);
            status != TBS_ST_OK) {
            return status;
        }
    }
    type_write::TypeCreate create(vobh, kModule, routine, kCreate, entry, 1);
    type_write::NewType made;
    made.name = name;
    made.master_kind = master_kind;
    made.event = event;
    if (const tbs_status_t status = create.start(&made); status != TBS_ST_OK) return create.fail(status, __LINE__);
    if (create.replaying()) {
        const vob_oplog_mkactype_t &record = create.body().body.mkactype;
        // Object ids from the entry are mapped to this VOB's dbids; a failed mapping ends the
        // creation.
        tbs_status_t status = create.dbid_of(record.supertype_oid, &supertype);
        if (status == TBS_ST_OK) status = create.dbid_of(record.proc_elem_oid, &process_elem);
        if (status != TBS_ST_OK) return create.fail(status, __LINE__);
        namegen_rule = record.namegen_rule;
        namegen_format = record.namegen_format_p;
        process_ver_selector = record.proc_ver_sel_p;
    }
    tbs_dbid_t made_dbid = 0;
    // The type is made before actype_set_info runs, since the definition is stored under the new
    // dbid.
    if (const tbs_status_t status = create.make(&made, &made_dbid); status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    const vob_actype_info_t info = definition(namegen_rule, namegen_format, 0, process_elem, process_ver_selector);
    // made.master_kind is passed rather than the argument, that is, the value held in made after
    // start and make.
    if (const tbs_status_t status = actype_set_info(&info, vobh, made_dbid, supertype, made.master_kind);
        status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    vob_oplog_mkactype_t &record = body.body.mkactype;
    record.namegen_rule = info.namegen_rule;
    // The body points at info's texts, which point into the caller's strings, the entry or
    // kDefaultFormat, so they must stay valid until finish.
    record.namegen_format_p = info.namegen_format;
    record.proc_ver_sel_p = info.process_ver_selector;
    tbs_status_t status = TBS_ST_OK;
    // Only a direct call looks up the object ids; a replay leaves them at zero in this body.
    if (!create.replaying()) {
        if (supertype != 0) status = map_obj_get_oid(vobh, supertype, &record.supertype_oid);
        if (status == TBS_ST_OK && process_elem != 0) status = map_obj_get_oid(vobh, process_elem, &record.proc_elem_oid);
    }
    if (status != TBS_ST_OK) return create.fail(status, __LINE__);
    // finish's own failure is returned without a further fail call.
    if (status = create.finish(made, made_dbid, &body); status != TBS_ST_OK) return status;
    *type = made_dbid;
    return TBS_ST_OK;
}

// Redefines a type. A direct call needs a type and a supertype; a replay takes every value from
// the modactype record. The current naming sequence is kept. A modify event is recorded on the
// type, and the received body or a newly built one is appended to the log.
extern "C" tbs_status_t actype_redefine(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype, int master_kind,
                                        vob_namegen_rule_t namegen_rule, const char *namegen_format,
                                        tbs_dbid_t process_elem, const char *process_ver_selector,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "actype_redefine";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && (type == 0 || supertype == 0))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (entry != nullptr) {
        // A replayed entry must carry the redefinition code.
        if (const tbs_status_t status = check_code(entry, VOB_OPLOG_OP_MODACTYPE); status != TBS_ST_OK) return status;
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        // The id lookups run only after admit succeeds.
        tbs_status_t status = write.admit();
        const vob_oplog_modactype_t &record = write.body().body.modactype;
        if (status == TBS_ST_OK) status = write.dbid_of(record.actype_oid, &type);
        if (status == TBS_ST_OK) status = write.dbid_of(record.supertype_oid, &supertype);
        if (status == TBS_ST_OK) status = write.dbid_of(record.proc_elem_oid, &process_elem);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        master_kind = static_cast<int>(record.master_kind);
        namegen_rule = record.namegen_rule;
        namegen_format = record.namegen_format_p;
        process_ver_selector = record.proc_ver_sel_p;
        // In a replay, the event comes from the write, not from the argument.
        event = write.event();
    }
    tbs_status_t status = check_actype(vobh, routine, __LINE__, type);
    // The access check runs only for an object already confirmed as an activity type.
    if (status == TBS_ST_OK) status = acc_check_simple_modify(kOpModifyType, vobh, type, 0);
    vob_actype_info_t current{};
    if (status == TBS_ST_OK) status = actype_get_info(vobh, type, STG_AREA_HEAP, &current);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // The stored namegen_seq is carried into the new definition, in place of the 0 that
    // actype_create uses.
    const uint32_t seq = current.namegen_seq;
    // The current record is freed before the new one is stored; only the copied sequence outlives
    // it.
    actype_free_info(vobh, &current);
    const vob_actype_info_t info = definition(namegen_rule, namegen_format, seq, process_elem, process_ver_selector);
    if (status = actype_set_info(&info, vobh, type, supertype, master_kind); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    // A replay records its event with an empty comment, while a direct call uses the catalog text.
    const std::string comment = write.replaying() ? std::string() : text(ACTYPE_MSG_CHANGED);
    status = vob_write::record_event(vobh, type, VOB_EVKIND_MODIFY, kOpModifyType, event, comment.c_str(), &event_dbid);
    vob_oplog_data_t body{};
    // The body is built only for a direct call; a replay appends the body it received.
    if (status == TBS_ST_OK && !write.replaying()) {
        body.op = VOB_OPLOG_OP_MODACTYPE;
        vob_oplog_modactype_t &record = body.body.modactype;
        record.master_kind = static_cast<vob_master_kind_t>(master_kind);
        record.namegen_rule = info.namegen_rule;
        record.namegen_format_p = info.namegen_format;
        record.proc_ver_sel_p = info.process_ver_selector;
        record.name_p = const_cast<char *>("");
        int replicated = 0;
        // Object ids are filled in only in a replicated VOB; elsewhere they stay zero.
        status = map_is_replicated(vobh, &replicated);
        if (status == TBS_ST_OK && replicated != 0) status = map_obj_get_oid(vobh, type, &record.actype_oid);
        if (status == TBS_ST_OK && replicated != 0) status = map_obj_get_oid(vobh, supertype, &record.supertype_oid);
        // The element's id is looked up only when an element is given.
        if (status == TBS_ST_OK && replicated != 0 && process_elem != 0) {
            status = map_obj_get_oid(vobh, process_elem, &record.proc_elem_oid);
        }
    }
    // A failed record_event skips the append and ends the write with that status.
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// Deletes every activity of the type, one batch after another, until a listing comes back empty.
// Each act_delete stands on its own, so a failure stops the loop with the earlier deletions kept.
extern "C" tbs_status_t actype_delete_activities(vob_vob_h_t vobh, tbs_dbid_t type, const vob_event_info_t *event) {
    constexpr const char *routine = "actype_delete_activities";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (const tbs_status_t status = check_actype(vobh, routine, __LINE__, type); status != TBS_ST_OK) return status;
    // Each batch is read afresh with its cursor closed: the deletions would shift a cursor still
    // walking the activities.
    for (;;) {
        tbs_dbid_t batch[kActivityBatch] = {};
        int count = 0;
        ob_cursor_t *cursor = nullptr;
        const tbs_status_t status = actype_next_objs(vobh, type, &cursor, kActivityBatch, batch, &count);
        // The cursor is closed before the status is checked, so the error return does not leave it
        // open.
        ob_cursor_close(vobh, &cursor);
        if (status != TBS_ST_OK) return status;
        // An empty batch means no activity of the type remains.
        if (count == 0) return TBS_ST_OK;
        for (int i = 0; i < count; ++i) {
            if (const tbs_status_t deleted = act_delete(vobh, batch[i], 0, nullptr, 0, event, nullptr);
                deleted != TBS_ST_OK) {
                return deleted;
            }
        }
    }
}

// Removes an activity type. It checks the type, reads its name and checks access, then refuses in
// a replicated VOB. With rmall, it first deletes the type's activities. It refuses while
// activities remain or trigger types refer to the type. Otherwise it records a destroy event on
// the VOB object, deletes the type and flushes the name cache.
extern "C" tbs_status_t actype_delete(vob_vob_h_t vobh, tbs_dbid_t type, int rmall, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry) {
    constexpr const char *routine = "actype_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && type == 0)) return vob_read::invalid_arg(kModule, routine, __LINE__);
    if (entry != nullptr) {
        if (const tbs_status_t status = check_code(entry, VOB_OPLOG_OP_RMACTYPE); status != TBS_ST_OK) return status;
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        tbs_status_t status = write.admit();
        // In a replay, the type comes from the rmtype record's id.
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.rmtype.type_oid, &type);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        event = write.event();
    }
    char name[kNameSize] = "";
    tbs_status_t status = check_actype(vobh, routine, __LINE__, type);
    // The name is read before the deletion, for the messages and the event comment.
    if (status == TBS_ST_OK) status = map_obj_get_name(vobh, type, sizeof name, name);
    if (status == TBS_ST_OK) status = acc_check_simple_modify(kOpRemoveType, vobh, type, 0);
    int replicated = 0;
    if (status == TBS_ST_OK) status = map_is_replicated(vobh, &replicated);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (replicated != 0) {
        imsg_print(IMSG_ERROR, catalog(), ACTYPE_MSG_REPLICATED);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (rmall != 0) {
        // The activities go in writes of their own; the removal starts afresh after them.
        if (status = write.end(); status != TBS_ST_OK) return status;
        // The activities are deleted with the removal's event.
        if (status = actype_delete_activities(vobh, type, event); status != TBS_ST_OK) return status;
        if (status = write.start(); status != TBS_ST_OK) return status;
    }
    int exist = 0;
    // Existence is checked even after rmall, so any activity that is still listed blocks the
    // removal.
    if (status = type_objs_exist(vobh, type, &exist); status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (exist != 0) {
        imsg_print(IMSG_ERROR, catalog(), ACTYPE_MSG_ACTIVITIES_EXIST, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    int referenced = 0;
    // References from trigger-type restriction lists also block the removal.
    if (status = type_refd_by_trtype(vobh, type, &referenced); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (referenced != 0) {
        imsg_print(IMSG_ERROR, catalog(), ACTYPE_MSG_TRTYPE_REFERENCES, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    // The destroy event is recorded on the VOB object, not on the type that obj_delete removes
    // next.
    status = map_get_wk_obj(vobh, kWkVobObject, &vob_object);
    if (status == TBS_ST_OK) {
        const std::string comment = write.replaying() ? std::string() : text(ACTYPE_MSG_DESTROYED, name);
        status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRemoveType, event,
                                         comment.c_str(), &event_dbid);
    }
    if (status == TBS_ST_OK) status = obj_delete(vobh, type, event);
    // The name cache is flushed after the deletion and before the write ends.
    if (status == TBS_ST_OK) status = map_name_cache_action(vobh, MAP_CACHE_FLUSH);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

namespace {

// One predefined activity type: its name, its well-known index, that of its ".pdo" element
// (0: the element is flagged predefined instead) and the flag word of its process definition.
struct Predefined {
    const char *name;
    int wk_type;
    int wk_element;
    // Copied into process_flags of the type's default process record.
    uint32_t process_flags;
};

// Only the root type has its element registered under a well-known index.
constexpr Predefined kRootType{"activity", kWkActivity, kWkActivityElement, 0};
// The seven project types, made only in a VOB of kind 2. Only "stream", "component" and "timeline"
// have a process flag of 1, and index 58 is the one that actype_lock_default locks.
constexpr Predefined kProjectTypes[] = {
    {"folder", 55, 0, 0},    {"project", 56, 0, 0},   {"stream", 57, 0, 1},    {"sum-root", 58, 0, 0},
    {"component", 61, 0, 1}, {"timeline", 62, 0, 1}, {"internal", 63, 0, 0},
};

// The default process definition: the five predefined states, each leading to the next up to
// "Complete"; "Abandoned" ends with the flag set. The record points into this object.
class DefaultProcess {
public:
    // Reads the five state oids in order and stops at the first one that is missing. It then lays
    // out the states: x comes from kNumbers, and y is 1 only for the fifth, so the fourth and
    // fifth share x 3 and differ in y.
    tbs_status_t build(vob_vob_h_t vobh, uint32_t process_flags) {
        constexpr int kCount = 5;
        for (int i = 0; i < kCount; ++i) {
            tbs_dbid_t state = 0;
            tbs_status_t status = map_get_wk_obj(vobh, kWkFirstState + i, &state);
            if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, state, &oids_[i]);
            if (status != TBS_ST_OK) return status;
        }
        name_ = text(ACTYPE_MSG_DEFAULT_PROCESS);
        constexpr int kNumbers[kCount] = {0, 1, 2, 3, 3};
        for (int i = 0; i < kCount; ++i) {
            states_[i] = vob_procdef_state_t{};
            states_[i].state_oid = oids_[i];
            states_[i].x = kNumbers[i];
            states_[i].y = i == kCount - 1 ? 1 : 0;
            // Waiting, Ready and Active lead to the next state.
            states_[i].successor_count = i < 3 ? 1 : 0;
            // Successors point into oids_. The record also points into states_ and name_, so the
            // object must stay in place while record() is used; a copy would still point into the
            // original.
            states_[i].successors = i < 3 ? &oids_[i + 1] : nullptr;
        }
        record_ = vob_procdef_rec_t{};
        record_.format_version = kProcessDefinitionFormat;
        record_.help_text = name_.data();
        record_.state_count = kCount;
        record_.states = states_;
        record_.process_flags = process_flags;
        return TBS_ST_OK;
    }
    const vob_procdef_rec_t *record() const { return &record_; }

private:
    tbs_oid_t oids_[5]{};
    vob_procdef_state_t states_[5]{};
    std::string name_;
    vob_procdef_rec_t record_{};
};

// The latest version of the element's main branch.
tbs_status_t latest_main_version(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t *version) {
    tbs_dbid_t branch = 0;
    if (const tbs_status_t status = elem_get_main_branch(vobh, element, &branch); status != TBS_ST_OK) return status;
    return branch_get_latest_ver(vobh, branch, version);
}

// A copy of event commented with comment (which must outlive the copy).
vob_event_info_t commented(const vob_event_info_t *event, std::string &comment) {
    vob_event_info_t copy{};
    if (event != nullptr) copy = *event;
    copy.comment = comment.data();
    return copy;
}

// Creates the "processes" directory under the root directory's latest main version, flagged
// predefined; the directory into *dir. Elements are made outside any transaction (their
// creation refuses to run inside one); the flag is a write of its own.
tbs_status_t actype_define_process_dir(const vob_event_info_t *event, vob_vob_h_t vobh, tbs_dbid_t *dir) {
    constexpr const char *routine = "actype_define_process_dir";
    vob_read::trace_called(kModule, routine);
    tbs_dbid_t root = 0;
    tbs_dbid_t root_version = 0;
    tbs_dbid_t directory_type = 0;
    tbs_status_t status = map_get_wk_obj(vobh, kWkRootDirectory, &root);
    if (status == TBS_ST_OK) status = latest_main_version(vobh, root, &root_version);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkDirectoryType, &directory_type);
    // The comment is built even after a failed lookup; the creation below runs only on success.
    std::string comment = text(ACTYPE_MSG_PROCESS_DIR);
    const vob_event_info_t own = commented(event, comment);
    if (status == TBS_ST_OK) {
        status = elem_create_cat(vobh, root_version, "processes", directory_type, 0, ELEM_MODE_DEFAULT, 0, &own, 1,
                                 nullptr, dir);
    }
    if (status != TBS_ST_OK) return status;
    vob_read::Level level(vobh, kModule, routine);
    if (status = level.start_write(); status != TBS_ST_OK) return status;
    // The predefined flag is set in a write level of its own, after the element exists.
    if (status = obj_set_flag(vobh, *dir, OBJ_FLAG_PREDEFINED, 1); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    return level.end();
}

// One predefined type with its ".pdo" element in the process directory dir (made outside any
// transaction) and, in one write, the element's mark, the default process definition on its
// version 0 and the type itself.
tbs_status_t define_type(vob_vob_h_t vobh, int vob_kind, tbs_dbid_t dir, const Predefined &type,
                         const vob_event_info_t *event) {
    // Traces of this step carry the routine name of actype_define_default.
    constexpr const char *routine = "actype_define_default";
    DefaultProcess process;
    tbs_uuid_t instance{};
    // Each type gets a freshly generated instance id for its process definition.
    tbs_uuid_gen(&instance);
    // The process is built before any element is made, so a missing state aborts with nothing
    // created.
    if (const tbs_status_t status = process.build(vobh, type.process_flags); status != TBS_ST_OK) return status;
    tbs_dbid_t dir_version = 0;
    tbs_dbid_t process_def = 0;
    tbs_status_t status = latest_main_version(vobh, dir, &dir_version);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkProcessDefType, &process_def);
    if (status != TBS_ST_OK) return status;
    // Only the root type in a VOB of kind 1 gets the default-element and root-type texts. Any
    // other type, such as "stream", gets the texts that carry its name.
    const bool root_of_kind_1 = vob_kind == 1 && type.wk_type == kWkActivity;
    std::string comment = root_of_kind_1 ? text(ACTYPE_MSG_DEFAULT_ELEMENT) : text(ACTYPE_MSG_NAMED_ELEMENT, type.name);
    vob_event_info_t own = commented(event, comment);
    // For example, "activity" gives the element "activity.pdo".
    const std::string element_name = std::string(type.name) + ".pdo";
    constexpr int kReadOnly = 0444;
    tbs_dbid_t element = 0;
    // The element is created read-only (mode 0444) with the process definition element type.
    if (status = elem_create_cat(vobh, dir_version, element_name.c_str(), process_def, 0, kReadOnly, 0, &own, 1,
                                 nullptr, &element);
        status != TBS_ST_OK) {
        return status;
    }
    vob_read::Level level(vobh, kModule, routine);
    if (status = level.start_write(); status != TBS_ST_OK) return status;
    // The root's element is registered under its well-known index; the others are flagged
    // predefined.
    status = type.wk_element != 0 ? ob_set_wk_obj(vobh, type.wk_element, element, 1, nullptr)
                                  : obj_set_flag(vobh, element, OBJ_FLAG_PREDEFINED, 1);
    tbs_dbid_t branch = 0;
    tbs_dbid_t first = 0;
    if (status == TBS_ST_OK) status = elem_get_main_branch(vobh, element, &branch);
    // The process definition is attached to version 0 of the element's main branch, which is the
    // version named by kFirstVersion.
    if (status == TBS_ST_OK) status = branch_get_ver(vobh, branch, 0, &first);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    comment = root_of_kind_1 ? text(ACTYPE_MSG_ROOT_TYPE) : text(ACTYPE_MSG_NAMED_TYPE, type.name);
    // From here on, the event carries the type text, for both the process definition and the type.
    own = commented(event, comment);
    if (status = procdef_assoc_with_ver(vobh, first, process.record(), &instance, &own, nullptr);
        status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    tbs_dbid_t made = 0;
    // A direct creation with no entry: root_ok is set, there is no supertype, the master is shared
    // and names are generated if none is given. The format is the default, and the element is
    // paired with kFirstVersion.
    status = actype_create(vobh, type.name, 1, 0, TYPE_MASTER_SHARED, VOB_NAMEGEN_GENERATED_IF_NONE, nullptr, element,
                           kFirstVersion, &own, nullptr, &made);
    // The new type is registered under its own well-known index, which lets a repeated raise find
    // it.
    if (status == TBS_ST_OK) status = ob_set_wk_obj(vobh, type.wk_type, made, 1, nullptr);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

// The process directory that a VOB of level 1 or later holds, into *dir.
tbs_status_t find_process_dir(vob_vob_h_t vobh, tbs_dbid_t *dir) {
    tbs_dbid_t root = 0;
    tbs_dbid_t root_version = 0;
    tbs_status_t status = map_get_wk_obj(vobh, kWkRootDirectory, &root);
    if (status == TBS_ST_OK) status = latest_main_version(vobh, root, &root_version);
    // "processes" is the name that actype_define_process_dir uses.
    if (status == TBS_ST_OK) status = nsdir_lookup_obj(vobh, root_version, "processes", dir);
    return status;
}

// Makes the predefined types that the level change calls for. The root type and the process
// directory come when levels.crosses(1). The project types come when levels.crosses(2) and the VOB
// is of kind 2. Each element is made outside a transaction and each later step is a write of its
// own.
tbs_status_t define_default(vob_vob_h_t vobh, const vob_define::Levels &levels, const vob_event_info_t *event) {
    constexpr const char *routine = "actype_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    int vob_kind = 0;
    if (const tbs_status_t status = map_get_vob_type(vobh, &vob_kind); status != TBS_ST_OK) return status;
    const bool root_wanted = levels.crosses(1);
    const bool project_wanted = levels.crosses(2) && vob_kind == 2;
    if (!root_wanted && !project_wanted) return TBS_ST_OK;
    // Only a VOB being created or raised across their levels gets them: in any other the
    // objects they would clash with may exist.
    if (!levels.may_make()) return vob_read::internal_error(kModule, __LINE__);
    // The elements cannot be made inside a transaction: each step is a write of its own.
    if (const tbs_status_t status = vob_read::refuse_in_transaction(vobh, kModule, routine, __LINE__);
        status != TBS_ST_OK) {
        return status;
    }
    tbs_dbid_t dir = 0;
    if (root_wanted) {
        if (const tbs_status_t status = actype_define_process_dir(event, vobh, &dir); status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = define_type(vobh, vob_kind, dir, kRootType, event); status != TBS_ST_OK) {
            return status;
        }
    } else if (const tbs_status_t status = find_process_dir(vobh, &dir); status != TBS_ST_OK) {
        return status;
    }
    if (!project_wanted) return TBS_ST_OK;
    for (const Predefined &type : kProjectTypes) {
        // These are made ahead of the raise's own transaction: a raise that failed later left
        // them, and its repeat makes only the rest.
        tbs_dbid_t made = 0;
        // Only a raise looks for types already made; a creation makes all of them.
        if (levels.raising) {
            if (const tbs_status_t status = map_get_wk_obj(vobh, type.wk_type, &made); status != TBS_ST_OK) {
                return status;
            }
        }
        // A type found under its well-known index is skipped.
        if (made != 0) continue;
        if (const tbs_status_t status = define_type(vobh, vob_kind, dir, type, event); status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t actype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                              const vob_event_info_t *event) {
    // Levels built from the current and target levels only, without the raising flag that
    // define_raised passes.
    return define_default(vobh, {current_level, target_level}, event);
}

tbs_status_t actype_w::define_raised(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event) {
    return define_default(vobh, {current, target, true}, event);
}

extern "C" tbs_status_t actype_lock_default(vob_vob_h_t vobh, const vob_event_info_t *event) {
    constexpr const char *routine = "actype_lock_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    constexpr int kWkSumRoot = 58;
    tbs_dbid_t sum_root = 0;
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkSumRoot, &sum_root); status != TBS_ST_OK) return status;
    std::string comment = text(ACTYPE_MSG_LOCK_SUM_ROOT);
    const vob_event_info_t own = commented(event, comment);
    // Locks the sum-root type under its own comment. The type is found by the well-known index 58,
    // the one given to "sum-root" in kProjectTypes.
    return obj_lock(vobh, sum_root, 1, 0, nullptr, 0, &own, 1, nullptr);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({92, 150}, {.write = [](const vob_replay::Call &call) {
                   // Replays of creation pass only the handle and the entry. The null and zero
                   // arguments pass the argument check because an entry is given.
                   tbs_dbid_t made = 0;
                   return actype_create(call.vobh, nullptr, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, call.entry,
                                        &made);
               }});
VOB_REPLAY_ROW({93}, {.write = [](const vob_replay::Call &call) {
                   // A replayed removal passes rmall as 0, so it deletes no activities itself.
                   return actype_delete(call.vobh, 0, 0, nullptr, call.entry);
               }});
VOB_REPLAY_ROW({95}, {.write = [](const vob_replay::Call &call) {
                   // Every definition value of a replayed redefinition is read from the entry's
                   // record.
                   return actype_redefine(call.vobh, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, call.entry);
               }});
