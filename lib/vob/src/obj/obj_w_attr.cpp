// Attributes of objects: applying and removing one, logged in a replicated VOB ("mkattr",
// "rmattr") and replayed from those entries, and the search for an attribute the type's
// occurrence rule lets only one object of a scope carry.
#include <string>
#include <vector>

#include "../write_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "obj_w_internal.h"
#include "vobstorlib/acc_vtree.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_msg.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/val.h"
#include "../replay_row.h"

namespace {

// Module tag and source name that every trace and error report in this file passes on, so that
// failures here name this module.
constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w"};

// Operation codes for the access checks and the recorded events. They are kept apart from the log
// entry codes below, which must equal the codes 46 and 47 that the replay rows at the end
// register.
constexpr vob_op_t kOpMkattr = 20;
constexpr vob_op_t kOpRmattr = 24;
constexpr vob_oplog_op_t kMkattr = 46;
constexpr vob_oplog_op_t kRmattr = 47;
// Feature level from which any attributed kind may carry any attribute type; it is also the level
// quoted in the refusal message.
constexpr int kLevelAnyAttribute = 1;
// Buffer size for an attribute type's name, used only in messages and in the event comment.
constexpr size_t kNameSize = 256;
// Room added to the name and value lengths for the message text itself when the comment buffer is
// sized.
constexpr size_t kCommentRoom = 256;

// The kinds of object that may carry attributes.
constexpr vob_mtype_t kAttributed[] = {
    VOB_MTYPE_VOB,          VOB_MTYPE_DIR_ELEM,       VOB_MTYPE_DIR_VERSION,   VOB_MTYPE_FILE_ELEM,
    VOB_MTYPE_DO_VERSION,   VOB_MTYPE_SYMLINK,        VOB_MTYPE_VERSION,       VOB_MTYPE_DERIVED_OBJECT,
    VOB_MTYPE_HLINK,        VOB_MTYPE_BRANCH,         VOB_MTYPE_POOL,          VOB_MTYPE_ELEM_TYPE,
    VOB_MTYPE_BRANCH_TYPE,  VOB_MTYPE_ATTR_TYPE,      VOB_MTYPE_HLINK_TYPE,    VOB_MTYPE_TRIGGER_TYPE,
    VOB_MTYPE_REPLICA_TYPE, VOB_MTYPE_LABEL_TYPE,     VOB_MTYPE_REPLICA,       VOB_MTYPE_ACTIVITY_TYPE,
    VOB_MTYPE_ACTIVITY,     VOB_MTYPE_STATE_TYPE,     VOB_MTYPE_STATE,         VOB_MTYPE_ROLE,
    VOB_MTYPE_USER,         VOB_MTYPE_CHECKPOINT,     VOB_MTYPE_DOMAIN,        VOB_MTYPE_COMPONENT,
    VOB_MTYPE_FOLDER,       VOB_MTYPE_PROJECT,        VOB_MTYPE_CSET_ACTIVITY, VOB_MTYPE_STREAM,
    VOB_MTYPE_TIMELINE,     VOB_MTYPE_BASELINE,       static_cast<vob_mtype_t>(42), VOB_MTYPE_POLICY,
    VOB_MTYPE_ROLEMAP};

// The kinds that may carry any attribute below feature level 1 (others only "FeatureLevel").
constexpr vob_mtype_t kEarlyAttributed[] = {VOB_MTYPE_DIR_ELEM, VOB_MTYPE_DIR_VERSION, VOB_MTYPE_FILE_ELEM,
                                            VOB_MTYPE_DO_VERSION, VOB_MTYPE_SYMLINK, VOB_MTYPE_VERSION,
                                            VOB_MTYPE_HLINK, VOB_MTYPE_BRANCH};

// Linear scan over any iterable collection of kinds; the tables here are small fixed arrays.
template <class Kinds>
bool one_of(const Kinds &kinds, vob_mtype_t mtype) {
    for (const vob_mtype_t kind : kinds) {
        if (kind == mtype) return true;
    }
    return false;
}

// The three version kinds. Occurrence-limited types are accepted only on these, and obj_log_oid
// reads their oids past the cache.
bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

// Objects whose attributes never reach the log when written here.
bool logged_kind(vob_mtype_t mtype) {
    // True for every kind except these three. log_attr_write skips this test when it replays a
    // received entry.
    return mtype != VOB_MTYPE_DERIVED_OBJECT && mtype != VOB_MTYPE_POOL && mtype != VOB_MTYPE_TRIGGER_TYPE;
}

// The lookup status is not checked. The buffer starts as an empty string, and the result only
// feeds messages and the event comment.
std::string type_name(vob_vob_h_t vobh, tbs_dbid_t attr_type) {
    char name[kNameSize] = "";
    map_obj_get_name(vobh, attr_type, sizeof name, name);
    return name;
}

// The object's meta type, refused (internal error naming it, 1001) when it cannot carry
// attributes.
tbs_status_t attributed_kind(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t object, vob_mtype_t *mtype) {
    // Delegates to the shared meta type check with kAttributed as the allow list; mtype receives
    // the object's kind for the later checks.
    return vob_read::check_mtype(vobh, kModule, routine, line, object, kAttributed, mtype);
}

// Below feature level 1 only the "FeatureLevel" type goes on objects outside the early kinds:
// "vob" text 81 and 1001.
tbs_status_t check_early_level(vob_vob_h_t vobh, vob_mtype_t mtype, tbs_dbid_t attr_type) {
    // Any failure to read the feature level stops the write before any attribute check.
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    // Example: at level 0 a VOB_MTYPE_VERSION object passes here, while a VOB_MTYPE_POOL object
    // goes on to the FeatureLevel test.
    if (level >= kLevelAnyAttribute || one_of(kEarlyAttributed, mtype)) return TBS_ST_OK;
    tbs_dbid_t feature_level_type = 0;
    // NOT_FOUND is tolerated: with no FeatureLevel type in the VOB, nothing matches and the
    // attribute is refused below.
    const tbs_status_t status = attype_lookup_feature_level_attype(vobh, &feature_level_type);
    if (status != TBS_ST_OK && status != TBS_ST_NOT_FOUND) return status;
    if (status == TBS_ST_OK && feature_level_type == attr_type) return TBS_ST_OK;
    imsg_print(IMSG_ERROR, _vob_vob_msg_table_adr(), VOB_MSG_FEATURE_LEVEL_LOW, "apply attribute", kLevelAnyAttribute);
    return TBS_ST_FAILED;
}

// "Added attribute "<name>" with value <value>.", the value's text with strings quoted.
tbs_status_t added_comment(const std::string &name, const vob_value_t *value, std::string *comment) {
    char *text = nullptr;
    // The second argument 1 asks for quoted strings. The text is heap-allocated and owned here
    // until stg_free.
    if (const tbs_status_t status = val_value_to_str(value, 1, STG_AREA_HEAP, &text); status != TBS_ST_OK) {
        return status;
    }
    // A null text is treated as an empty value so the copy below stays defined; the copy is taken
    // before the heap text is freed.
    const std::string value_text = text != nullptr ? text : "";
    stg_free(text);
    // Sized from both strings plus kCommentRoom. Example: a 9-byte name and a 20-byte value give a
    // 285-byte buffer.
    std::vector<char> buffer(name.size() + value_text.size() + kCommentRoom);
    imsg_snprintf(buffer.data(), buffer.size(), _obj_vob_msg_table_adr(), OBJ_MSG_ADDED_ATTR, name.c_str(),
                  value_text.c_str());
    *comment = buffer.data();
    return TBS_ST_OK;
}

// The refusal of a second attribute of the type in its scope: text 5, 22 or 23, 1001.
tbs_status_t refuse_conflict(const std::string &name, bool on_object, int occurs) {
    // on_object means the object itself already carries the type; that case and per-object types
    // get the plain "exists" text.
    int text = OBJ_MSG_ATTR_EXISTS;
    if (!on_object && occurs == TYPE_OCCURS_PER_ELEMENT) {
        text = OBJ_MSG_ATTR_ON_ELEMENT;
    } else if (!on_object && occurs == TYPE_OCCURS_PER_BRANCH) {
        text = OBJ_MSG_ATTR_ON_BRANCH;
    } else if (!on_object) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), text, name.c_str());
    return TBS_ST_FAILED;
}

// The value stored as the object's attribute of the type; the database form is released.
tbs_status_t store_value(vob_vob_h_t vobh, db_db_h_t dbh, tbs_dbid_t object, tbs_dbid_t attr_type,
                         const vob_value_t *value) {
    // The database form may hold allocated parts, so it is released whether or not the set
    // succeeds.
    db_attr_value_t dbvalue{};
    if (const tbs_status_t status = val_value_to_dbvalue(vobh, value, &dbvalue); status != TBS_ST_OK) return status;
    const db_status_t db_status = db_obj_set_attr(dbh, object, attr_type, &dbvalue);
    const tbs_status_t freed = val_free_dbvalue(vobh, &dbvalue);
    // A database failure is reported ahead of the release status; otherwise the release status
    // becomes the result.
    if (db_status != DB_OK) return vob_db_failure(vobh, nullptr, db_status, kModule.tag, kModule.source, __LINE__);
    return freed;
}

// Replay admission of an attribute entry of code op: the object and the type from its body
// (the code is checked always: a mis-coded entry must not write into the wrong objects).
tbs_status_t admit_attr(vob_write::LoggedWrite &write, vob_oplog_op_t op, tbs_dbid_t *object, tbs_dbid_t *attr_type) {
    // The code check comes before admission, so a mis-coded entry is rejected without being
    // admitted.
    if (write.entry()->op != op) return vob_read::invalid_arg(kModule, "obj_attr_replay", __LINE__);
    tbs_status_t status = write.admit();
    // Object and type come only from the entry's oids, mapped to local dbids. They overwrite the
    // zeros the replay rows pass in.
    if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.mkattr.obj_oid, object);
    if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.mkattr.attype_oid, attr_type);
    return status;
}

// The body of a local entry of code op: object and type identifiers (past the identifier
// cache where a version's may be stale), and for mkattr the value.
tbs_status_t fill_body(vob_vob_h_t vobh, vob_oplog_op_t op, tbs_dbid_t object, tbs_dbid_t attr_type,
                       const vob_value_t *value, vob_oplog_data_t *body) {
    body->op = op;
    // mkattr and rmattr records share one record type, so one reference serves both codes.
    vob_oplog_mkattr_t &record = op == kMkattr ? body->body.mkattr : body->body.rmattr;
    // Only mkattr passes a value; for rmattr the record's value is left as zero-initialised by the
    // caller.
    if (value != nullptr) record.value = *value;
    tbs_status_t status = obj_log_oid(vobh, object, &record.obj_oid);
    if (status == TBS_ST_OK) status = obj_log_oid(vobh, attr_type, &record.attype_oid);
    return status;
}

// The end of an attribute write after its event: unless log is 0 or the object's kind never
// reaches the log, a received entry is appended as it came and a fresh write on a replicated
// VOB appends the body of code op; then the write ends.
tbs_status_t log_attr_write(vob_write::LoggedWrite &write, vob_vob_h_t vobh, int log, vob_mtype_t mtype,
                         vob_oplog_op_t op, tbs_dbid_t object, tbs_dbid_t attr_type, const vob_value_t *value,
                         tbs_dbid_t event_dbid) {
    // With log 0 nothing is appended. A replayed entry is appended whatever its object's kind, so
    // received history is passed on whole.
    if (log == 0 || !(write.replaying() || logged_kind(mtype))) return write.end();
    int replicated = 0;
    tbs_status_t status = map_is_replicated(vobh, &replicated);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    vob_oplog_data_t body{};
    // Only a fresh write on a replicated VOB builds a body of its own; a replay reuses the
    // received body.
    if (replicated != 0 && !write.replaying()) {
        if (status = fill_body(vobh, op, object, attr_type, value, &body); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // The entry is tied to the event just recorded through event_dbid.
    if (status = write.append(write.replaying() ? write.body() : body, event_dbid); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    return write.end();
}

}  // namespace

tbs_status_t obj_log_oid(vob_vob_h_t vobh, tbs_dbid_t object, tbs_oid_t *oid) {
    vob_mtype_t mtype = 0;
    int from_db = 0;
    // from_db is nonzero when the meta type had to be read from the database instead of the cache.
    if (const tbs_status_t status = map_obj_get_mtype_general(vobh, object, &mtype, &from_db); status != TBS_ST_OK) {
        return status;
    }
    const bool renumbered = is_version(mtype) || mtype == VOB_MTYPE_DERIVED_OBJECT ||
                            mtype == static_cast<vob_mtype_t>(22) || mtype == VOB_MTYPE_DERIVED_OBJECT_2;
    // For the kinds listed, a meta type the cache did not know means its cached oid may be stale,
    // so the oid is read from the database.
    return renumbered && from_db != 0 ? map_obj_get_oid_readthru(vobh, object, oid) : map_obj_get_oid(vobh, object, oid);
}

extern "C" tbs_status_t obj_find_conflicting_attr(vob_vob_h_t vobh, tbs_dbid_t attr_type, tbs_dbid_t object,
                                                  tbs_dbid_t element, int occurs, tbs_dbid_t *conflicting) {
    constexpr const char *routine = "obj_find_conflicting_attr";
    // The output pointer is handed to the entry helper before any argument check.
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, conflicting); status != TBS_ST_OK) {
        return status;
    }
    if (vobh == nullptr || attr_type == 0 || object == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start(); status != TBS_ST_OK) return status;
    int has = 0;
    // The object itself carrying the type is the first conflict checked, whatever the occurrence
    // rule is.
    if (const tbs_status_t status = obj_has_attr(vobh, object, attr_type, &has); status != TBS_ST_OK) {
        return level.fail(status, __LINE__);
    }
    if (has != 0) return level.end_with(conflicting, object);
    tbs_dbid_t scope = 0;
    // Under the per-element rule the scope is the caller's element. Under per-branch it is the
    // object's branch. Under any other rule the scope stays 0 and no wider search is done.
    if (occurs == TYPE_OCCURS_PER_ELEMENT) {
        scope = element;
    } else if (occurs == TYPE_OCCURS_PER_BRANCH) {
        if (const tbs_status_t status = obj_get_branch(vobh, object, &scope); status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // A zero scope, which includes a per-element type with element 0, means no conflict: the write
    // ends with nothing reported.
    if (scope == 0) return level.end();
    ob_cursor_t *cursor = nullptr;
    tbs_dbid_t found = 0;
    int count = 0;
    // Asks for at most one object of the type in the scope; one is enough to prove a conflict. The
    // cursor is closed before the status is examined, so it is closed on failure too.
    const tbs_status_t status = attype_next_objs(vobh, attr_type, scope, &cursor, 1, &found, &count);
    ob_cursor_close(vobh, &cursor);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    // Example: a per-branch type, a version on branch B, and another version on B already carrying
    // it: that other version is returned.
    return count > 0 ? level.end_with(conflicting, found) : level.end();
}

extern "C" tbs_status_t obj_add_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type,
                                     const vob_value_t *value, int replace, int no_comment,
                                     const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log) {
    constexpr const char *routine = "obj_add_attr";
    vob_read::trace_called(kModule, routine);
    // A local call must give every argument. A replay gives only the entry and takes the rest from
    // it.
    if (vobh == nullptr ||
        (entry == nullptr && (object == 0 || attr_type == 0 || value == nullptr || event == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // A replay always replaces a conflicting attribute, because the sending replica already
    // settled the conflict. The value and event come from the entry.
    if (write.replaying()) {
        if (const tbs_status_t status = admit_attr(write, kMkattr, &object, &attr_type); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        value = &write.body().body.mkattr.value;
        replace = 1;
        event = write.event();
    }
    // The type must be an attribute type; this is checked before the object's kind.
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE});
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = attributed_kind(vobh, routine, __LINE__, object, &mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (const tbs_status_t status = check_early_level(vobh, mtype, attr_type); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // The name is fetched once and reused in refusals and the event comment.
    const std::string name = type_name(vobh, attr_type);
    tbs_dbid_t element = 0;
    int occurs = 0;
    // The value is checked against the type, then the object's element and the type's occurrence
    // rule are read; the first failure stops the chain.
    tbs_status_t status = attype_check_value(vobh, attr_type, value);
    if (status == TBS_ST_OK) status = obj_get_elem(vobh, object, &element);
    if (status == TBS_ST_OK) status = type_get_occurs(vobh, attr_type, &occurs);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Example: a per-branch type applied to a branch object is refused here, before any access
    // check.
    if (occurs != TYPE_OCCURS_NONE && !is_version(mtype)) {
        imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_ATTR_VERSIONS_ONLY, name.c_str());
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (status = acc_check_modify_md(kOpMkattr, vobh, object, attr_type); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    tbs_dbid_t conflicting = 0;
    // Done after the access check, so a caller without the right learns nothing about existing
    // attributes.
    if (status = obj_find_conflicting_attr(vobh, attr_type, object, element, occurs, &conflicting);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Without replace, a conflict ends the write; refuse_conflict picks the message from where the
    // conflict lies.
    if (conflicting != 0 && replace == 0) {
        return write.fail(refuse_conflict(name, conflicting == object, occurs), __LINE__);
    }
    if (conflicting != 0) {
        // The right to remove is the caller's on the object given, not on the conflicting one.
        if (status = acc_check_modify_md(kOpRmattr, vobh, object, attr_type); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        // The old attribute is dropped from the conflicting object, which may be another version
        // in the same element or branch.
        if (const db_status_t db_status = db_obj_drop_attr(write.dbh(), conflicting, attr_type); db_status != DB_OK) {
            return write.fail_db(db_status, __LINE__);
        }
    }
    // The new value is written only after any conflicting copy is gone, so the scope never holds
    // two.
    if (status = store_value(vobh, write.dbh(), object, attr_type, value); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    std::string comment;
    // The comment is built only for a local write that did not ask for silence; otherwise the
    // event gets an empty comment.
    if (!write.replaying() && no_comment == 0) {
        if (status = added_comment(name, value, &comment); status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    tbs_dbid_t event_dbid = 0;
    // The attribute type is recorded with the event so that history shows which attribute changed.
    if (status = vob_write::record_event(vobh, object, VOB_EVKIND_MODIFY_MD, kOpMkattr, event, comment.c_str(),
                                         &event_dbid, attr_type);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Logging runs after the event so that the entry can carry the event's dbid.
    return log_attr_write(write, vobh, log, mtype, kMkattr, object, attr_type, value, event_dbid);
}

extern "C" tbs_status_t obj_drop_attr(vob_vob_h_t vobh, tbs_dbid_t object, tbs_dbid_t attr_type,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log) {
    constexpr const char *routine = "obj_drop_attr";
    vob_read::trace_called(kModule, routine);
    // Removal needs no value, so only the object, type and event are required locally.
    if (vobh == nullptr || (entry == nullptr && (object == 0 || attr_type == 0 || event == nullptr))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        if (const tbs_status_t status = admit_attr(write, kRmattr, &object, &attr_type); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        event = write.event();
    }
    if (const tbs_status_t status =
            vob_read::check_object(vobh, kModule, routine, __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE});
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    vob_mtype_t mtype = 0;
    tbs_status_t status = attributed_kind(vobh, routine, __LINE__, object, &mtype);
    // Chained: a kind that cannot carry attributes is refused before the access check runs.
    if (status == TBS_ST_OK) status = acc_check_modify_md(kOpRmattr, vobh, object, attr_type);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    const db_status_t db_status = db_obj_drop_attr(write.dbh(), object, attr_type);
    // A missing attribute is a user error naming the type, not a database failure.
    if (db_status == DB_NOT_FOUND) {
        imsg_print(IMSG_ERROR, _obj_vob_msg_table_adr(), OBJ_MSG_NO_ATTR, type_name(vobh, attr_type).c_str());
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (db_status != DB_OK) return write.fail_db(db_status, __LINE__);
    tbs_dbid_t event_dbid = 0;
    // Removal records its event without a comment text, unlike obj_add_attr.
    if (status = obj_add_event(vobh, object, VOB_EVKIND_MODIFY_MD, kOpRmattr, attr_type, event, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A null value leaves the rmattr body without a value.
    return log_attr_write(write, vobh, log, mtype, kRmattr, object, attr_type, nullptr, event_dbid);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({46}, {.write = [](const vob_replay::Call &call) {
                   // The zero and null arguments are placeholders that the entry replaces. log is
                   // 1 so that received entries are passed on, and replace is set to 1 inside
                   // obj_add_attr.
                   return obj_add_attr(call.vobh, 0, 0, nullptr, 0, 0, nullptr, call.entry, 1);
               }});
VOB_REPLAY_ROW({47}, {.write = [](const vob_replay::Call &call) {
                   // As above: object, type and event come from the received rmattr entry.
                   return obj_drop_attr(call.vobh, 0, 0, nullptr, call.entry, 1);
               }});
