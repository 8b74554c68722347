// Writes of attribute types: creation, logged in a replicated VOB ("mkattype") and replayed
// from its entry.
#include "../ob/utl_vocab.h"
#include "type_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"
#include "../replay_row.h"

namespace {

constexpr vob_read::Module kModule{"vob/attype", "lib/vob/attype_w"};

// Describes attribute-type creation to the shared TypeCreate frame: the meta type it makes, the
// oplog operations it handles, the vocabulary operation for creating a global attribute type, and
// how the creation record is read from the mkattype body through its attype_oid field.
constexpr type_write::CreateKind kCreate{
    VOB_MTYPE_ATTR_TYPE,
    {VOB_OPLOG_OP_MKATTYPE_V2, VOB_OPLOG_OP_MKATTYPE_V3, VOB_OPLOG_OP_MKATTYPE},
    utl_vocab::k_op_create_global_attype,
    type_write::creation_record<&type_write::Bodies::mkattype, &vob_oplog_mkattype_t::attype_oid>};

// Only the value type is stored as yet: a value info with a default, bounds or enumerated
// values is refused rather than stored in part.
bool value_type_only(const vob_attype_vinfo_t &vinfo) {
    // True only when all three value pointers are null and enum_count is zero or negative, so a
    // value info that sets just a lower bound is refused.
    return vinfo.default_value == nullptr && vinfo.lower_bound == nullptr && vinfo.upper_bound == nullptr &&
           vinfo.enum_count <= 0;
}

}  // namespace

extern "C" tbs_status_t attype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                      int acquire, int master_kind, const vob_attype_vinfo_t *vinfo,
                                      const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log,
                                      tbs_dbid_t *attr_type) {
    constexpr const char *routine = "attype_create";
    vob_read::trace_called(kModule, routine);
    (void)acquire;
    // Cleared before validation, so a caller that passes a non-null output always sees 0 on any
    // failure.
    if (attr_type != nullptr) *attr_type = 0;
    // Name, value info, event and the globalness range 0 to 2 are checked only when no entry is
    // given, because on replay those values come from the entry and the replay row passes null and
    // 0 for them.
    if (vobh == nullptr || attr_type == nullptr ||
        (entry == nullptr && (name == nullptr || vinfo == nullptr || event == nullptr || globalness < 0 ||
                              globalness > 2))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    // The frame is used in order start, make, finish; each failure path goes through create.fail
    // or create.fail_db.
    type_write::TypeCreate create(vobh, kModule, routine, kCreate, entry, log);
    type_write::NewType made;
    made.name = name;
    made.globalness = globalness;
    made.master_kind = master_kind;
    made.event = event;
    if (const tbs_status_t status = create.start(&made); status != TBS_ST_OK) return create.fail(status, __LINE__);
    // When replaying, occurs and value info are taken from the logged mkattype body and the
    // arguments are ignored.
    const vob_occurs_t stored_occurs = create.replaying() ? create.body().body.mkattype.occurs : occurs;
    const vob_attype_vinfo_t stored_vinfo = create.replaying() ? create.body().body.mkattype.vinfo : *vinfo;
    // Checked before make, so a refused value info leaves no new type behind.
    if (!value_type_only(stored_vinfo)) {
        return create.fail(vob_read::invalid_arg(kModule, routine, __LINE__), __LINE__);
    }
    tbs_dbid_t made_dbid = 0;
    if (const tbs_status_t status = create.make(&made, &made_dbid); status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    // The type's occurs rule is stored first and the value type only if that succeeds; either DB
    // error ends the creation through fail_db.
    db_status_t db_status = db_type_set_info(create.dbh(), made_dbid, stored_occurs, 0, nullptr);
    if (db_status == DB_OK) db_status = db_attr_type_set_info(create.dbh(), made_dbid, stored_vinfo.vtype, 0);
    if (db_status != DB_OK) return create.fail_db(db_status, __LINE__);
    // The body carries occurs and value info, the same fields read back from the entry on replay.
    vob_oplog_data_t body{};
    body.body.mkattype.occurs = stored_occurs;
    body.body.mkattype.vinfo = stored_vinfo;
    // The caller's output is written only after finish succeeds.
    if (const tbs_status_t status = create.finish(made, made_dbid, &body); status != TBS_ST_OK) return status;
    *attr_type = made_dbid;
    return TBS_ST_OK;
}

// Replay of received entries by the writes above.
VOB_REPLAY_ROW({5, 81, 141}, {.write = [](const vob_replay::Call &call) {
                   tbs_dbid_t made = 0;
                   // Replays with only the entry and log set to 1; the type id made here is
                   // discarded.
                   return attype_create(call.vobh, nullptr, 0, 0, 0, 0, nullptr, nullptr, call.entry, 1, &made);
               }});
