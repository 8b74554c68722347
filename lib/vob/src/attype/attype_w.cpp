// Writes of attribute types: creation, redefinition, deletion with or without the attributes
// of the type, each logged in a replicated VOB and replayed from its entry; the value info
// they store; the predefined types.
#include <iterator>
#include <string>
#include <vector>

#include "../ob/ob_cursor_internal.h"
#include "../utl/utl_vocab.h"
#include "../type/type_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ob_cursor.h"
#include "vobstorlib/ob_w.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/val.h"
#include "../define_default.h"
#include "../replay_row.h"

namespace {

// The identity passed to every vob_read, vob_write and type_write helper below for traces and
// error reports; its first string is the same name as this module's message catalog.
constexpr vob_read::Module kModule{"vob/attype", "lib/vob/attype_w"};

// Ties attribute-type creation to its object type, the three op codes of the mkattype log entry,
// the vocabulary op checked for a global create, and the record accessor that finds attype_oid in
// the mkattype body.
constexpr type_write::CreateKind kCreate{
    VOB_MTYPE_ATTR_TYPE,
    {VOB_OPLOG_OP_MKATTYPE_V2, VOB_OPLOG_OP_MKATTYPE_V3, VOB_OPLOG_OP_MKATTYPE},
    utl_vocab::k_op_create_global_attype,
    type_write::creation_record<&type_write::Bodies::mkattype, &vob_oplog_mkattype_t::attype_oid>};


// The operation passed both to acc_check_modify_type and to the MODIFY event of a redefinition.
constexpr vob_op_t kOpModifyType = 35;
// attype_redefine accepts globalness 0 to 3; with 3 it skips both the feature-level check and
// type_mod_globalness, whereas attype_create accepts only 0 to 2.
constexpr int kGlobalnessAsIs = 3;
constexpr int kFeatureLevelGlobal = 1;
// How many attributes attype_delete_attrs asks the cursor for per fetch.
constexpr int kAttrBatch = 32;
// Cursor batch for settle_listing_types; a replay fetches this many per call, while a local delete
// fetches one at a time because any hit already refuses.
constexpr int kTypeBatch = 32;
// Compared with map_get_vob_type's result to decide whether PromotionLevel is made.
constexpr int kProjectVob = 2;
// Well-known object indices under which make_predefined records the hyperlink text types and
// PromotionLevel.
constexpr int kWkFromText = 11;
constexpr int kWkToText = 12;
constexpr int kWkPromotionLevel = 77;

// Either bound alone counts as a range, so one-sided ranges are allowed.
bool has_bound(const vob_attype_vinfo_t &vinfo) { return vinfo.lower_bound != nullptr || vinfo.upper_bound != nullptr; }

// A range and an enumeration together are no value info: the internal error, 1072.
tbs_status_t check_rule(const vob_attype_vinfo_t &vinfo, const char *routine, int line) {
    // Passes when there is no bound or no enumeration; for example, a lower bound with enum_count
    // 2 fails here, before any transaction is opened.
    if (!has_bound(vinfo) || vinfo.enum_count == 0) return TBS_ST_OK;
    return vob_read::invalid_arg(kModule, routine, line);
}

// __LINE__ here reports this line, not the caller's.
tbs_status_t check_attr_type(vob_vob_h_t vobh, const char *routine, tbs_dbid_t attr_type) {
    return vob_read::check_object(vobh, kModule, routine, __LINE__, attr_type, {VOB_MTYPE_ATTR_TYPE});
}

// Builds the event comment from a message of this module's catalog; the replaying flag is
// forwarded so type_write can word a replayed change differently.
std::string comment(bool replaying, int message, const char *name = nullptr) {
    return type_write::comment(replaying, _attype_vob_msg_table_adr(), message, name);
}

using type_write::is_replicated;

// The database forms of a value info's values, released (inside the caller's transaction)
// when it goes.
class DbValues {
public:
    // Slot layout after convert: 0 default, 1 lower, 2 upper, 3 on the enumerated values.
    explicit DbValues(vob_vob_h_t vobh) : vobh_(vobh) {}
    DbValues(const DbValues &) = delete;
    DbValues &operator=(const DbValues &) = delete;
    ~DbValues() {
        // Every slot is passed to val_free_dbvalue, including empty ones for absent values and
        // those added before a failed conversion, so no early return in convert leaks.
        for (db_attr_value_t &value : values_) val_free_dbvalue(vobh_, &value);
    }
    // Converts the default, the bounds and the enumerated values, in that order.
    tbs_status_t convert(const vob_attype_vinfo_t &vinfo) {
        // Exact capacity for the fixed layout, e.g. five enumerated values give 8 slots; a
        // negative count is treated as zero.
        values_.reserve(3 + static_cast<std::size_t>(vinfo.enum_count > 0 ? vinfo.enum_count : 0));
        // All three are added even when null, so the fixed indices 0 to 2 used by the accessors
        // hold whatever is absent.
        for (const vob_value_t *value : {vinfo.default_value, vinfo.lower_bound, vinfo.upper_bound}) {
            if (const tbs_status_t status = add(value); status != TBS_ST_OK) return status;
        }
        // The enumerated values start at slot 3, which is where enums() points.
        for (int i = 0; i < vinfo.enum_count; ++i) {
            if (const tbs_status_t status = add(&vinfo.enum_values[i]); status != TBS_ST_OK) return status;
        }
        return TBS_ST_OK;
    }
    // These accessors are meaningful only after convert returned OK; before that the vector lacks
    // the slots they index.
    const db_attr_value_t *default_value() const { return &values_[0]; }
    const db_attr_value_t *lower() const { return &values_[1]; }
    const db_attr_value_t *upper() const { return &values_[2]; }
    const db_attr_value_t *enums() const { return values_.data() + 3; }

private:
    // An absent value takes an empty slot.
    tbs_status_t add(const vob_value_t *value) {
        // The slot is value-initialized and kept even when conversion fails, so the destructor
        // still sees it.
        db_attr_value_t &converted = values_.emplace_back();
        return value == nullptr ? TBS_ST_OK : val_value_to_dbvalue(vobh_, value, &converted);
    }

    vob_vob_h_t vobh_;
    std::vector<db_attr_value_t> values_;
};

// A missing bound is NONE whatever its flag; e.g. a present lower bound with lower_exclusive 1
// gives DB_BOUND_EXCLUSIVE, with 0 INCLUSIVE.
db_bound_kind_t bound_kind(const vob_value_t *bound, tbs_boolean_t exclusive) {
    if (bound == nullptr) return DB_BOUND_NONE;
    return exclusive != 0 ? DB_BOUND_EXCLUSIVE : DB_BOUND_INCLUSIVE;
}

// The value layer's refusal of bounds that contradict each other or of a default outside the
// rule (its message printed), else 0.
tbs_status_t check_consistency(const vob_attype_vinfo_t &vinfo) {
    tbs_status_t status = TBS_ST_OK;
    // With both bounds, the upper must lie above the lower and the lower below the upper, each
    // honouring the other's exclusive flag; e.g. lower 5 exclusive and upper 5 fails the first
    // check.
    if (vinfo.lower_bound != nullptr && vinfo.upper_bound != nullptr) {
        status = val_check_in_range(vinfo.lower_bound, vinfo.lower_exclusive, nullptr, 0, vinfo.upper_bound);
        if (status == TBS_ST_OK) {
            status = val_check_in_range(nullptr, 0, vinfo.upper_bound, vinfo.upper_exclusive, vinfo.lower_bound);
        }
    }
    // Without a default only the bounds are checked; a failed bounds check returns before the
    // default is looked at.
    if (status != TBS_ST_OK || vinfo.default_value == nullptr) return status;
    // check_rule already forbids range and enumeration together, so a default is checked against
    // at most one of them.
    if (has_bound(vinfo)) {
        return val_check_in_range(vinfo.lower_bound, vinfo.lower_exclusive, vinfo.upper_bound, vinfo.upper_exclusive,
                                  vinfo.default_value);
    }
    if (vinfo.enum_count >= 1) return val_check_in_enums(vinfo.enum_values, vinfo.enum_count, vinfo.default_value);
    return TBS_ST_OK;
}

// The stored records of the type, inside the caller's write level; a database failure is
// 1001 with its status in *db_failure. The database values are released before the return.
tbs_status_t store_info(vob_vob_h_t vobh, db_db_h_t dbh, const vob_attype_vinfo_t &vinfo, tbs_dbid_t attr_type,
                        vob_occurs_t occurs, int master_kind, db_status_t *db_failure) {
    // Converted first, so a bad value fails before any stored record is touched.
    DbValues values(vobh);
    if (const tbs_status_t status = values.convert(vinfo); status != TBS_ST_OK) return status;
    // The old default, enumeration and bounds are all cleared first, so a redefinition that drops
    // one leaves nothing of it behind; each step runs only while the previous one returned DB_OK.
    db_status_t db_status = db_attr_type_delete_default(dbh, attr_type);
    if (db_status == DB_OK) db_status = db_attr_type_delete_enum(dbh, attr_type);
    if (db_status == DB_OK) db_status = db_attr_type_delete_bounds(dbh, attr_type);
    // Stores the occurrence rule on the type record.
    if (db_status == DB_OK) db_status = db_type_set_info(dbh, attr_type, occurs, 0, nullptr);
    // Only shared and unshared change the mastership; any other kind leaves it as stored. A
    // failure here is a tbs status, so db_failure stays DB_OK and the caller reports it as an
    // ordinary failure.
    if (db_status == DB_OK && (master_kind == TYPE_MASTER_SHARED || master_kind == TYPE_MASTER_UNSHARED)) {
        if (const tbs_status_t status = type_set_master_kind(vobh, attr_type, master_kind); status != TBS_ST_OK) {
            return status;
        }
    }
    // The value type is always written; default, bounds and enumeration follow only when present.
    if (db_status == DB_OK) db_status = db_attr_type_set_info(dbh, attr_type, vinfo.vtype, 0);
    if (db_status == DB_OK && vinfo.default_value != nullptr) {
        db_status = db_attr_type_set_default(dbh, attr_type, values.default_value());
    }
    if (db_status == DB_OK && has_bound(vinfo)) {
        // The exclusive flag of an absent bound is ignored and its empty slot is passed along with
        // DB_BOUND_NONE.
        db_status = db_attr_type_set_bounds(dbh, attr_type, bound_kind(vinfo.lower_bound, vinfo.lower_exclusive),
                                            values.lower(), bound_kind(vinfo.upper_bound, vinfo.upper_exclusive),
                                            values.upper());
    }
    if (db_status == DB_OK && vinfo.enum_count >= 1) {
        db_status = db_attr_type_set_enum(dbh, attr_type, values.enums(), vinfo.enum_count);
    }
    if (db_status == DB_OK) return TBS_ST_OK;
    *db_failure = db_status;
    return TBS_ST_FAILED;
}

// Validates the value info and stores it with the occurrence rule and mastership kind.
tbs_status_t attype_set_info(vob_vob_h_t vobh, const vob_attype_vinfo_t &vinfo, tbs_dbid_t attr_type,
                             vob_occurs_t occurs, int master_kind) {
    constexpr const char *routine = "attype_set_info";
    // The rule check runs before the write level is opened, so a malformed value info costs no
    // transaction.
    if (const tbs_status_t status = check_rule(vinfo, routine, __LINE__); status != TBS_ST_OK) return status;
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    // Consistency is checked inside the level, so the failure goes through frame.fail and the
    // level is closed.
    if (const tbs_status_t status = check_consistency(vinfo); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    db_status_t db_failure = DB_OK;
    const tbs_status_t status = store_info(vobh, frame.dbh(), vinfo, attr_type, occurs, master_kind, &db_failure);
    // db_failure is tested first, since store_info also returns TBS_ST_FAILED for a database error
    // and this path reports the database status itself.
    if (db_failure != DB_OK) return frame.fail_db(db_failure, __LINE__);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

}  // namespace

// Local when entry is null, using name, vinfo, event and globalness; replayed from the entry
// otherwise, where those arguments may be null and occurs and the value info come from the entry
// body.
extern "C" tbs_status_t attype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                      int acquire, int master_kind, const vob_attype_vinfo_t *vinfo,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log,
                                      tbs_dbid_t *attr_type) {
    constexpr const char *routine = "attype_create";
    vob_read::trace_called(kModule, routine);
    (void)acquire;
    // Cleared first so a caller sees 0 on every failure; it is set only after finish succeeds.
    if (attr_type != nullptr) *attr_type = 0;
    // A replay needs only vobh, attr_type and entry, which is why the replay row passes null name,
    // vinfo and event.
    if (vobh == nullptr || attr_type == nullptr ||
        (entry == nullptr && (name == nullptr || vinfo == nullptr || event == nullptr || globalness < 0 ||
                              globalness > 2))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (entry == nullptr) {
        // A local value info is checked before any write starts; a replayed one is not checked
        // here.
        if (const tbs_status_t status = check_rule(*vinfo, routine, __LINE__); status != TBS_ST_OK) return status;
    } else {
        // A received entry's event is taken before its code is looked at.
        vob_event_info_t *received = nullptr;
        if (const tbs_status_t status = oplog_get_event(vobh, entry, &received); status != TBS_ST_OK) return status;
    }
    type_write::TypeCreate create(vobh, kModule, routine, kCreate, entry, log);
    type_write::NewType made;
    made.name = name;
    made.globalness = globalness;
    made.master_kind = master_kind;
    made.event = event;
    if (const tbs_status_t status = create.start(&made); status != TBS_ST_OK) return create.fail(status, __LINE__);
    // While replaying, occurs and the value info come from the received body; the struct copy
    // shares its value pointers with that body.
    const vob_occurs_t stored_occurs = create.replaying() ? create.body().body.mkattype.occurs : occurs;
    const vob_attype_vinfo_t stored_vinfo = create.replaying() ? create.body().body.mkattype.vinfo : *vinfo;
    tbs_dbid_t made_dbid = 0;
    if (const tbs_status_t status = create.make(&made, &made_dbid); status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    // made.master_kind is the value as left by start and make, not the master_kind argument.
    if (const tbs_status_t status = attype_set_info(vobh, stored_vinfo, made_dbid, stored_occurs, made.master_kind);
        status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    // The body is filled in both modes, carrying the stored occurs and value info to finish.
    vob_oplog_data_t body{};
    body.body.mkattype.occurs = stored_occurs;
    body.body.mkattype.vinfo = stored_vinfo;
    if (const tbs_status_t status = create.finish(made, made_dbid, &body); status != TBS_ST_OK) return status;
    *attr_type = made_dbid;
    return TBS_ST_OK;
}

namespace {

// N is stricter than O when it differs and O is none, or N is one per element, or N is one
// per branch where O was one per version.
bool stricter(int old_occurs, int occurs) {
    // Examples: version to branch is stricter, branch to version is not, and an unchanged rule
    // never is.
    return occurs != old_occurs && (old_occurs == TYPE_OCCURS_NONE || occurs == TYPE_OCCURS_PER_ELEMENT ||
                                    (occurs == TYPE_OCCURS_PER_BRANCH && old_occurs == TYPE_OCCURS_PER_VERSION));
}

// Prints the catalog message, then hands back whichever status the caller chose.
tbs_status_t refuse(int message, tbs_status_t status) {
    imsg_print(IMSG_ERROR, _attype_vob_msg_table_adr(), message);
    return status;
}

// The refusals of a redefinition to occurs and vtype, inside the caller's level. checking: the
// check without change (a value-type change refused with 1001, not 1035; shared to unshared
// refused here rather than by the mastership change).
tbs_status_t refuse_redefinition(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs, vob_vtype_t vtype,
                                 int master_kind, bool checking) {
    vob_vtype_t old_vtype = 0;
    int old_occurs = 0;
    tbs_status_t status = attype_get_vtype(vobh, attr_type, &old_vtype);
    if (status == TBS_ST_OK) status = type_get_occurs(vobh, attr_type, &old_occurs);
    if (status != TBS_ST_OK) return status;
    const bool new_vtype = vtype != old_vtype;
    const bool tighter = stricter(old_occurs, static_cast<int>(occurs));
    int attrs = 0;
    // Attributes are counted only when the value type changes or the rule tightens; otherwise
    // attrs stays 0 and neither attribute refusal can fire.
    if ((new_vtype || tighter) && (status = attype_attrs_exist(vobh, attr_type, &attrs)) != TBS_ST_OK) return status;
    bool replicated = false;
    if (status = is_replicated(vobh, &replicated); status != TBS_ST_OK) return status;
    int kind = TYPE_MASTER_NONE;
    // Outside a replicated VOB the redefinition reads no mastership, so kind stays NONE and shared
    // is false.
    if ((replicated || checking) && (status = type_get_master_kind(vobh, attr_type, &kind)) != TBS_ST_OK) {
        return status;
    }
    if (checking && kind == TYPE_MASTER_SHARED && master_kind == TYPE_MASTER_UNSHARED) {
        imsg_print(IMSG_ERROR, _type_vob_msg_table_adr(), TYPE_MSG_SHARED_TO_UNSHARED);
        return TBS_ST_FAILED;
    }
    // The same value-type refusal is FAILED for the check and RETRY_2 for the redefinition itself.
    const tbs_status_t vtype_refusal = checking ? TBS_ST_FAILED : TBS_ST_RETRY_2;
    const bool shared = replicated && kind == TYPE_MASTER_SHARED;
    // Shared mastership is tested before existing attributes, so a shared type with attributes
    // reports the shared message.
    if (new_vtype && shared) return refuse(ATTYPE_MSG_VTYPE_SHARED, vtype_refusal);
    if (new_vtype && attrs != 0) return refuse(ATTYPE_MSG_VTYPE_WITH_ATTRS, vtype_refusal);
    if (tighter && attrs != 0) return refuse(ATTYPE_MSG_STRICTER_WITH_ATTRS, TBS_ST_FAILED);
    // In a shared replicated type any change of rule is refused, looser ones too.
    if (shared && static_cast<int>(occurs) != old_occurs) return refuse(ATTYPE_MSG_RULE_SHARED, TBS_ST_FAILED);
    return TBS_ST_OK;
}

// A local change of globalness to other than ordinary or as-is needs feature level 1.
tbs_status_t check_globalness_level(vob_vob_h_t vobh, int globalness) {
    // Example: globalness 1 or 2 needs feature level 1; 0 and 3 pass at any level.
    if (globalness == 0 || globalness == kGlobalnessAsIs) return TBS_ST_OK;
    return vob_write::require_feature_level(vobh, kFeatureLevelGlobal, utl_vocab::k_op_modify_global_attype);
}

}  // namespace

extern "C" tbs_status_t attype_redefine(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs, int globalness,
                                        int master_kind, const vob_attype_vinfo_t *vinfo,
                                        const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                        int mastership) {
    constexpr const char *routine = "attype_redefine";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr ||
        (entry == nullptr && (vinfo == nullptr || globalness < 0 || globalness > kGlobalnessAsIs))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    if (entry == nullptr) {
        if (const tbs_status_t status = check_rule(*vinfo, routine, __LINE__); status != TBS_ST_OK) return status;
    }
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    if (const tbs_status_t status = write.start(); status != TBS_ST_OK) return status;
    vob_attype_vinfo_t stored_vinfo{};
    // A replay overrides every argument from the record; MODATTYPE_V2 entries are treated as
    // globalness 0, so type_mod_globalness still runs for them.
    if (write.replaying()) {
        tbs_status_t status =
            type_write::admit(&write, kModule, {VOB_OPLOG_OP_MODATTYPE_V2, VOB_OPLOG_OP_MODATTYPE});
        const vob_oplog_modattype_t &record = write.body().body.modattype;
        if (status == TBS_ST_OK) status = write.dbid_of(record.attype_oid, &attr_type);
        if (status != TBS_ST_OK) return write.fail(status, __LINE__);
        occurs = record.occurs;
        stored_vinfo = record.vinfo;
        master_kind = static_cast<int>(record.master_kind);
        globalness = entry->op == VOB_OPLOG_OP_MODATTYPE_V2 ? 0 : static_cast<int>(record.globalness);
        event = write.event();
    } else {
        stored_vinfo = *vinfo;
        // The feature-level check applies only to local changes, not to replayed entries.
        if (const tbs_status_t status = check_globalness_level(vobh, globalness); status != TBS_ST_OK) {
            return write.fail(status, __LINE__);
        }
    }
    // Order: the type must exist, then access is checked, then the refusals, and only then is
    // anything stored.
    tbs_status_t status = check_attr_type(vobh, routine, attr_type);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpModifyType, vobh, attr_type, 0, mastership);
    if (status == TBS_ST_OK) {
        status = refuse_redefinition(vobh, attr_type, occurs, stored_vinfo.vtype, master_kind, false);
    }
    if (status == TBS_ST_OK) status = attype_set_info(vobh, stored_vinfo, attr_type, occurs, master_kind);
    // As-is leaves globalness untouched; any other value, including 0, is written.
    if (status == TBS_ST_OK && globalness != kGlobalnessAsIs) {
        status = type_mod_globalness(vobh, attr_type, globalness, event);
    }
    tbs_dbid_t event_dbid = 0;
    if (status == TBS_ST_OK) {
        // The event id is kept because the log entry is appended against it.
        status = vob_write::record_event(vobh, attr_type, VOB_EVKIND_MODIFY, kOpModifyType, event,
                                         comment(write.replaying(), ATTYPE_MSG_CHANGED).c_str(), &event_dbid);
    }
    bool replicated = false;
    if (status == TBS_ST_OK) status = is_replicated(vobh, &replicated);
    vob_oplog_data_t body{};
    // A log body is built only for a local change in a replicated VOB; feature level 1 or higher
    // selects the op whose record carries globalness, else MODATTYPE_V2.
    if (status == TBS_ST_OK && !write.replaying() && replicated) {
        int level = 0;
        status = map_get_feature_level(vobh, &level);
        body.op = level >= 1 ? VOB_OPLOG_OP_MODATTYPE : VOB_OPLOG_OP_MODATTYPE_V2;
        vob_oplog_modattype_t &record = body.body.modattype;
        record.occurs = occurs;
        record.vinfo = stored_vinfo;
        record.master_kind = static_cast<vob_master_kind_t>(master_kind);
        record.globalness = static_cast<vob_globalness_t>(globalness);
        // The record is filled even if reading the feature level failed, but the oid is looked up
        // only on success and the failure stops the append.
        if (status == TBS_ST_OK) status = map_obj_get_oid(vobh, attr_type, &record.attype_oid);
    }
    // A replay appends the received body unchanged; a local write appends the body built above,
    // still zeroed when the VOB is not replicated.
    if (status == TBS_ST_OK) status = write.append(write.replaying() ? write.body() : body, event_dbid);
    if (status != TBS_ST_OK) return write.fail(status, __LINE__);
    return write.end();
}

// Runs the checks of attype_redefine in a plain read level with checking set, so nothing is
// changed or logged; the feature-level check comes first here.
extern "C" tbs_status_t attype_redefine_check(vob_vob_h_t vobh, tbs_dbid_t attr_type, vob_occurs_t occurs,
                                              int globalness, int master_kind, const vob_attype_vinfo_t *vinfo,
                                              int mastership) {
    constexpr const char *routine = "attype_redefine_check";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || vinfo == nullptr || globalness < 0 || globalness > kGlobalnessAsIs) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    tbs_status_t status = check_globalness_level(vobh, globalness);
    if (status == TBS_ST_OK) status = check_attr_type(vobh, routine, attr_type);
    if (status == TBS_ST_OK) status = acc_check_modify_type(kOpModifyType, vobh, attr_type, 0, mastership);
    if (status == TBS_ST_OK) status = refuse_redefinition(vobh, attr_type, occurs, vinfo->vtype, master_kind, true);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

// The only argument check is vobh, because a replay (nonzero entry) supplies the type through
// type_write::remove_instances.
extern "C" tbs_status_t attype_delete_attrs(vob_vob_h_t vobh, tbs_dbid_t attr_type, const vob_event_info_t *event,
                                            const vob_oplog_entry_t *entry, int log_each, int log_all) {
    constexpr const char *routine = "attype_delete_attrs";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    return type_write::remove_instances(
        vobh, kModule, routine, VOB_MTYPE_ATTR_TYPE, VOB_OPLOG_OP_RMALL_OF_ATTYPE, kAttrBatch, attr_type, event, entry, log_all,
        [&](ob_cursor_t **cursor, int max, tbs_dbid_t *objects, int *count) {
            // Fetches up to kAttrBatch objects carrying attributes of the type per cursor call.
            return attype_next_objs(vobh, attr_type, 0, cursor, max, objects, count);
        },
        [&](tbs_dbid_t object, const vob_event_info_t *removal) {
            // Each attribute is dropped on its own object, logged singly only when log_each is
            // set; log_all goes to remove_instances instead.
            return obj_drop_attr(vobh, object, attr_type, removal, nullptr, log_each);
        });
}

namespace {

// The types whose attribute-type list names the attribute type: a local delete refuses at the
// first; a replayed one takes the attribute type off every list (all read before any change).
tbs_status_t settle_listing_types(vob_vob_h_t vobh, tbs_dbid_t attr_type, const char *name, bool replaying) {
    std::vector<tbs_dbid_t> listing;
    const tbs_status_t status = ob_cursor_walk<tbs_dbid_t, kTypeBatch>(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *types, int *count) {
            // Only whether the list is empty matters locally, so one type per fetch suffices
            // there.
            return attype_next_types(vobh, attr_type, cursor, replaying ? kTypeBatch : 1, types, count);
        },
        [&](tbs_dbid_t type) {
            // Always returns OK, so the walk never stops early and every listing type is
            // collected.
            listing.push_back(type);
            return TBS_ST_OK;
        });
    if (status != TBS_ST_OK) return status;
    if (!replaying && !listing.empty()) {
        // The message names the attribute type, not the listing type.
        imsg_print(IMSG_ERROR, _attype_vob_msg_table_adr(), ATTYPE_MSG_LISTED_BY_TYPE, name);
        return TBS_ST_FAILED;
    }
    // Reached only while replaying, or locally with an empty list.
    for (const tbs_dbid_t type : listing) {
        if (const tbs_status_t removed = type_remove_attr_type(vobh, type, attr_type); removed != TBS_ST_OK) {
            return removed;
        }
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t attype_delete(vob_vob_h_t vobh, tbs_dbid_t attr_type, int remove_all,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry, int mastership) {
    constexpr const char *routine = "attype_delete";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_write::LoggedWrite write(vobh, kModule, routine, entry);
    type_write::Deleting deleting;
    deleting.type = attr_type;
    deleting.event = event;
    // start_delete handles the checks and the optional removal of all attributes, using the
    // callback for the latter.
    tbs_status_t status = type_write::start_delete(
        write, vobh, kModule, routine, VOB_MTYPE_ATTR_TYPE, VOB_OPLOG_OP_RMATTYPE, _attype_vob_msg_table_adr(),
        ATTYPE_MSG_RMALL_REPLICATED, remove_all, mastership, &deleting,
        [&](tbs_dbid_t type, const vob_event_info_t *removal, int log_each, int log_all) {
            // Called with a null entry, so the attribute removal runs as a local write within this
            // deletion.
            return attype_delete_attrs(vobh, type, removal, nullptr, log_each, log_all);
        });
    if (status != TBS_ST_OK) return status;
    // finish_delete refuses when attributes remain or trigger types reference the type, settles
    // the listing types, and records the destruction under the catalog messages given.
    return type_write::finish_delete(
        write, vobh, deleting, VOB_OPLOG_OP_RMATTYPE, _attype_vob_msg_table_adr(), ATTYPE_MSG_ATTRS_EXIST,
        ATTYPE_MSG_TRTYPE_REFERENCES, ATTYPE_MSG_DESTROYED,
        [&](tbs_dbid_t type, int *found) { return attype_attrs_exist(vobh, type, found); },
        [&] { return settle_listing_types(vobh, deleting.type, deleting.name, write.replaying()); });
}

namespace {

// One predefined string-valued type: shared, not logged, made under its catalog comment and
// recorded as the well-known object wk_index.
tbs_status_t make_predefined(vob_vob_h_t vobh, const char *name, const vob_attype_vinfo_t &vinfo, int message,
                             int wk_index, const vob_event_info_t *event) {
    // The wrapper supplies the described event under which attype_create makes the type.
    return type_write::make_predefined(vobh, _attype_vob_msg_table_adr(), message, wk_index, 0, event,
                                       [&](const vob_event_info_t *described, tbs_dbid_t *made) {
                                           // Ordinary globalness, no occurrence rule, null entry
                                           // so the create is local, and log 0.
                                           return attype_create(vobh, name, TYPE_OCCURS_NONE, 0, 0,
                                                                TYPE_MASTER_SHARED, &vinfo, described, nullptr, 0,
                                                                made);
                                       });
}

// PromotionLevel: a string from an enumeration of the promotion levels, "INITIAL" by default.
tbs_status_t make_promotion_level(vob_vob_h_t vobh, const vob_event_info_t *event) {
    // The default given below is one of these, as check_consistency tests a default against the
    // enumeration.
    static const char *const kLevels[] = {"\"REJECTED\"", "\"INITIAL\"", "\"BUILT\"", "\"TESTED\"", "\"RELEASED\""};
    vob_attype_vinfo_t vinfo{};
    tbs_status_t status = attype_strs_to_vinfo("string", "\"INITIAL\"", nullptr, 0, nullptr, 0, kLevels,
                                               static_cast<int>(std::size(kLevels)), STG_AREA_HEAP, &vinfo);
    if (status != TBS_ST_OK) return status;
    status = make_predefined(vobh, "PromotionLevel", vinfo, ATTYPE_MSG_PROMOTION_COMMENT, kWkPromotionLevel, event);
    // The heap-allocated value info is released whether or not the type was made.
    attype_free_vinfo(&vinfo);
    return status;
}

// The predefined types new between the levels, in one write transaction.
tbs_status_t define_default(vob_vob_h_t vobh, const vob_define::Levels &levels, const vob_event_info_t *event) {
    constexpr const char *routine = "attype_define_default";
    vob_read::trace_called(kModule, routine);
    if (vobh == nullptr || event == nullptr) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start_write(); status != TBS_ST_OK) return status;
    int vob_type = 0;
    if (const tbs_status_t status = map_get_vob_type(vobh, &vob_type); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // PromotionLevel is made only in a project VOB and only when the levels cross 2.
    const bool promotion = levels.crosses(2) && vob_type == kProjectVob;
    // PromotionLevel comes with the project VOB's creation or the raise across level 2.
    if (promotion && !levels.may_make()) return frame.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    tbs_status_t status = TBS_ST_OK;
    if (levels.crosses(0)) {
        // Only the value type is set, so both hyperlink text types are plain strings with no
        // default, range or enumeration.
        vob_attype_vinfo_t text{};
        text.vtype = VOB_VTYPE_STRING;
        status = make_predefined(vobh, "HlinkFromText", text, ATTYPE_MSG_FROM_TEXT_COMMENT, kWkFromText, event);
        if (status == TBS_ST_OK) {
            status = make_predefined(vobh, "HlinkToText", text, ATTYPE_MSG_TO_TEXT_COMMENT, kWkToText, event);
        }
    }
    // PromotionLevel is made only after both hyperlink text types succeeded, within the same write
    // level.
    if (status == TBS_ST_OK && promotion) status = make_promotion_level(vobh, event);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    return frame.end();
}

}  // namespace

extern "C" tbs_status_t attype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                              const vob_event_info_t *event) {
    // The two levels alone build the Levels value.
    return define_default(vobh, {current_level, target_level}, event);
}

tbs_status_t attype_w::define_raised(vob_vob_h_t vobh, int current, int target, const vob_event_info_t *event) {
    // The same definition with the third Levels field set to true.
    return define_default(vobh, {current, target, true}, event);
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({5, 81, 141}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   // Replayed creations are made with log set to 1.
                   return attype_create(call.vobh, nullptr, 0, 0, 0, 0, nullptr, nullptr, call.entry, 1, &made);
               }});
VOB_REPLAY_ROW({6}, {.write = [](const vob_replay::Call &call) {
                   // The type and remove_all come from the entry in the replayed deletion.
                   return attype_delete(call.vobh, 0, 0, nullptr, call.entry, 0);
               }});
VOB_REPLAY_ROW({7}, {.write = [](const vob_replay::Call &call) {
                   // A replayed removal of all attributes passes log_each 0 and log_all 1.
                   return attype_delete_attrs(call.vobh, 0, nullptr, call.entry, 0, 1);
               }});
VOB_REPLAY_ROW({8, 87}, {.write = [](const vob_replay::Call &call) {
                   // The type, rule, value info and globalness come from the record, as in the
                   // replay branch of attype_redefine.
                   return attype_redefine(call.vobh, 0, 0, 0, 0, nullptr, nullptr, call.entry, 0);
               }});
