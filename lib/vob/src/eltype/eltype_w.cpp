// Writes of element types: the definition step, creation, redefinition, deletion with or
// without the elements of the type, each logged or replayed where the VOB is replicated; the
// predefined element types.
#include <string>
#include <vector>

#include "../utl/utl_vocab.h"
#include "../replay_row.h"
#include "dbwirelib/db_type_procs.h"
#include "kssvclib/stg.h"
#include "../type/type_frame.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/elem_w.h"
#include "vobstorlib/eltype.h"
#include "vobstorlib/event.h"
#include "vobstorlib/event_w.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace {

// Writes report under the same catalog module as the reads, but with their own source part, so
// traces show which side failed.
constexpr vob_read::Module kModule{"vob/eltype", "lib/vob/eltype_w"};

// This creation kind is handed to type_write::TypeCreate. It holds the element-type meta type, the
// three creation op codes accepted on replay, the vocabulary term for a global create, a record
// builder over the mkeltype body and its eltype_oid field, and one further op code.
constexpr type_write::CreateKind kCreate{
    VOB_MTYPE_ELEM_TYPE,
    {VOB_OPLOG_OP_MKELTYPE_V2, VOB_OPLOG_OP_MKELTYPE_V3, VOB_OPLOG_OP_MKELTYPE},
    utl_vocab::k_op_create_global_eltype,
    type_write::creation_record<&type_write::Bodies::mkeltype, &vob_oplog_mkeltype_t::eltype_oid>,
    VOB_OPLOG_OP_MKELTYPE_SIDS};

// Each operation code goes both to the access check and to the recorded event, so a check and its
// event always name the same operation.
constexpr vob_op_t kOpRemoveType = 6;
constexpr vob_op_t kOpModifyType = 35;
constexpr vob_mtype_t kDirectoryElem = VOB_MTYPE_DIR_ELEM;
constexpr vob_mtype_t kFileElem = VOB_MTYPE_FILE_ELEM;
// A globalness of 3 leaves the global flag as it is. eltype_redefine accepts 0 to 3 and then skips
// type_mod_globalness and the flag step, while eltype_create_int accepts only 0 to 2.
constexpr int kGlobalnessAsIs = 3;
// These are the feature levels a write needs before it uses a newer capability: level 1 for a
// global or local-copy redefine and for a binary_delta_file subtype, and level 2 for any nonzero
// merge type.
constexpr int kFeatureLevelGlobal = 1;
constexpr int kFeatureLevelBinaryDelta = 1;
constexpr int kFeatureLevelMergetype = 2;
// This many elements are fetched per cursor pass while the elements of a type are deleted.
constexpr int kElemBatch = 32;
constexpr std::size_t kNameSize = 256;
constexpr std::size_t kCommentSize = 512;
// These are well-known object indexes. 51 is the slot the predefined binary_delta_file is recorded
// in by kBase, which is how check_binary_delta recognizes it.
constexpr int kWkVobObject = 1;
constexpr int kWkBinaryDelta = 51;

// The write's check of its element type: given and, while failure tracing is on, an element type.
tbs_status_t check_eltype(vob_vob_h_t vobh, const char *routine, int line, tbs_dbid_t eltype) {
    return vob_read::check_object(vobh, kModule, routine, line, eltype, {VOB_MTYPE_ELEM_TYPE});
}

// The catalog message is formatted into a fixed buffer and returned as a string that owns its
// text. name fills the text's %s when the text has one and is ignored otherwise.
std::string catalog_text(int message, const char *name = nullptr) {
    char text[kCommentSize] = "";
    imsg_snprintf(text, sizeof text, _eltype_vob_msg_table_adr(), message, name);
    return text;
}

// The element meta type a type under supertype gets: the supertype's, 0 counting as a file.
tbs_status_t elem_mtype_under(vob_vob_h_t vobh, tbs_dbid_t supertype, vob_mtype_t *elem_mtype) {
    if (const tbs_status_t status = eltype_get_elem_mtype(vobh, supertype, elem_mtype); status != TBS_ST_OK) {
        return status;
    }
    // Example: a supertype whose meta type reads back as VOB_MTYPE_NONE, as file_system_object is
    // made in kBase, gives its subtypes kFileElem, while a supertype of directory gives
    // kDirectoryElem.
    if (*elem_mtype == VOB_MTYPE_NONE) *elem_mtype = kFileElem;
    return TBS_ST_OK;
}

// A supertype that is the predefined "binary_delta_file" needs feature level 1.
tbs_status_t check_binary_delta(vob_vob_h_t vobh, tbs_dbid_t supertype) {
    tbs_dbid_t binary_delta = 0;
    // The well-known lookup runs even for supertype 0, so a failed lookup fails the check either
    // way.
    if (const tbs_status_t status = map_get_wk_obj(vobh, kWkBinaryDelta, &binary_delta); status != TBS_ST_OK) {
        return status;
    }
    // A supertype of 0 returns before the comparison, so an unset well-known id of 0 can never
    // count as a match.
    if (supertype == 0 || supertype != binary_delta) return TBS_ST_OK;
    return vob_write::require_feature_level(vobh, kFeatureLevelBinaryDelta,
                                            utl_vocab::k_op_create_binary_delta_eltype);
}

// Merge type 0 needs no feature level; any other value requires level 2.
tbs_status_t check_mergetype(vob_vob_h_t vobh, int merge_type) {
    if (merge_type == 0) return TBS_ST_OK;
    return vob_write::require_feature_level(vobh, kFeatureLevelMergetype, utl_vocab::k_op_create_eltype_mergetype);
}

using type_write::attr_type_oids;
using type_write::is_replicated;
using type_write::received_attr_types;

// The output is cleared first. A dbid of 0 means no object and yields the zero oid without a
// lookup, as for a type without a supertype.
tbs_status_t oid_of(vob_vob_h_t vobh, tbs_dbid_t dbid, tbs_oid_t *oid) {
    *oid = tbs_oid_t{};
    return dbid == 0 ? TBS_ST_OK : map_obj_get_oid(vobh, dbid, oid);
}

// The definition an element type is given by a create or a redefine.
struct Definition {
    // A null or empty manager means none was given.
    const char *manager = nullptr;
    vob_mtype_t elem_mtype = VOB_MTYPE_NONE;
    tbs_dbid_t supertype = 0;
    // Globalness is 0 to 2 from create and up to kGlobalnessAsIs from redefine. TYPE_GLOBAL sets
    // the global flag, and any other value except 3 clears it.
    int globalness = 0;
    const tbs_dbid_t *attr_types = nullptr;
    int count = 0;
    // Any nonzero preserve sets the preserve-time flag; 0 clears it.
    int preserve = 0;
    int merge_type = 0;
};

// The common definition step, in a write level of its own nested in the caller's.
tbs_status_t eltype_set_info(vob_vob_h_t vobh, tbs_dbid_t eltype, const Definition &definition) {
    constexpr const char *routine = "eltype_set_info";
    vob_read::trace_called(kModule, routine);
    // An empty manager string counts as null, so callers can pass a checked buffer that stayed
    // empty.
    const char *manager =
        definition.manager != nullptr && definition.manager[0] != '\0' ? definition.manager : nullptr;
    vob_read::Level level(vobh, kModule, routine);
    if (const tbs_status_t status = level.start_write(); status != TBS_ST_OK) return status;
    if (definition.supertype != 0) {
        if (const tbs_status_t status = check_eltype(vobh, routine, __LINE__, definition.supertype);
            status != TBS_ST_OK) {
            return level.fail(status, __LINE__);
        }
    }
    // Only a non-directory type that has a supertype but no manager of its own must inherit one.
    // TBS_ST_NOT_FOUND is reported as a manager that must be supplied. The name found is only a
    // probe and is thrown away.
    if (definition.elem_mtype != kDirectoryElem && definition.supertype != 0 && manager == nullptr) {
        char inherited[kNameSize] = "";
        const tbs_status_t status =
            type_find_mgr_name(vobh, definition.supertype, nullptr, sizeof inherited, inherited);
        if (status == TBS_ST_NOT_FOUND) {
            imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_NEED_MANAGER);
            return level.fail(TBS_ST_FAILED, __LINE__);
        }
        if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    }
    // With no manager the type stores an empty string, and the manager is then looked up through
    // the supertype as above.
    if (const db_status_t db_status =
            db_type_set_info(level.dbh(), eltype, 0, definition.elem_mtype, manager != nullptr ? manager : "");
        db_status != DB_OK) {
        return level.fail_db(db_status, __LINE__);
    }
    // The steps run in this order and stop at the first failure: preserve flag, supertype link,
    // global flag, attribute types, merge type.
    tbs_status_t status = obj_set_flag(vobh, eltype, OBJ_FLAG_PRESERVE_TIME, definition.preserve != 0 ? 1 : 0);
    if (status == TBS_ST_OK && definition.supertype != 0) {
        status = type_set_supertype(vobh, eltype, definition.supertype);
    }
    if (status == TBS_ST_OK && definition.globalness != kGlobalnessAsIs) {
        status = obj_set_flag(vobh, eltype, OBJ_FLAG_GLOBAL, definition.globalness == TYPE_GLOBAL ? 1 : 0);
    }
    // The attribute types are set even with count 0.
    if (status == TBS_ST_OK) status = type_set_attr_types(vobh, eltype, definition.attr_types, definition.count);
    if (status == TBS_ST_OK) status = obj_set_mergetype(vobh, eltype, definition.merge_type);
    if (status != TBS_ST_OK) return level.fail(status, __LINE__);
    return level.end();
}

}  // namespace

extern "C" tbs_status_t eltype_create_int(vob_vob_h_t vobh, const char *name, vob_mtype_t elem_mtype,
                                          tbs_dbid_t supertype, int globalness, int count, int preserve,
                                          int merge_type, const vob_event_info_t *event,
                                          const vob_oplog_entry_t *entry, int log, tbs_dbid_t *eltype,
                                          const char *manager, const tbs_dbid_t *attr_types) {
    constexpr const char *routine = "eltype_create_int";
    vob_read::trace_called(kModule, routine);
    // The output is cleared first, so every early return leaves 0.
    if (eltype != nullptr) *eltype = 0;
    // Arguments are checked only on a local call. A replayed entry carries its own values, so
    // name, event and attribute types may be null then.
    if (vobh == nullptr || eltype == nullptr ||
        (entry == nullptr && (name == nullptr || event == nullptr || globalness < 0 || globalness > 2 ||
                              count < 0 || (count > 0 && attr_types == nullptr)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    type_write::TypeCreate create(vobh, kModule, routine, kCreate, entry, log);
    type_write::NewType made;
    made.name = name;
    made.globalness = globalness;
    made.event = event;
    // The definition takes globalness from made after start, so whatever start leaves there is
    // what gets applied.
    if (const tbs_status_t status = create.start(&made); status != TBS_ST_OK) return create.fail(status, __LINE__);
    Definition definition{manager, elem_mtype, supertype, made.globalness, attr_types, count, preserve, merge_type};
    std::vector<tbs_dbid_t> received;
    tbs_status_t status = TBS_ST_OK;
    // On replay every definition field comes from the received mkeltype body, not from the
    // arguments.
    if (create.replaying()) {
        const vob_oplog_mkeltype_t &record = create.body().body.mkeltype;
        definition.manager = record.mgr_name_p;
        definition.elem_mtype = record.elem_mtype;
        definition.preserve = record.preserve_time ? 1 : 0;
        // Only VOB_OPLOG_OP_MKELTYPE carries a merge type. The V2, V3 and SIDS records give 0.
        definition.merge_type = entry->op == VOB_OPLOG_OP_MKELTYPE ? static_cast<int>(record.mergetype) : 0;
        status = oplog_oid_to_dbid(vobh, &record.supertype_eltype_oid, &definition.supertype);
        if (status == TBS_ST_OK) status = received_attr_types(vobh, record.attype_count, record.attype_oids, &received);
        // attr_types points into received, which must not grow before eltype_set_info has run.
        definition.attr_types = received.data();
        definition.count = static_cast<int>(received.size());
        // On replay only a V2 record repeats the binary_delta feature-level check. A local call
        // always checks both the supertype and the merge type.
        if (status == TBS_ST_OK && entry->op == VOB_OPLOG_OP_MKELTYPE_V2) {
            status = check_binary_delta(vobh, definition.supertype);
        }
    } else {
        status = check_binary_delta(vobh, supertype);
        if (status == TBS_ST_OK) status = check_mergetype(vobh, merge_type);
    }
    if (status != TBS_ST_OK) return create.fail(status, __LINE__);
    tbs_dbid_t made_dbid = 0;
    if (status = create.make(&made, &made_dbid); status != TBS_ST_OK) return create.fail(status, __LINE__);
    // The manager check reads the manager of every element type, the new one included.
    if (const db_status_t db_status = db_type_set_info(create.dbh(), made_dbid, 0, definition.elem_mtype, "");
        db_status != DB_OK) {
        return create.fail_db(db_status, __LINE__);
    }
    // checked_manager receives the manager name as utl_check_mgr_name returns it; the third
    // argument tells that call whether this is a replay. With no manager the buffer stays empty,
    // which eltype_set_info treats as none.
    char checked_manager[kNameSize] = "";
    if (definition.manager != nullptr && definition.manager[0] != '\0') {
        if (status = utl_check_mgr_name(vobh, definition.manager, create.replaying() ? 1 : 0, sizeof checked_manager,
                                        checked_manager);
            status != TBS_ST_OK) {
            return create.fail(status, __LINE__);
        }
    }
    // From here on the definition points at the local buffer, which outlives both eltype_set_info
    // and the record built below.
    definition.manager = checked_manager;
    if (status = eltype_set_info(vobh, made_dbid, definition); status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    vob_oplog_data_t body{};
    std::vector<tbs_oid_t> oids;
    vob_oplog_mkeltype_t &record = body.body.mkeltype;
    // Only a local create fills the mkeltype record; on replay body stays zeroed.
    if (!create.replaying()) {
        // The record holds pointers to checked_manager and oids, both locals that stay alive until
        // create.finish returns.
        record.mgr_name_p = checked_manager;
        record.elem_mtype = definition.elem_mtype;
        record.preserve_time = definition.preserve != 0;
        record.mergetype = static_cast<vob_mergetype_t>(definition.merge_type);
        status = oid_of(vobh, definition.supertype, &record.supertype_eltype_oid);
        // The oids come from the caller's count and attr_types, which on a local create match the
        // definition's.
        if (status == TBS_ST_OK) status = attr_type_oids(vobh, attr_types, count, &oids);
        record.attype_count = count;
        record.attype_oids = oids.data();
        if (status != TBS_ST_OK) return create.fail(status, __LINE__);
    }
    // The new id is published only after finish succeeds. If finish fails, its status is returned
    // unchanged and *eltype is still 0.
    if (status = create.finish(made, made_dbid, &body); status != TBS_ST_OK) return status;
    *eltype = made_dbid;
    return TBS_ST_OK;
}

extern "C" tbs_status_t eltype_create(vob_vob_h_t vobh, const char *name, const char *manager, tbs_dbid_t supertype,
                                      int globalness, int acquire, const tbs_dbid_t *attr_types, int count,
                                      int preserve, int merge_type, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry, tbs_dbid_t *eltype) {
    (void)acquire;
    // elem_mtype stays VOB_MTYPE_NONE on replay, where eltype_create_int takes it from the record
    // instead.
    vob_mtype_t elem_mtype = VOB_MTYPE_NONE;
    if (entry == nullptr) {
        if (eltype != nullptr) *eltype = 0;
        // A local create must name a supertype, because the new type's meta type comes only from
        // it.
        if (supertype == 0) return vob_read::internal_error(kModule, __LINE__);
        if (const tbs_status_t status = elem_mtype_under(vobh, supertype, &elem_mtype); status != TBS_ST_OK) {
            return status;
        }
    }
    // log is always 1 here, as it is from Defaults::make.
    return eltype_create_int(vobh, name, elem_mtype, supertype, globalness, count, preserve, merge_type, event, entry,
                             1, eltype, manager, attr_types);
}

extern "C" tbs_status_t eltype_redefine(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *manager,
                                        tbs_dbid_t supertype, int globalness, const tbs_dbid_t *attr_types,
                                        int count, int preserve, int merge_type, const vob_event_info_t *event,
                                        const vob_oplog_entry_t *entry, int mastership) {
    constexpr const char *routine = "eltype_redefine";
    vob_read::trace_called(kModule, routine);
    // A local call must pass an event, a globalness from 0 to kGlobalnessAsIs, and attribute types
    // whenever count is positive.
    if (vobh == nullptr || (entry == nullptr && (event == nullptr || globalness < 0 || globalness > kGlobalnessAsIs ||
                                                 count < 0 || (count > 0 && attr_types == nullptr)))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    Definition definition{manager, VOB_MTYPE_NONE, supertype, globalness, attr_types, count, preserve, merge_type};
    std::vector<tbs_dbid_t> received;
    tbs_status_t status = TBS_ST_OK;
    // On replay the entry must be one of the three modeltype ops. The type, the supertype and the
    // attribute types are mapped from oids to local ids before any other field is taken.
    if (write.replaying()) {
        status = type_write::admit(&write, kModule,
                                   {VOB_OPLOG_OP_MODELTYPE_V2, VOB_OPLOG_OP_MODELTYPE_V3, VOB_OPLOG_OP_MODELTYPE});
        const vob_oplog_modeltype_t &record = write.body().body.modeltype;
        if (status == TBS_ST_OK) status = write.dbid_of(record.eltype_oid, &eltype);
        if (status == TBS_ST_OK) status = write.dbid_of(record.supertype_eltype_oid, &definition.supertype);
        if (status == TBS_ST_OK) status = received_attr_types(vobh, record.attype_count, record.attype_oids, &received);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        definition.manager = record.mgr_name_p;
        definition.elem_mtype = record.elem_mtype;
        definition.preserve = record.preserve_time ? 1 : 0;
        // V2 records carry no globalness and give 0; V3 records and the newest op carry one. Only
        // the newest op carries a merge type.
        definition.globalness = entry->op == VOB_OPLOG_OP_MODELTYPE_V2 ? 0 : static_cast<int>(record.globalness);
        definition.merge_type = entry->op == VOB_OPLOG_OP_MODELTYPE ? static_cast<int>(record.mergetype) : 0;
        definition.attr_types = received.data();
        definition.count = static_cast<int>(received.size());
        // The event of the received entry replaces the null that the replay row passes in.
        event = write.event();
    } else {
        // Making a type global or a local copy needs feature level 1. A local call with supertype
        // 0 keeps elem_mtype NONE and is refused just below.
        if (globalness == TYPE_GLOBAL || globalness == TYPE_LOCAL_COPY) {
            status = vob_write::require_feature_level(vobh, kFeatureLevelGlobal, utl_vocab::k_op_modify_global_eltype);
        }
        if (status == TBS_ST_OK && supertype != 0) status = elem_mtype_under(vobh, supertype, &definition.elem_mtype);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    status = check_eltype(vobh, routine, __LINE__, eltype);
    // A redefine always needs a supertype, whether local or replayed. A supertype of 0 is treated
    // as an internal error.
    if (status == TBS_ST_OK && definition.supertype == 0) status = vob_read::internal_error(kModule, __LINE__);
    if (status == TBS_ST_OK) status = check_mergetype(vobh, definition.merge_type);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpModifyType, vobh, eltype, 0, mastership);
    bool replicated = false;
    if (status == TBS_ST_OK) status = is_replicated(vobh, &replicated);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // On a replicated VOB a redefine is accepted only by replay.
    if (replicated && !write.replaying()) {
        imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_REDEFINE_REPLICATED);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    char checked_manager[kNameSize] = "";
    if (definition.manager != nullptr && definition.manager[0] != '\0') {
        if (status = utl_check_mgr_name(vobh, definition.manager, write.replaying() ? 1 : 0, sizeof checked_manager,
                                        checked_manager);
            status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    definition.manager = checked_manager;
    // The manager names before and after eltype_set_info are compared, as type_find_mgr_name
    // reports them, to tell whether the redefine changed the manager.
    char old_manager[kNameSize] = "";
    if (status = type_find_mgr_name(vobh, eltype, nullptr, sizeof old_manager, old_manager); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Globalness is changed before the definition step. That step then sets the global flag again,
    // unless globalness is kGlobalnessAsIs.
    if (definition.globalness != kGlobalnessAsIs) {
        if (status = type_mod_globalness(vobh, eltype, definition.globalness, event); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    if (status = eltype_set_info(vobh, eltype, definition); status != TBS_ST_OK) return write.fail(status, __LINE__);
    char new_manager[kNameSize] = "";
    if (status = type_find_mgr_name(vobh, eltype, nullptr, sizeof new_manager, new_manager); status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // A changed manager is refused while the type has elements, and on a local call also while any
    // subtype has elements.
    if (std::string(old_manager) != new_manager) {
        int has_elems = 0;
        if (status = type_objs_exist(vobh, eltype, &has_elems); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
        if (has_elems != 0) {
            imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_MANAGER_WITH_ELEMS);
            return write.fail(TBS_ST_FAILED, __LINE__);
        }
        if (!write.replaying()) {
            int subtype_count = 0;
            // The subtype ids are copied out of the heap area and freed at once, so the early
            // returns in the loop leave nothing allocated.
            tbs_dbid_t *subtypes = nullptr;
            if (status = type_get_subtypes(vobh, eltype, STG_AREA_HEAP, &subtype_count, &subtypes);
                status != TBS_ST_OK) {
                return write.fail(status, __LINE__);
            }
            const std::vector<tbs_dbid_t> below(subtypes, subtypes + subtype_count);
            stg_free(subtypes);
            for (const tbs_dbid_t subtype : below) {
                if (status = type_objs_exist(vobh, subtype, &has_elems); status != TBS_ST_OK) {
                    return write.fail(status, __LINE__);
                }
                // The first subtype found with elements is named in the error; the rest are not
                // checked.
                if (has_elems == 0) continue;
                char subtype_name[kNameSize] = "";
                obj_get_name_sil(vobh, subtype, sizeof subtype_name, subtype_name);
                imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_MANAGER_WITH_SUBTYPE_ELEMS,
                           subtype_name);
                return write.fail(TBS_ST_FAILED, __LINE__);
            }
        }
    }
    tbs_dbid_t event_dbid = 0;
    // Only a local write stores the catalog's change comment on the modify event; a replay records
    // an empty comment.
    const std::string comment = write.replaying() ? std::string() : catalog_text(ELTYPE_MSG_CHANGED);
    if (status = vob_write::record_event(vobh, eltype, VOB_EVKIND_MODIFY, kOpModifyType, event, comment.c_str(),
                                         &event_dbid);
        status != TBS_ST_OK) {
        return write.fail(status, __LINE__);
    }
    // Only a replayed entry reaches here on a replicated VOB: it is appended as received.
    if (write.replaying()) {
        if (status = write.append(write.body(), event_dbid); status != TBS_ST_OK) return write.fail(status, __LINE__);
    }
    return write.end();
}

namespace {

// The elements of the next batch of the type. The cursor is closed at once: the caller
// deletes them, which a cursor left open would count past.
tbs_status_t elem_batch(vob_vob_h_t vobh, tbs_dbid_t eltype, std::vector<tbs_dbid_t> *elements) {
    // The buffer is refilled from the start on each call, because a fresh cursor over the type
    // sees only the elements not yet deleted.
    elements->assign(kElemBatch, 0);
    ob_cursor_t *cursor = nullptr;
    int count = 0;
    const tbs_status_t status = type_next_objs(vobh, eltype, &cursor, kElemBatch, elements->data(), &count);
    ob_cursor_close(vobh, &cursor);
    // On success the batch is cut to the count returned; on failure it is left empty.
    elements->resize(status == TBS_ST_OK ? static_cast<std::size_t>(count) : 0);
    return status;
}

}  // namespace

extern "C" tbs_status_t eltype_delete_elems(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *view,
                                            const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                            int log_elems, int log_all) {
    constexpr const char *routine = "eltype_delete_elems";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    // On replay, a short write level only admits the entry and maps its type oid. It ends before
    // the deletions so they can run in transactions of their own, and no view is used then.
    if (write.replaying()) {
        tbs_status_t status = write.start();
        if (status != TBS_ST_OK) return status;
        status = type_write::admit(&write, kModule, {VOB_OPLOG_OP_RMALL_OF_ELTYPE});
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.rmtype.type_oid, &eltype);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        event = write.event();
        view = nullptr;
        if (status = write.end(); status != TBS_ST_OK) return status;
    }
    // This checks the caller's type on a local call, or the replayed id, as an element type.
    if (const tbs_status_t status = check_eltype(vobh, routine, __LINE__, eltype); status != TBS_ST_OK) return status;
    // Each element goes in transactions of its own.
    for (std::vector<tbs_dbid_t> elements;;) {
        // The loop ends only when a fresh batch comes back empty. Example: 70 elements go in
        // batches of 32, 32 and 6, then an empty batch stops the loop. log_elems is passed on to
        // each elem_delete.
        if (const tbs_status_t status = elem_batch(vobh, eltype, &elements); status != TBS_ST_OK) return status;
        if (elements.empty()) break;
        for (const tbs_dbid_t element : elements) {
            if (const tbs_status_t status = elem_delete(vobh, element, view, event, log_elems); status != TBS_ST_OK) {
                return status;
            }
        }
    }
    // The remove-all itself is logged through the same write object with log_all, after every
    // element is gone.
    return type_write::log_remove_all(write, vobh, VOB_OPLOG_OP_RMALL_OF_ELTYPE, eltype, log_all);
}

extern "C" tbs_status_t eltype_delete(vob_vob_h_t vobh, tbs_dbid_t eltype, int remove_all,
                                      const vob_event_info_t *event, const char *view,
                                      const vob_oplog_entry_t *entry, int mastership) {
    constexpr const char *routine = "eltype_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || (entry == nullptr && event == nullptr)) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    // A replayed delete always removes the elements as well, so remove_all is forced to 1.
    if (write.replaying()) {
        tbs_status_t status = type_write::admit(&write, kModule, {VOB_OPLOG_OP_RMELTYPE});
        if (status == TBS_ST_OK) status = write.dbid_of(write.body().body.rmtype.type_oid, &eltype);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        event = write.event();
        remove_all = 1;
    }
    // The name is read before deletion, for the refusal messages and for the destroy comment.
    char name[kNameSize] = "";
    tbs_status_t status = check_eltype(vobh, routine, __LINE__, eltype);
    if (status == TBS_ST_OK) status = map_obj_get_name(vobh, eltype, sizeof name, name);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpRemoveType, vobh, eltype, 0, mastership);
    bool replicated = false;
    if (status == TBS_ST_OK) status = is_replicated(vobh, &replicated);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    // Deletion is refused on a replicated VOB, whether the call is local or replayed.
    if (replicated) {
        imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_DELETE_REPLICATED);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (remove_all != 0) {
        int level = 0;
        if (status = map_get_feature_level(vobh, &level); status != TBS_ST_OK) return write.fail(status, __LINE__);
        // Example: a local call on a VOB at feature level 0 passes 1 and 1, logging each element
        // and the remove-all. At level 1 or more it passes 1 and 0. A replay passes 0 and 0.
        const int local = write.replaying() ? 0 : 1;
        // The elements go in transactions of their own; the delete starts afresh after them.
        if (status = write.end(); status != TBS_ST_OK) return status;
        // entry is null, so eltype_delete_elems runs as a local call on the id already mapped
        // here.
        if (status = eltype_delete_elems(vobh, eltype, view, event, nullptr, local, local != 0 && level < 1 ? 1 : 0);
            status != TBS_ST_OK) {
            return status;
        }
        // On replay the restarted write calls admit_sequence and reads the event again before the
        // delete goes on.
        if (status = write.start(); status != TBS_ST_OK) return status;
        if (write.replaying()) {
            if (status = write.admit_sequence(); status != TBS_ST_OK) return write.fail(status, __LINE__);
            event = write.event();
        }
    }
    // Three refusals follow in order: remaining elements, subtypes, and references from trigger
    // type restriction lists. Each one names the type.
    int found = 0;
    if (status = type_objs_exist(vobh, eltype, &found); status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (found != 0) {
        imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_ELEMS_EXIST, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (status = type_has_subtype(vobh, eltype, &found); status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (found != 0) {
        imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_HAS_SUBTYPES, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    if (status = type_refd_by_trtype(vobh, eltype, &found); status != TBS_ST_OK) return write.fail(status, __LINE__);
    if (found != 0) {
        imsg_print(IMSG_ERROR, _eltype_vob_msg_table_adr(), ELTYPE_MSG_TRTYPE_REFERENCES, name);
        return write.fail(TBS_ST_FAILED, __LINE__);
    }
    // The destroy event is recorded on well-known object 1, not on the deleted type. On a local
    // call it carries the catalog's destroyed comment with the type's name.
    tbs_dbid_t vob_object = 0;
    tbs_dbid_t event_dbid = 0;
    status = obj_delete(vobh, eltype, event);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, kWkVobObject, &vob_object);
    if (status == TBS_ST_OK) {
        const std::string comment = write.replaying() ? std::string() : catalog_text(ELTYPE_MSG_DESTROYED, name);
        status = vob_write::record_event(vobh, vob_object, VOB_EVKIND_DESTROY_SUBOBJ, kOpRemoveType, event,
                                         comment.c_str(), &event_dbid);
    }
    // The name cache is flushed only after the delete and its event have both succeeded.
    if (status == TBS_ST_OK) status = map_name_cache_action(vobh, MAP_CACHE_FLUSH);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

namespace {

// One predefined element type. Its supertype and manager are given as names and resolved at
// creation, message is its creation comment, and wk_index is the well-known slot it is recorded
// in.
struct Predefined {
    const char *name;
    vob_mtype_t elem_mtype;
    const char *supertype;  // null: none
    const char *manager;    // null: inherited
    int message;
    int wk_index;
};

// Order matters here: each supertype comes earlier in the list than the types that name it,
// because make looks supertypes up by name.
constexpr Predefined kBase[] = {
    {"file_system_object", VOB_MTYPE_NONE, nullptr, nullptr, ELTYPE_MSG_FSO_COMMENT, 4},
    {"directory", kDirectoryElem, "file_system_object", "directory", ELTYPE_MSG_DIRECTORY_COMMENT, 5},
    {"file", kFileElem, "file_system_object", "whole_copy", ELTYPE_MSG_FILE_COMMENT, 7},
    {"compressed_file", kFileElem, "file", "z_whole_copy", ELTYPE_MSG_COMPRESSED_FILE_COMMENT, 18},
    {"text_file", kFileElem, "file", "text_file_delta", ELTYPE_MSG_TEXT_FILE_COMMENT, 8},
    {"compressed_text_file", kFileElem, "text_file", "z_text_file_delta", ELTYPE_MSG_COMPRESSED_TEXT_COMMENT, 19},
    {"binary_delta_file", kFileElem, "file", "binary_delta", ELTYPE_MSG_BINARY_DELTA_COMMENT, 51},
};
// This type is made only when current is exactly -1 and map_get_vob_type reports 1 or 2. Its null
// manager is inherited from binary_delta_file.
constexpr Predefined kProcessDef = {"process_def_object", kFileElem, "binary_delta_file", nullptr,
                                    ELTYPE_MSG_PROCESS_DEF_COMMENT, 53};
constexpr Predefined kMsWord = {"ms_word", kFileElem, "file", "_ms_word", ELTYPE_MSG_MS_WORD_COMMENT, 73};
// kLevel4 reuses the names xml, html and mirth and the slots 71, 72 and 74, with binary_delta_file
// as supertype, so the level-2 types must be renamed first.
constexpr Predefined kLevel2[] = {
    {"xml", kFileElem, "text_file", "_xml", ELTYPE_MSG_XML_COMMENT, 71},
    {"html", kFileElem, "text_file", "_html", ELTYPE_MSG_HTML_COMMENT, 72},
    {"mirth", kFileElem, "text_file", "_mirth", ELTYPE_MSG_MIRTH_COMMENT, 74},
};
constexpr Predefined kLevel4[] = {
    {"xml", kFileElem, "binary_delta_file", "_xml2", ELTYPE_MSG_XML_COMMENT, 71},
    {"html", kFileElem, "binary_delta_file", "_html2", ELTYPE_MSG_HTML_COMMENT, 72},
    {"mirth", kFileElem, "binary_delta_file", "_mirth2", ELTYPE_MSG_MIRTH_COMMENT, 74},
    {"qdm", kFileElem, "binary_delta_file", "_qdm2", ELTYPE_MSG_QDM_COMMENT, 78},
    {"mirthrt", kFileElem, "binary_delta_file", "_mirthrt", ELTYPE_MSG_MIRTHRT_COMMENT, 79},
};
// The level-2 types superseded at level 4, with the comments that then describe them.
constexpr struct {
    int wk_index;
    int message;
} kDeprecated[] = {
    {71, ELTYPE_MSG_XML_DEPRECATED},
    {72, ELTYPE_MSG_HTML_DEPRECATED},
    {74, ELTYPE_MSG_MIRTH_DEPRECATED},
};
// Before these are made, any type already holding one of these names is renamed with the suffix
// _v7.1.
constexpr Predefined kLevel7[] = {
    {"utf8_file", kFileElem, "file", "utf8_file_delta", ELTYPE_MSG_UTF8_COMMENT, 82},
    {"utf16le_file", kFileElem, "file", "utf16le_file_delta", ELTYPE_MSG_UTF16LE_COMMENT, 83},
    {"utf16be_file", kFileElem, "file", "utf16be_file_delta", ELTYPE_MSG_UTF16BE_COMMENT, 84},
    {"utf32le_file", kFileElem, "file", "utf32le_file_delta", ELTYPE_MSG_UTF32LE_COMMENT, 85},
    {"utf32be_file", kFileElem, "file", "utf32be_file_delta", ELTYPE_MSG_UTF32BE_COMMENT, 86},
};

// The predefined types of one feature-level step, made in the caller's transaction.
class Defaults {
public:
    Defaults(vob_vob_h_t vobh, const vob_event_info_t *event) : vobh_(vobh), event_(event) {}

    // Makes the type with its comment and records it as its well-known object.
    tbs_status_t make(const Predefined &type) {
        // A null supertype leaves 0, as for file_system_object.
        tbs_dbid_t supertype = 0;
        if (type.supertype != nullptr) {
            if (const tbs_status_t status = type_lookup(vobh_, VOB_MTYPE_ELEM_TYPE, type.supertype, 0, &supertype);
                status != TBS_ST_OK) {
                return status;
            }
        }
        // described points into comment, so the string must live until eltype_create_int returns.
        const std::string comment = catalog_text(type.message);
        vob_event_info_t described = *event_;
        described.comment = const_cast<char *>(comment.c_str());
        tbs_dbid_t made = 0;
        // Defaults are local creations: no entry, globalness 0, no attribute types, preserve and
        // merge type 0, and log 1.
        if (const tbs_status_t status =
                eltype_create_int(vobh_, type.name, type.elem_mtype, supertype, 0, 0, 0, 0, &described, nullptr, 1,
                                  &made, type.manager, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        // The new id is recorded in its well-known slot, which check_binary_delta and
        // deprecate_level2 read back later.
        return ob_set_wk_obj(vobh_, type.wk_index, made, 1, nullptr);
    }
    template <std::size_t N>
    tbs_status_t make_all(const Predefined (&types)[N]) {
        for (const Predefined &type : types) {
            if (const tbs_status_t status = make(type); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }

    // Appends suffix to the name of type; with announce, says so (message 30).
    tbs_status_t rename(tbs_dbid_t type, const char *suffix, bool announce) {
        char name[kNameSize] = "";
        if (const tbs_status_t status = map_obj_get_name(vobh_, type, sizeof name, name); status != TBS_ST_OK) {
            return status;
        }
        const std::string renamed = std::string(name) + suffix;
        if (const tbs_status_t status =
                obj_set_name(vobh_, type, renamed.c_str(), 0, event_, nullptr, 0, 0, 0, 0, nullptr);
            status != TBS_ST_OK) {
            return status;
        }
        if (announce) imsg_print(IMSG_PLAIN, _eltype_vob_msg_table_adr(), ELTYPE_MSG_RENAMING, name, renamed.c_str());
        return TBS_ST_OK;
    }
    // The same for a type of the name, when there is one.
    tbs_status_t rename_named(const char *name, const char *suffix) {
        tbs_dbid_t type = 0;
        const tbs_status_t status = type_lookup(vobh_, VOB_MTYPE_ELEM_TYPE, name, 0, &type);
        // A missing type is not an error, since there is nothing to move out of the way.
        if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;
        if (status != TBS_ST_OK) return status;
        return rename(type, suffix, true);
    }
    // The level-2 "xml", "html" and "mirth" become "*_v5.0", their creation comments replaced.
    tbs_status_t deprecate_level2() {
        for (const auto &old : kDeprecated) {
            tbs_dbid_t type = 0;
            tbs_status_t status = map_get_wk_obj(vobh_, old.wk_index, &type);
            // A slot holding 0 means the level-2 type was never made, so it is skipped.
            if (status == TBS_ST_OK && type == 0) continue;
            if (status == TBS_ST_OK) status = rename(type, "_v5.0", false);
            tbs_dbid_t created = 0;
            // The type's creation event is found and its comment replaced with the deprecated
            // text.
            if (status == TBS_ST_OK) status = obj_find_event(vobh_, type, VOB_EVKIND_CREATE, 0, &created, nullptr);
            if (status == TBS_ST_OK) {
                status = event_change_comment(vobh_, created, catalog_text(old.message).c_str(),
                                              EVENT_COMMENT_REPLACE, nullptr);
            }
            if (status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }

private:
    vob_vob_h_t vobh_;
    const vob_event_info_t *event_;
};

// Each step runs when current is below its level and target reaches that level, so a jump over
// several levels runs every step in order. Example: current -1 and target 7 on kind 1 makes kBase,
// kProcessDef and kMsWord, skips kLevel2 because level 4 is also reached, then makes kLevel4 and
// kLevel7. Current 2 and target 4 deprecates the level-2 types, renames any qdm and makes kLevel4.
tbs_status_t define_defaults(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event) {
    int kind = 0;
    if (const tbs_status_t status = map_get_vob_type(vobh, &kind); status != TBS_ST_OK) return status;
    Defaults defaults(vobh, event);
    tbs_status_t status = TBS_ST_OK;
    if (current < 0 && target >= 0) status = defaults.make_all(kBase);
    // kProcessDef needs current to be exactly -1, while kBase takes any negative current.
    if (status == TBS_ST_OK && current == -1 && target > 0 && (kind == 1 || kind == 2)) {
        status = defaults.make(kProcessDef);
    }
    // When level 4 is reached in the same move, kLevel2 is never made, so no deprecation or
    // renaming is needed for it.
    const bool to_level4 = current < 4 && target > 3;
    if (status == TBS_ST_OK && current < 2 && target > 1) {
        status = defaults.make(kMsWord);
        if (status == TBS_ST_OK && !to_level4) status = defaults.make_all(kLevel2);
    }
    if (status == TBS_ST_OK && to_level4) {
        // Level-2 types exist to deprecate only when the VOB already stood at level 2 or 3; coming
        // from below 2, they were never made.
        if (current == 2 || current == 3) status = defaults.deprecate_level2();
        if (status == TBS_ST_OK) status = defaults.rename_named("qdm", "_v5.0");
        if (status == TBS_ST_OK) status = defaults.make_all(kLevel4);
    }
    if (status == TBS_ST_OK && current < 7 && target > 6) {
        for (const Predefined &type : kLevel7) {
            if (status == TBS_ST_OK) status = defaults.rename_named(type.name, "_v7.1");
        }
        if (status == TBS_ST_OK) status = defaults.make_all(kLevel7);
    }
    return status;
}

}  // namespace

extern "C" tbs_status_t eltype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                              const vob_event_info_t *event) {
    constexpr const char *routine = "eltype_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    // One write level spans every step, so a failure at any step fails the whole move between
    // levels.
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = define_defaults(vobh, current_level, target_level, event); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    return frame.end();
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({VOB_OPLOG_OP_MKELTYPE_V2, VOB_OPLOG_OP_MKELTYPE_V3, VOB_OPLOG_OP_MKELTYPE_SIDS,
                VOB_OPLOG_OP_MKELTYPE},
               {.write = [](const vob_replay::Call &call) {
                   // The replay rows pass only the handle and the entry. Every other argument is
                   // zero or null, and each write takes its values from the entry.
                   tbs_dbid_t made = 0;
                   return eltype_create(call.vobh, nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, nullptr, call.entry,
                                        &made);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_MODELTYPE_V2, VOB_OPLOG_OP_MODELTYPE_V3, VOB_OPLOG_OP_MODELTYPE},
               {.write = [](const vob_replay::Call &call) {
                   // With an entry, eltype_redefine maps the type id from the record, so the 0
                   // passed here is never used.
                   return eltype_redefine(call.vobh, 0, nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, call.entry, 0);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_RMELTYPE}, {.write = [](const vob_replay::Call &call) {
                   // A replayed delete forces remove_all to 1 and logs neither the elements nor
                   // the remove-all.
                   return eltype_delete(call.vobh, 0, 0, nullptr, nullptr, call.entry, 0);
               }});
VOB_REPLAY_ROW({VOB_OPLOG_OP_RMALL_OF_ELTYPE}, {.write = [](const vob_replay::Call &call) {
                   // Replayed element removals pass 1 for both logging flags, unlike the path
                   // through eltype_delete on replay, which passes 0 for both.
                   return eltype_delete_elems(call.vobh, 0, nullptr, nullptr, call.entry, 1, 1);
               }});
