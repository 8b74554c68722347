// Renaming of named objects: the rename body with its name generation, check, event and log
// entry, and the replay of received rename entries.
#include <cstring>
#include <string>

#include "../replay_row.h"
#include "../write_frame.h"
#include "dbwirelib/db_object_procs.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/chkpnt.h"
#include "vobstorlib/map.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/pfl_baseline.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace obj_rename {

constexpr vob_read::Module kModule{"vob/obj", "lib/vob/obj_w_rename"};
// Operation code for the access checks and the event of every rename.
constexpr vob_op_t kOpRename = 66;
// Log entry codes: 71 is the general rename, while 29 and 4 are the type and replica forms written
// below feature level 1. All three are replayed by the row at the end.
constexpr vob_oplog_op_t kLogRnreplica = 4;
constexpr vob_oplog_op_t kLogRntype = 29;
constexpr vob_oplog_op_t kLogRename = 71;
constexpr int kCombineAppend = 2;
// Size of every name buffer; a name of up to 255 characters fits with its NUL.
constexpr std::size_t kNameSize = 256;
// Flag bit read to warn before renaming a predefined object.
constexpr vob_object_flags_t kPredefined = 0x1;

// renameable is the union of 12, 24, these type kinds and the process kinds.
bool type_kind(vob_mtype_t m) { return (m >= 13 && m <= 18) || m == 20 || m == 27 || m == 29 || m == 43 || m == 44; }
// 29 is a type kind rather than a process kind, so renaming it does not require feature level 1.
bool process_kind(vob_mtype_t m) { return m == 28 || (m >= 30 && m <= 42); }
bool renameable(vob_mtype_t m) { return m == 12 || type_kind(m) || m == 24 || process_kind(m); }
// Kinds whose rename is written to the log when asked. A renameable kind outside this set, such as
// 12 or 17, is renamed without a log entry even when log is set.
bool logged(vob_mtype_t m) {
    return (m >= 1 && m <= 3) || (m >= 5 && m <= 8) || m == 10 || m == 11 || (m >= 13 && m <= 16) || m == 18 ||
           m == 20 || m == 24 || m == 25 || (m >= 27 && m <= 44);
}

// The rename record of a received entry: the object's oid and the new name.
struct Record {
    // Both point into the body returned by write.body().
    const tbs_oid_t *oid;
    const char *name;
};

// Admits a received entry by its code: 71 needs feature level 1; 29 and 4 nothing.
tbs_status_t admit(vob_vob_h_t vobh, vob_write::LoggedWrite &write, Record *record) {
    const vob_oplog_op_t op = write.entry()->op;
    if (op == kLogRename) {
        if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, 1, "v3 rename");
            status != TBS_ST_OK) {
            return status;
        }
    } else if (op != kLogRntype && op != kLogRnreplica) {
        return vob_read::internal_error(kModule, __LINE__);
    }
    if (const tbs_status_t status = write.admit(); status != TBS_ST_OK) return status;
    const vob_oplog_data_t &body = write.body();
    if (op == kLogRename) {
        *record = {&body.body.rename.obj_oid, body.body.rename.name_p};
    } else if (op == kLogRntype) {
        *record = {&body.body.rntype.type_oid, body.body.rntype.name_p};
    } else {
        *record = {&body.body.rnreplica.replica_oid, body.body.rnreplica.name_p};
    }
    return TBS_ST_OK;
}

// The name to check by the kind's naming rule (see the table of name generation).
tbs_status_t candidate_name(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, const char *given,
                            char (&candidate)[kNameSize]) {
    // Null and empty both count as no name.
    const bool none = given == nullptr || given[0] == '\0';
    const char *name = given != nullptr ? given : "";
    switch (mtype) {
    case VOB_MTYPE_ACTIVITY: {
        tbs_dbid_t type = 0;
        if (const tbs_status_t status = map_obj_get_type(vobh, dbid, &type); status != TBS_ST_OK) return status;
        // Generator results are returned directly, skipping the length check at the end.
        return type_gen_name(vobh, type, name, sizeof candidate, candidate);
    }
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
    case 42:
        return type_pfl_gen_name(vobh, mtype, name, sizeof candidate, candidate);
    case 33:
        if (none) {
            vob_checkpoint_info_t info{};
            // The checkpoint's activity seeds the name. The info is freed whether or not
            // generation succeeds, and the generation status is returned.
            if (const tbs_status_t status = chkpnt_get_info(vobh, dbid, STG_AREA_HEAP, &info); status != TBS_ST_OK) {
                return status;
            }
            const tbs_status_t status = chkpnt_gen_name(vobh, info.activity, sizeof candidate, candidate);
            chkpnt_free_info(vobh, &info);
            return status;
        }
        break;
    case 41:
        if (none) {
            vob_pfl_baseline_info_t info{};
            if (const tbs_status_t status = pfl_baseline_get_info(vobh, dbid, STG_AREA_HEAP, &info);
                status != TBS_ST_OK) {
                return status;
            }
            // The same applies to a baseline, seeded from its parent.
            const tbs_status_t status = pfl_baseline_gen_name(vobh, info.parent, sizeof candidate, candidate);
            pfl_baseline_free_info(vobh, &info);
            return status;
        }
        break;
    default:
        if (none) {
            imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Name generation is not supported for %s objects.\n",
                       utl_mtype_to_str(mtype));
            return TBS_ST_FAILED;
        }
        break;
    }
    // A copied name longer than 255 characters fails as too long.
    if (std::strlen(name) >= sizeof candidate) return vob_read::too_long(kModule, __LINE__);
    std::strcpy(candidate, name);
    return TBS_ST_OK;
}

// The word naming the object's kind in the event comment: its selector keyword for the
// process kinds that have one, else the meta type's name.
const char *kind_word(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype) {
    if (mtype == 28 || mtype == 33 || (mtype >= 35 && mtype <= 42)) {
        int kind = 0;
        if (obj_get_selector_kind(vobh, dbid, &kind) == TBS_ST_OK) {
            const char *word = utl_objsel_kind_to_str(kind);
            if (word != nullptr && word[0] != '\0') return word;
        }
    }
    return utl_mtype_to_str(mtype);
}

// A new entry's body: 71 from feature level 1, below it 29 for types and 4 for a replica.
tbs_status_t new_body(vob_vob_h_t vobh, tbs_dbid_t dbid, vob_mtype_t mtype, const char *name,
                      vob_oplog_data_t *body) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return status;
    tbs_oid_t oid{};
    if (dbid != 0) {
        if (const tbs_status_t status = map_obj_get_oid(vobh, dbid, &oid); status != TBS_ST_OK) return status;
    }
    char *text = const_cast<char *>(name != nullptr ? name : "");
    if (level >= 1) {
        body->op = kLogRename;
        body->body.rename = {oid, text};
    } else if (mtype == VOB_MTYPE_REPLICA) {
        body->op = kLogRnreplica;
        body->body.rnreplica = {oid, text};
    } else {
        body->op = kLogRntype;
        body->body.rntype = {oid, text};
    }
    return TBS_ST_OK;
}

// Arguments of a rename. On replay, name, number_if_taken, conflict_replica and event are replaced
// from the entry.
struct Request {
    const char *name;
    int number_if_taken;
    const vob_event_info_t *event;
    const vob_oplog_entry_t *entry;
    int log;
    // Nonzero adds UTL_NAME_CHECK_CHARS to the name check.
    int check_chars;
    tbs_dbid_t conflict_replica;
    // out_buffer receives the final name only when it is non-null and out_size is nonzero.
    size_t out_size;
    char *out_buffer;
    // Nonzero selects acc_check_simple_modify_no_root with this value instead of the plain modify
    // check.
    int access;
};

// Renames dbid, or the object a received entry names. Steps: meta type check, feature level for
// process kinds, access checks (local only), name generation and check, refusal of an unchanged
// name, database update, event, optional log entry, name cache flush, then copy of the final name.
tbs_status_t rename(vob_vob_h_t vobh, tbs_dbid_t dbid, Request request) {
    constexpr const char *routine = "obj_set_name";
    vob_read::trace_called(kModule, routine);
    if (request.entry == nullptr && (vobh == nullptr || dbid == 0)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, request.entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    if (write.replaying()) {
        Record record{};
        if (const tbs_status_t status = admit(vobh, write, &record); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (const tbs_status_t status = write.dbid_of(*record.oid, &dbid); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        request.name = record.name;
        // A replay never numbers a taken name and checks conflicts against the replica the entry
        // came from.
        request.number_if_taken = 0;
        request.conflict_replica = write.origin();
        request.event = write.event();
    }
    vob_mtype_t mtype = VOB_MTYPE_NONE;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, dbid, &mtype); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    if (!renameable(mtype)) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__,
                          0, routine, utl_mtype_to_str(mtype));
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    // Process kinds need feature level 1, on replay as well.
    if (process_kind(mtype)) {
        if (const tbs_status_t status = vob_write::require_feature_level_named(vobh, 1, "rename type");
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // A received rename was checked at its master: the checks of this replica would refuse
    // the change of an object mastered elsewhere.
    tbs_status_t status = TBS_ST_OK;
    if (!write.replaying()) {
        status = request.access != 0 ? acc_check_simple_modify_no_root(kOpRename, vobh, dbid, request.access, 1)
                                     : acc_check_simple_modify(kOpRename, vobh, dbid, 0);
        if (status == TBS_ST_OK) status = acc_check_modmaster_blocked(vobh, dbid, mtype, kOpRename);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // Read before the change so the comment can quote it and an unchanged name can be refused.
    char old_name[kNameSize] = "";
    if (status = map_obj_get_name(vobh, dbid, sizeof old_name, old_name); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    char candidate[kNameSize] = "";
    if (status = candidate_name(vobh, dbid, mtype, request.name, candidate); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    char final_name[kNameSize] = "";
    // The check writes the name actually used into final_name, and every later step uses that
    // name.
    if (status = utl_check_obj_name(vobh, mtype, candidate, request.conflict_replica, request.number_if_taken,
                                    request.check_chars != 0 ? UTL_NAME_CHECK_CHARS : 0, sizeof final_name,
                                    final_name);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Example: renaming "a" to "a" fails here, before the database is touched.
    if (std::strcmp(final_name, old_name) == 0) {
        imsg_print(IMSG_ERROR, nullptr, IMSG_LITERAL, "Old and new names are identical: \"%s\".\n", final_name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    // A local rename of a predefined object, replicas aside, only warns and then proceeds.
    if (!write.replaying() && mtype != VOB_MTYPE_REPLICA) {
        int predefined = 0;
        if (status = obj_get_flag(vobh, dbid, kPredefined, &predefined); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (predefined != 0) {
            imsg_print(IMSG_WARNING, nullptr, IMSG_LITERAL, "Renaming predefined %s \"%s\" to \"%s\"!\n",
                       utl_mtype_to_str(mtype), old_name, final_name);
        }
    }
    if (const db_status_t db_status = db_obj_set_name(write.dbh(), dbid, final_name); db_status != DB_OK) {
        return write.fail_db(db_status, __LINE__);
    }
    std::string comment;
    // A replay records its event with an empty comment.
    if (!write.replaying()) {
        comment = std::string("Changed name of ") + kind_word(vobh, dbid, mtype) + " from \"" + old_name + "\" to \"" +
                  final_name + "\".";
    }
    tbs_dbid_t event_dbid = 0;
    if (status = obj_add_event_com(vobh, dbid, VOB_EVKIND_MODIFY, kOpRename, 0, request.event, comment.c_str(),
                                   kCombineAppend, &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // On replay the body stays zeroed; only a local rename builds one, from the caller's name.
    if (request.log != 0 && logged(mtype)) {
        vob_oplog_data_t body{};
        if (!write.replaying()) status = new_body(vobh, dbid, mtype, request.name, &body);
        if (status == TBS_ST_OK) status = write.append(body, event_dbid);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    // Flushed so that later lookups by name do not see the old name.
    map_name_cache_action(vobh, MAP_CACHE_FLUSH);
    if (request.out_buffer != nullptr && request.out_size != 0) {
        // A final name that does not fit out_size together with its NUL fails the write.
        if (std::strlen(final_name) >= request.out_size) return write.fail(vob_read::too_long(kModule, __LINE__), __LINE__);
        std::strcpy(request.out_buffer, final_name);
    }
    return write.end();
}

}  // namespace obj_rename

// Rename with a conflict replica for the name check and the plain modify access check.
extern "C" tbs_status_t obj_set_name_genl(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name, int number_if_taken,
                                          const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log,
                                          int check_chars, int unused, tbs_dbid_t conflict_replica, size_t out_size,
                                          char *out_buffer) {
    (void)unused;
    return obj_rename::rename(vobh, dbid,
                              {name, number_if_taken, event, entry, log, check_chars, conflict_replica, out_size,
                               out_buffer, 0});
}

// Rename with no conflict replica and the plain modify access check.
extern "C" tbs_status_t obj_set_name(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name, int number_if_taken,
                                     const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log,
                                     int check_chars, int unused, size_t out_size, char *out_buffer) {
    (void)unused;
    return obj_rename::rename(vobh, dbid,
                              {name, number_if_taken, event, entry, log, check_chars, 0, out_size, out_buffer, 0});
}

// Rename whose local access check uses access when it is nonzero.
extern "C" tbs_status_t obj_set_name_int(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *name, int number_if_taken,
                                         const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log,
                                         int check_chars, int unused, size_t out_size, char *out_buffer,
                                         int access) {
    (void)unused;
    return obj_rename::rename(vobh, dbid,
                              {name, number_if_taken, event, entry, log, check_chars, 0, out_size, out_buffer,
                               access});
}

// Received codes 4, 29 and 71 replay through obj_set_name with log 1, so a received rename of a
// logged kind also passes through write.append.
VOB_REPLAY_ROW({4, 29, 71}, {.write = [](const vob_replay::Call &call) {
                   return obj_set_name(call.vobh, 0, nullptr, 0, nullptr, call.entry, 1, 0, 0, 0, nullptr);
               }});
