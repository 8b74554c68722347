// Writes of label types: creation, logged in a replicated VOB and replayed from its entry.
#include "../ob/utl_vocab.h"
#include "type_frame.h"
#include "dbwirelib/db_type_procs.h"
#include "vobstorlib/acc_check.h"
#include "vobstorlib/acc_ops.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/oplog.h"
#include "vobstorlib/type.h"
#include "vobstorlib/utl.h"

namespace {

constexpr vob_read::Module kModule{"vob/lbtype", "lib/vob/lbtype_w"};

// Describes label-type creation to TypeCreate: the meta type it makes, the oplog operations it
// handles, the vocabulary operation for creating a global label type, and the mklbtype body field
// holding the created oid.
constexpr type_write::CreateKind kCreate{
    VOB_MTYPE_LABEL_TYPE,
    {VOB_OPLOG_OP_MKLBTYPE_V2, VOB_OPLOG_OP_MKLBTYPE_V3, VOB_OPLOG_OP_MKLBTYPE},
    utl_vocab::k_op_create_global_lbtype,
    type_write::creation_record<&type_write::Bodies::mklbtype, &vob_oplog_mklbtype_t::lbtype_oid>};

}  // namespace

// reserved is ignored; log is passed unchanged to TypeCreate.
extern "C" tbs_status_t lbtype_create_loggable(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs,
                                               int globalness, int reserved, int master_kind,
                                               const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                                               int log, tbs_dbid_t *label_type) {
    constexpr const char *routine = "lbtype_create_loggable";
    vob_read::trace_called(kModule, routine);
    (void)reserved;
    // Cleared before validation, so any failure leaves 0 in a non-null output.
    if (label_type != nullptr) *label_type = 0;
    // Name, event and the globalness range 0 to 2 are required only when there is no entry to
    // replay.
    if (vobh == nullptr || label_type == nullptr ||
        (entry == nullptr && (name == nullptr || event == nullptr || globalness < 0 || globalness > 2))) {
        return vob_read::invalid_arg(kModule, routine, __LINE__);
    }
    type_write::TypeCreate create(vobh, kModule, routine, kCreate, entry, log);
    type_write::NewType made;
    made.name = name;
    made.globalness = globalness;
    made.master_kind = master_kind;
    made.event = event;
    if (const tbs_status_t status = create.start(&made); status != TBS_ST_OK) return create.fail(status, __LINE__);
    // On replay, occurs comes from the logged mklbtype body rather than the argument.
    const vob_occurs_t stored_occurs = create.replaying() ? create.body().body.mklbtype.occurs : occurs;
    tbs_dbid_t made_dbid = 0;
    // make creates the type object; its id is stored only once all later steps have succeeded.
    if (const tbs_status_t status = create.make(&made, &made_dbid); status != TBS_ST_OK) {
        return create.fail(status, __LINE__);
    }
    // Occurs is the only type-specific value a label type stores; a DB error ends the creation
    // through fail_db.
    if (const db_status_t db_status = db_type_set_info(create.dbh(), made_dbid, stored_occurs, 0, nullptr);
        db_status != DB_OK) {
        return create.fail_db(db_status, __LINE__);
    }
    // The body carries occurs, the value read back on replay.
    vob_oplog_data_t body{};
    body.body.mklbtype.occurs = stored_occurs;
    // The caller's output is written only after finish succeeds.
    if (const tbs_status_t status = create.finish(made, made_dbid, &body); status != TBS_ST_OK) return status;
    *label_type = made_dbid;
    return TBS_ST_OK;
}

extern "C" tbs_status_t lbtype_create(vob_vob_h_t vobh, const char *name, vob_occurs_t occurs, int globalness,
                                      int reserved, int master_kind, const vob_event_info_t *event,
                                      const vob_oplog_entry_t *entry, tbs_dbid_t *label_type) {
    // The plain entry point always passes log as 1.
    return lbtype_create_loggable(vobh, name, occurs, globalness, reserved, master_kind, event, entry, 1,
                                  label_type);
}

