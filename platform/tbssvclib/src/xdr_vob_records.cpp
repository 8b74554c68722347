/*
 * XDR encode, decode and free routines for the object-model records, plus tbs_free_ release
 * helpers. Each public xdr_ routine comes from TBS_RECORD_ENCODER, which passes a private field
 * routine and itself to run_record. The field routine walks the record's members in wire order
 * with short-circuit &&, so the first failing member stops the rest. Strings, lists and optional
 * values are allocated during decode and released by xdr_free through the same public routine,
 * which the release helpers also use. Legacy and current event and trigger-type records share
 * their tail field routines through templates.
 */
#include "tbssvclib/vob_records.h"

#include <cstring>

#include "rpcrtlib/xdr_ez.h"
#include "tbssvclib/tbs_xdr.h"

namespace {

// Both tests read the operation from the stream, so one field routine serves encode, decode and
// free.
bool decoding(XDR *xdrs) { return ks_xdr_getop(xdrs) == KS_XDR_DECODE; }
bool freeing(XDR *xdrs) { return ks_xdr_getop(xdrs) == KS_XDR_FREE; }

template <class T>
xdrproc_t as_proc(bool_t (*routine)(XDR *, T *)) {
    // Casts a typed routine to the generic xdrproc_t taken by xdr_free and the xdr_ez helpers.
    // They call it back with pointers of the element type, so T must match what they hold.
    return reinterpret_cast<xdrproc_t>(routine);
}

// Runs the field encoder of a record. Decode starts from a cleared record, so that a failure
// part-way can free what was allocated so far without touching the caller's old pointers, and
// leaves it cleared again.
template <class T>
bool_t run_record(XDR *xdrs, T *record, bool (*fields)(XDR *, T *), bool_t (*self)(XDR *, T *)) {
    // A null record fails in every direction rather than counting as empty.
    if (record == nullptr) return 0;
    const bool decode = decoding(xdrs);
    if (decode) std::memset(static_cast<void *>(record), 0, sizeof *record);
    // On encode or free, a failure returns 0 at once and the record is left as it stands.
    if (fields(xdrs, record)) return 1;
    if (decode) {
        // self is the public routine of the same type, so xdr_free reruns the field routine in
        // free mode. It releases the members decoded before the failure, and the members after it
        // are still null from the clearing.
        xdr_free(as_proc(self), record);
        std::memset(static_cast<void *>(record), 0, sizeof *record);
    }
    return 0;
}

// An unbounded string, used for free text such as comments, titles and config specs.
bool text(XDR *xdrs, char **string) { return xdr_ez_string8(xdrs, string, XDR_EZ_NO_BOUND); }
// Names and path names have separate bounds, and a string over its bound fails the whole record.
bool name(XDR *xdrs, char **string) { return xdr_ez_string8(xdrs, string, VOB_REC_NAME_MAX); }
bool pname(XDR *xdrs, char **string) { return xdr_ez_string8(xdrs, string, VOB_REC_PNAME_MAX); }

// Element routine of name lists.
bool_t name_element(XDR *xdrs, char **string) { return name(xdrs, string); }

// A u_int count then the elements, handed to the record (decode allocates).
template <class T>
bool array(XDR *xdrs, u_int *count, T **items, u_int max, bool_t (*routine)(XDR *, T *)) {
    // sizeof(T) gives the element size, so T must be the array's element type and routine must
    // take a pointer to it.
    return xdr_ez_parray(xdrs, reinterpret_cast<char **>(items), count, max, sizeof(T), as_proc(routine), 0);
}

// A present flag then the value, handed to the record (decode allocates).
template <class T>
bool optional(XDR *xdrs, T **value, bool_t (*routine)(XDR *, T *)) {
    // sizeof(T) sizes the value behind the pointer, so routine must match T.
    return xdr_ez_ppointer(xdrs, reinterpret_cast<char **>(value), sizeof(T), as_proc(routine), 0);
}

// A fixed run of words with no count on the wire, stopping at the first failing word. count comes
// from the caller and must match the array in the record.
bool words(XDR *xdrs, uint32_t *word, u_int count) {
    for (u_int i = 0; i < count; ++i) {
        if (!xdr_u_int(xdrs, &word[i])) return false;
    }
    return true;
}

// 64-bit time-like values go through xdr_time_t. Planned and actual dates, replica incarnations,
// timeline and baseline times and legacy event times all use it.
bool hyper(XDR *xdrs, int64_t *value) { return xdr_time_t(xdrs, value); }

}  // namespace

// Passes the generated routine itself as run_record's free routine, so a decode failure is undone
// through the same public entry point.
#define TBS_RECORD_ENCODER(type, fields) \
    extern "C" bool_t xdr_##type(XDR *xdrs, type *record) { return run_record(xdrs, record, fields, xdr_##type); }

// ---- Scalars -------------------------------------------------------------------------------

#define TBS_RECORD_WORD_TYPES(X)   \
    X(vob_poolkind_t)              \
    X(vob_sched_priority_t)        \
    X(vob_act_fetch_t)             \
    X(vob_act_update_t)            \
    X(vob_user_update_t)           \
    X(vob_cset_ent_kind_t)         \
    X(vob_timeline_kind_t)         \
    X(vob_config_kind_t)           \
    X(vob_chkpnt_update_t)         \
    X(vob_stg_path_status_t)       \
    X(vob_procdef_pvar_type_t)     \
    X(vob_procdef_exec_type_t)     \
    X(vob_procdef_op_t)            \
    X(vob_procdef_action_t)        \
    X(vob_procdef_orig_act_flags_t) \
    X(vob_event_order_key_t)

// The same single-word encoding as the object-model scalars, so these types must be u_int too.
#define TBS_RECORD_WORD_ENCODER(type) \
    extern "C" bool_t xdr_##type(XDR *xdrs, type *value) { return xdr_u_int(xdrs, value); }

TBS_RECORD_WORD_TYPES(TBS_RECORD_WORD_ENCODER)

// ---- Operation vectors ---------------------------------------------------------------------

namespace {

// Eight words on the wire, against four for the legacy form, so the two forms cannot be read as
// each other.
bool opvec(XDR *xdrs, vob_opvec_t *opvec) { return words(xdrs, opvec->words, 8); }

bool opvec_legacy(XDR *xdrs, vob_opvec_legacy_t *opvec) { return words(xdrs, opvec->words, 4); }

}  // namespace

// Operation vectors hold no pointers, so after a decode failure run_record only clears them again.
TBS_RECORD_ENCODER(vob_opvec_t, opvec)
TBS_RECORD_ENCODER(vob_opvec_legacy_t, opvec_legacy)

// ---- Events --------------------------------------------------------------------------------

namespace {

// The fields after the time, shared by both generations.
template <class T>
bool event_tail(XDR *xdrs, T *info) {
    // The order is fixed: four names, the comment, the further dbid, then the op. Both event
    // generations must keep it the same.
    return name(xdrs, &info->login_name) && name(xdrs, &info->group_name) && name(xdrs, &info->full_name) &&
           name(xdrs, &info->host_name) && text(xdrs, &info->comment) && xdr_tbs_dbid_t(xdrs, &info->further_dbid) &&
           xdr_vob_op_t(xdrs, &info->op);
}

bool event_info(XDR *xdrs, vob_event_info_t *info) {
    // Current events carry their time as a timeval.
    return xdr_vob_evkind_t(xdrs, &info->kind) && xdr_timeval(xdrs, &info->time) && event_tail(xdrs, info);
}

bool event_legacy_info(XDR *xdrs, vob_event_legacy_info_t *info) {
    // Legacy events carry time as one 64-bit value through hyper, so the two generations differ on
    // the wire ahead of the shared tail.
    return xdr_vob_evkind_t(xdrs, &info->kind) && hyper(xdrs, &info->time) && event_tail(xdrs, info);
}

bool event_long_info(XDR *xdrs, vob_event_long_info_t *info) {
    // The nested event goes through the field routine directly, not through xdr_vob_event_info_t,
    // so it gets no clearing of its own. The outer run_record has already cleared the whole
    // record.
    return xdr_tbs_dbid_t(xdrs, &info->event_dbid) && xdr_tbs_dbid_t(xdrs, &info->obj_dbid) &&
           xdr_vob_mtype_t(xdrs, &info->mtype) && event_info(xdrs, &info->event);
}

bool event_legacy_long_info(XDR *xdrs, vob_event_legacy_long_info_t *info) {
    // Legacy long events add two spare words after the event, which the current long form does not
    // carry.
    return xdr_tbs_dbid_t(xdrs, &info->event_dbid) && xdr_tbs_dbid_t(xdrs, &info->obj_dbid) &&
           xdr_vob_mtype_t(xdrs, &info->mtype) && event_legacy_info(xdrs, &info->event) &&
           words(xdrs, info->spare, 2);
}

}  // namespace

TBS_RECORD_ENCODER(vob_event_info_t, event_info)
TBS_RECORD_ENCODER(vob_event_legacy_info_t, event_legacy_info)
TBS_RECORD_ENCODER(vob_event_long_info_t, event_long_info)
TBS_RECORD_ENCODER(vob_event_legacy_long_info_t, event_legacy_long_info)

// ---- Locks, pools, replicas, replica types -------------------------------------------------

namespace {

bool lock_info(XDR *xdrs, vob_lock_info_t *info) {
    // The user list is a count then up to VOB_REC_USERS_MAX names, each bounded by the name limit.
    return array(xdrs, &info->nusers_count, &info->nusers, VOB_REC_USERS_MAX, name_element) &&
           xdr_tbs_boolean_t(xdrs, &info->obsolete);
}

bool pool_info(XDR *xdrs, vob_pool_info_t *info) {
    // The size and age limits are signed words, unlike most counters here.
    return xdr_vob_poolkind_t(xdrs, &info->kind) && xdr_int(xdrs, &info->size_max) &&
           xdr_int(xdrs, &info->size_reclaim) && xdr_int(xdrs, &info->age) && text(xdrs, &info->alert_cmd);
}

bool replica_info(XDR *xdrs, vob_replica_info_t *info) {
    // The first replica form adds an incarnation after the host id. The v2 form below carries only
    // the host id.
    return pname(xdrs, &info->host_id_str) && hyper(xdrs, &info->incarnation);
}

bool replica_info_v2(XDR *xdrs, vob_replica_info_v2_t *info) { return pname(xdrs, &info->host_id_str); }

bool rptype_filter_entry_db(XDR *xdrs, vob_rptype_filter_entry_db_t *entry) {
    return xdr_vob_filter_entry_kind_t(xdrs, &entry->kind) && xdr_tbs_dbid_t(xdrs, &entry->obj_dbid);
}

bool rptype_info(XDR *xdrs, vob_rptype_info_t *info) {
    // Filter entries go through the public xdr_vob_rptype_filter_entry_db_t, so each element
    // passes through run_record and is cleared before decode.
    return xdr_tbs_dbid_t(xdrs, &info->gateway_dbid) &&
           array(xdrs, &info->filter_count, &info->filter, VOB_REC_FILTER_MAX, xdr_vob_rptype_filter_entry_db_t);
}

bool rptype_filter_entry(XDR *xdrs, vob_rptype_filter_entry_t *entry) {
    // Same kind word as the db form, but the object is named by its oid instead of a dbid.
    return xdr_vob_filter_entry_kind_t(xdrs, &entry->kind) && xdr_tbs_oid_t(xdrs, &entry->obj_oid);
}

bool epoch_row_entry(XDR *xdrs, vob_epoch_row_entry_t *entry) {
    return xdr_tbs_dbid_t(xdrs, &entry->replica_dbid) && xdr_vob_oplog_id_t(xdrs, &entry->oplog_id);
}

bool oplog_replica_id(XDR *xdrs, vob_oplog_replica_id_t *id) {
    return xdr_tbs_oid_t(xdrs, &id->replica_oid) && xdr_vob_oplog_id_t(xdrs, &id->oplog_id);
}

}  // namespace

TBS_RECORD_ENCODER(vob_lock_info_t, lock_info)
TBS_RECORD_ENCODER(vob_pool_info_t, pool_info)
TBS_RECORD_ENCODER(vob_replica_info_t, replica_info)
TBS_RECORD_ENCODER(vob_replica_info_v2_t, replica_info_v2)
TBS_RECORD_ENCODER(vob_rptype_filter_entry_db_t, rptype_filter_entry_db)
TBS_RECORD_ENCODER(vob_rptype_info_t, rptype_info)
TBS_RECORD_ENCODER(vob_rptype_filter_entry_t, rptype_filter_entry)
TBS_RECORD_ENCODER(vob_epoch_row_entry_t, epoch_row_entry)
TBS_RECORD_ENCODER(vob_oplog_replica_id_t, oplog_replica_id)

// ---- Trigger types -------------------------------------------------------------------------

namespace {

bool trtype_action(XDR *xdrs, vob_trtype_action_t *action) {
    return xdr_u_int(xdrs, &action->kind) && text(xdrs, &action->text);
}

bool trtype_restriction(XDR *xdrs, vob_trtype_restriction_t *restriction) {
    return xdr_vob_mtype_t(xdrs, &restriction->mtype) && xdr_tbs_dbid_t(xdrs, &restriction->dbid);
}

// Element wrappers give the arrays a routine that runs each element through run_record: it is
// cleared before decode and freed again if it fails.
bool_t trtype_action_element(XDR *xdrs, vob_trtype_action_t *action) {
    return run_record(xdrs, action, trtype_action, trtype_action_element);
}

bool_t trtype_restriction_element(XDR *xdrs, vob_trtype_restriction_t *restriction) {
    return run_record(xdrs, restriction, trtype_restriction, trtype_restriction_element);
}

// The fields after the mask, shared by both generations.
template <class T>
bool trtype_lists(XDR *xdrs, T *info) {
    // Three lists in fixed order: actions, users, restrictions. Actions and restrictions share
    // VOB_REC_TRIGGER_LIST_MAX, and users use VOB_REC_USERS_MAX.
    return array(xdrs, &info->action_count, &info->actions, VOB_REC_TRIGGER_LIST_MAX, trtype_action_element) &&
           array(xdrs, &info->nusers_count, &info->nusers, VOB_REC_USERS_MAX, name_element) &&
           array(xdrs, &info->restriction_count, &info->restrictions, VOB_REC_TRIGGER_LIST_MAX,
                 trtype_restriction_element);
}

template <class T>
bool trtype_head(XDR *xdrs, T *info) {
    // The head is two booleans then two plain words, the same in both generations.
    return xdr_tbs_boolean_t(xdrs, &info->all) && xdr_tbs_boolean_t(xdrs, &info->debug) &&
           xdr_u_int(xdrs, &info->kind) && xdr_u_int(xdrs, &info->trclass);
}

bool trtype_info(XDR *xdrs, vob_trtype_info_t *info) {
    // The eight-word opvec goes through xdr_vob_opvec_t and so through its own run_record on the
    // nested field.
    return trtype_head(xdrs, info) && xdr_vob_opvec_t(xdrs, &info->opvec) && trtype_lists(xdrs, info);
}

bool trtype_legacy_info(XDR *xdrs, vob_trtype_legacy_info_t *info) {
    if (!trtype_head(xdrs, info) || !xdr_vob_opvec_legacy_t(xdrs, &info->opvec)) return false;
    // An older server keeps 17 bits of the fourth word; a wider mask would lose triggers.
    if (!freeing(xdrs) && info->opvec.words[3] >= VOB_TRTYPE_LEGACY_WORD3_LIMIT) return false;
    // Reached only when the fourth word is under VOB_TRTYPE_LEGACY_WORD3_LIMIT or the stream is
    // freeing. The limit applies to encode and decode alike, and a decode refused there has not
    // yet allocated the lists.
    return trtype_lists(xdrs, info);
}

}  // namespace

TBS_RECORD_ENCODER(vob_trtype_info_t, trtype_info)
TBS_RECORD_ENCODER(vob_trtype_legacy_info_t, trtype_legacy_info)

// ---- Activity types, activities, users, domains, work items --------------------------------

namespace {

bool actype_info(XDR *xdrs, vob_actype_info_t *info) {
    // The name format and the version selector use the path-name bound, while namegen_seq is a
    // plain word.
    return xdr_vob_namegen_rule_t(xdrs, &info->namegen_rule) && pname(xdrs, &info->namegen_format) &&
           xdr_u_int(xdrs, &info->namegen_seq) && xdr_tbs_dbid_t(xdrs, &info->process_elem) &&
           pname(xdrs, &info->process_ver_selector);
}

bool activity_info(XDR *xdrs, vob_activity_info_t *info) {
    // Sixteen fields in wire order. Efforts are signed words and the dates are 64-bit, and the
    // user list holds dbids rather than names.
    return text(xdrs, &info->title) && xdr_tbs_dbid_t(xdrs, &info->parent) &&
           xdr_tbs_uuid_t(xdrs, &info->procdef_uuid) && xdr_int(xdrs, &info->planned_effort) &&
           hyper(xdrs, &info->planned_start) && hyper(xdrs, &info->planned_end) &&
           xdr_int(xdrs, &info->actual_effort) && hyper(xdrs, &info->actual_start) &&
           hyper(xdrs, &info->actual_end) && xdr_vob_sched_priority_t(xdrs, &info->priority) &&
           array(xdrs, &info->users_count, &info->users, VOB_REC_USERS_MAX, xdr_tbs_dbid_t) &&
           xdr_tbs_dbid_t(xdrs, &info->role) && xdr_tbs_dbid_t(xdrs, &info->state) &&
           text(xdrs, &info->config_spec) && name(xdrs, &info->view) && xdr_u_int(xdrs, &info->flags);
}

bool user_domain_entry(XDR *xdrs, vob_user_domain_entry_t *entry) {
    return xdr_tbs_dbid_t(xdrs, &entry->domain) && name(xdrs, &entry->login_name) && name(xdrs, &entry->identity);
}

bool_t user_domain_element(XDR *xdrs, vob_user_domain_entry_t *entry) {
    // Runs each domain entry of a user through run_record, so a failing entry frees its own names.
    return run_record(xdrs, entry, user_domain_entry, user_domain_element);
}

bool user_info(XDR *xdrs, vob_user_info_t *info) {
    // A user's domains are a list of up to VOB_REC_DOMAINS_MAX entries, each holding a dbid and
    // two names.
    return name(xdrs, &info->full_name) && name(xdrs, &info->email) &&
           array(xdrs, &info->domain_count, &info->domains, VOB_REC_DOMAINS_MAX, user_domain_element);
}

bool user_identity(XDR *xdrs, vob_user_identity_t *identity) {
    // Names the domain by oid, where the entries in a user record use a domain dbid.
    return xdr_tbs_oid_t(xdrs, &identity->domain_oid) && name(xdrs, &identity->login_name) &&
           name(xdrs, &identity->identity);
}

bool domain_info(XDR *xdrs, vob_domain_info_t *info) { return name(xdrs, &info->domain_id); }

bool work_item(XDR *xdrs, vob_work_item_t *item) {
    // Three fixed-size fields and no pointers, so decode failure only clears the item.
    return xdr_tbs_dbid_t(xdrs, &item->user) && xdr_tbs_uuid_t(xdrs, &item->view_uuid) &&
           xdr_tbs_dbid_t(xdrs, &item->activity);
}

}  // namespace

TBS_RECORD_ENCODER(vob_actype_info_t, actype_info)
TBS_RECORD_ENCODER(vob_activity_info_t, activity_info)
TBS_RECORD_ENCODER(vob_user_info_t, user_info)
TBS_RECORD_ENCODER(vob_user_identity_t, user_identity)
TBS_RECORD_ENCODER(vob_domain_info_t, domain_info)
TBS_RECORD_ENCODER(vob_work_item_t, work_item)

// ---- Process definitions -------------------------------------------------------------------

namespace {

bool oid_list(XDR *xdrs, u_int *count, tbs_oid_t **oids) {
    // All process-definition oid lists share VOB_REC_PROCDEF_LIST_MAX and carry oids as opaque
    // bytes.
    return array(xdrs, count, oids, VOB_REC_PROCDEF_LIST_MAX, xdr_tbs_oid_t);
}

bool procdef_pvar(XDR *xdrs, vob_procdef_pvar_t *pvar) {
    // A leading spare word keeps its wire position ahead of the type, mtype, name, initial value
    // and flags.
    return xdr_u_int(xdrs, &pvar->spare) && xdr_vob_procdef_pvar_type_t(xdrs, &pvar->type) &&
           xdr_vob_mtype_t(xdrs, &pvar->mtype) && name(xdrs, &pvar->name) && text(xdrs, &pvar->initial_value) &&
           xdr_u_int(xdrs, &pvar->flags);
}

bool procdef_state(XDR *xdrs, vob_procdef_state_t *state) {
    // The state's x and y are signed words, followed by its successor oids.
    return xdr_u_int(xdrs, &state->spare) && xdr_tbs_oid_t(xdrs, &state->state_oid) && xdr_int(xdrs, &state->x) &&
           xdr_int(xdrs, &state->y) && oid_list(xdrs, &state->successor_count, &state->successors);
}

bool procdef_rule_action(XDR *xdrs, vob_procdef_rule_action_t *action) {
    // Spare words keep their positions on either side of the object list: four before it and two
    // after.
    return words(xdrs, action->spare, 4) && oid_list(xdrs, &action->obj_count, &action->objs) &&
           words(xdrs, action->spare2, 2);
}

bool_t procdef_pvar_element(XDR *xdrs, vob_procdef_pvar_t *pvar) {
    return run_record(xdrs, pvar, procdef_pvar, procdef_pvar_element);
}

bool_t procdef_state_element(XDR *xdrs, vob_procdef_state_t *state) {
    return run_record(xdrs, state, procdef_state, procdef_state_element);
}

bool_t procdef_rule_action_element(XDR *xdrs, vob_procdef_rule_action_t *action) {
    return run_record(xdrs, action, procdef_rule_action, procdef_rule_action_element);
}

bool procdef_rule(XDR *xdrs, vob_procdef_rule_t *rule) {
    // Nine spare words lead the rule, two more sit between its two oid lists, and the actions come
    // last as records of their own.
    return words(xdrs, rule->spare, 9) && oid_list(xdrs, &rule->first_count, &rule->first_objs) &&
           words(xdrs, rule->spare2, 2) && oid_list(xdrs, &rule->second_count, &rule->second_objs) &&
           array(xdrs, &rule->action_count, &rule->actions, VOB_REC_PROCDEF_LIST_MAX, procdef_rule_action_element);
}

bool_t procdef_rule_element(XDR *xdrs, vob_procdef_rule_t *rule) {
    return run_record(xdrs, rule, procdef_rule, procdef_rule_element);
}

bool procdef_rec(XDR *xdrs, vob_procdef_rec_t *record) {
    // Process definitions nest three levels deep: the record holds rules, rules hold actions, and
    // actions hold oid lists. Every element of every list goes through run_record, so a failing
    // element is freed and cleared before its failure reaches the outer record.
    return xdr_u_int(xdrs, &record->format_version) && xdr_tbs_uuid_t(xdrs, &record->id) &&
           text(xdrs, &record->help_text) && xdr_u_int(xdrs, &record->spare) &&
           array(xdrs, &record->pvar_count, &record->pvars, VOB_REC_PROCDEF_LIST_MAX, procdef_pvar_element) &&
           array(xdrs, &record->state_count, &record->states, VOB_REC_PROCDEF_LIST_MAX, procdef_state_element) &&
           xdr_u_int(xdrs, &record->process_flags) && words(xdrs, record->spare2, 2) &&
           array(xdrs, &record->rule_count, &record->rules, VOB_REC_PROCDEF_LIST_MAX, procdef_rule_element);
}

bool procdef_item_sel(XDR *xdrs, vob_procdef_item_sel_t *selector) {
    // A kind word and an mtype, then the selector text.
    return xdr_u_int(xdrs, &selector->kind) && xdr_vob_mtype_t(xdrs, &selector->mtype) &&
           text(xdrs, &selector->text);
}

bool procdef_subr_library(XDR *xdrs, vob_procdef_subr_library_t *library) {
    // A kind word then free text, the same shape as a trigger action.
    return xdr_u_int(xdrs, &library->kind) && text(xdrs, &library->text);
}

}  // namespace

TBS_RECORD_ENCODER(vob_procdef_rec_t, procdef_rec)
TBS_RECORD_ENCODER(vob_procdef_item_sel_t, procdef_item_sel)
TBS_RECORD_ENCODER(vob_procdef_subr_library_t, procdef_subr_library)

// ---- Checkpoints, timelines, baselines, process-layer infos --------------------------------

namespace {

bool checkpoint_info(XDR *xdrs, vob_checkpoint_info_t *info) {
    // The config text follows its kind word, and nothing here checks that the two agree.
    return xdr_tbs_dbid_t(xdrs, &info->activity) && text(xdrs, &info->title) &&
           xdr_vob_config_kind_t(xdrs, &info->config_kind) && text(xdrs, &info->config_string);
}

bool checkpoint_cset_list(XDR *xdrs, vob_checkpoint_cset_list_t *entry) {
    return xdr_tbs_dbid_t(xdrs, &entry->activity) && xdr_u_int(xdrs, &entry->modcnt);
}

bool timeline(XDR *xdrs, vob_timeline_t *entry) {
    // The timeline time is 64-bit via hyper, followed by a kind word and the dbid it points to.
    return hyper(xdrs, &entry->time) && xdr_vob_timeline_kind_t(xdrs, &entry->kind) &&
           xdr_tbs_dbid_t(xdrs, &entry->dbid);
}

bool baseline(XDR *xdrs, vob_baseline_t *entry) {
    return hyper(xdrs, &entry->time) && xdr_tbs_dbid_t(xdrs, &entry->baseline);
}

bool pfl_activity_info(XDR *xdrs, vob_pfl_activity_info_t *info) {
    // The headline is unbounded text, and mod_count is a plain word.
    return text(xdrs, &info->headline) && xdr_tbs_dbid_t(xdrs, &info->parent_stream) &&
           xdr_u_int(xdrs, &info->mod_count) && xdr_tbs_dbid_t(xdrs, &info->state);
}

bool pfl_activity_modcount(XDR *xdrs, vob_pfl_activity_modcount_t *entry) {
    return xdr_tbs_dbid_t(xdrs, &entry->activity) && xdr_u_int(xdrs, &entry->count);
}

bool pfl_stream_info(XDR *xdrs, vob_pfl_stream_info_t *info) {
    // is_template travels as a full word rather than as a boolean.
    return text(xdrs, &info->config_spec) && xdr_tbs_dbid_t(xdrs, &info->parent) &&
           xdr_vob_mtype_t(xdrs, &info->parent_type) && xdr_u_int(xdrs, &info->is_template);
}

bool pfl_baseline_info(XDR *xdrs, vob_pfl_baseline_info_t *info) {
    // Dependencies and description are both unbounded text.
    return xdr_tbs_dbid_t(xdrs, &info->parent) && xdr_vob_mtype_t(xdrs, &info->parent_type) &&
           text(xdrs, &info->dependencies) && text(xdrs, &info->description);
}

bool pfl_project_info(XDR *xdrs, vob_pfl_project_info_t *info) {
    // A spare word sits between the parent folder and has_children and must keep its place.
    return xdr_tbs_dbid_t(xdrs, &info->parent_folder) && xdr_u_int(xdrs, &info->spare) &&
           xdr_u_int(xdrs, &info->has_children);
}

bool pfl_folder_info(XDR *xdrs, vob_pfl_folder_info_t *info) { return xdr_tbs_dbid_t(xdrs, &info->parent_folder); }

bool pfl_timeline_info(XDR *xdrs, vob_pfl_timeline_info_t *info) { return xdr_tbs_dbid_t(xdrs, &info->stream); }

bool pfl_view_assoc(XDR *xdrs, vob_pfl_view_assoc_t *assoc) {
    return xdr_tbs_dbid_t(xdrs, &assoc->view_entity) && xdr_tbs_dbid_t(xdrs, &assoc->obj);
}

}  // namespace

TBS_RECORD_ENCODER(vob_checkpoint_info_t, checkpoint_info)
TBS_RECORD_ENCODER(vob_checkpoint_cset_list_t, checkpoint_cset_list)
TBS_RECORD_ENCODER(vob_timeline_t, timeline)
TBS_RECORD_ENCODER(vob_baseline_t, baseline)
TBS_RECORD_ENCODER(vob_pfl_activity_info_t, pfl_activity_info)
TBS_RECORD_ENCODER(vob_pfl_activity_modcount_t, pfl_activity_modcount)
TBS_RECORD_ENCODER(vob_pfl_stream_info_t, pfl_stream_info)
TBS_RECORD_ENCODER(vob_pfl_baseline_info_t, pfl_baseline_info)
TBS_RECORD_ENCODER(vob_pfl_project_info_t, pfl_project_info)
TBS_RECORD_ENCODER(vob_pfl_folder_info_t, pfl_folder_info)
TBS_RECORD_ENCODER(vob_pfl_timeline_info_t, pfl_timeline_info)
TBS_RECORD_ENCODER(vob_pfl_view_assoc_t, pfl_view_assoc)

// ---- Tasks, evil twins, DO containers ------------------------------------------------------

namespace {

bool task_info(XDR *xdrs, vob_task_info_t *info) {
    // The task kind is followed by a second plain word, then the text.
    return xdr_vob_task_type_t(xdrs, &info->kind) && xdr_u_int(xdrs, &info->second_word) && text(xdrs, &info->text);
}

bool evil_twin_info(XDR *xdrs, vob_evil_twin_info_t *info) {
    // The enforcement word comes before the case flag, which travels as a boolean.
    return xdr_vob_evil_twin_enforcement_t(xdrs, &info->enforcement) &&
           xdr_tbs_boolean_t(xdrs, &info->case_sensitive);
}

bool do_container_info(XDR *xdrs, vob_do_container_info_t *info) {
    // Three plain words and no pointers, so decode failure only clears the record.
    return xdr_u_int(xdrs, &info->oid_index) && xdr_u_int(xdrs, &info->offset) && xdr_u_int(xdrs, &info->length);
}

}  // namespace

TBS_RECORD_ENCODER(vob_task_info_t, task_info)
TBS_RECORD_ENCODER(vob_evil_twin_info_t, evil_twin_info)
TBS_RECORD_ENCODER(vob_do_container_info_t, do_container_info)

// ---- Attribute values ----------------------------------------------------------------------

namespace {

bool attr_value(XDR *xdrs, vob_value_t *value) {
    // On decode, the vtype read here chooses the union member that follows on the wire. On encode
    // it must name the member the caller filled.
    if (!xdr_vob_vtype_t(xdrs, &value->vtype)) return false;
    switch (value->vtype) {
    case VOB_VTYPE_INTEGER:
        return xdr_int(xdrs, &value->value.integer);
    case VOB_VTYPE_REAL:
        return xdr_double(xdrs, &value->value.real);
    case VOB_VTYPE_TIME:
        return xdr_timeval(xdrs, &value->value.time);
    case VOB_VTYPE_STRING:
        return text(xdrs, &value->value.string);
    case VOB_VTYPE_OPAQUE:
        // Opaque values carry a byte count before the data, capped by KS_XDR_UNBOUNDED_CAP.
        return xdr_bytes(xdrs, &value->value.opaque.bytes, &value->value.opaque.length, KS_XDR_UNBOUNDED_CAP);
    // On encode or decode, an unknown vtype fails the whole value.
    default:
        // Nothing of an unknown kind was allocated, so there is nothing to free.
        return freeing(xdrs);
    }
}

bool attype_vinfo(XDR *xdrs, vob_attype_vinfo_t *vinfo) {
    // The default and both bounds are optional values, each bound followed by its exclusive flag.
    // Enum values are full value records, at most VOB_REC_ENUM_VALUES_MAX of them. Every nested
    // value goes through xdr_vob_value_t, so it is cleared before decode.
    return xdr_vob_vtype_t(xdrs, &vinfo->vtype) && optional(xdrs, &vinfo->default_value, xdr_vob_value_t) &&
           optional(xdrs, &vinfo->lower_bound, xdr_vob_value_t) && xdr_tbs_boolean_t(xdrs, &vinfo->lower_exclusive) &&
           optional(xdrs, &vinfo->upper_bound, xdr_vob_value_t) && xdr_tbs_boolean_t(xdrs, &vinfo->upper_exclusive) &&
           xdr_ez_p2array(xdrs, &vinfo->enum_count, reinterpret_cast<char **>(&vinfo->enum_values),
                          VOB_REC_ENUM_VALUES_MAX, sizeof(vob_value_t), as_proc(xdr_vob_value_t), 0);
}

}  // namespace

TBS_RECORD_ENCODER(vob_value_t, attr_value)
TBS_RECORD_ENCODER(vob_attype_vinfo_t, attype_vinfo)

extern "C" void tbs_vob_event_info_from_legacy(const vob_event_legacy_info_t *legacy, vob_event_info_t *info) {
    *info = vob_event_info_t{};
    // Builds the current event form from a legacy one. Value-initializing info first leaves
    // tv_usec at zero, so the legacy 64-bit time becomes whole seconds.
    info->kind = legacy->kind;
    info->time.tv_sec = static_cast<time_t>(legacy->time);
    // The string pointers are shared, not copied, so freeing either record releases the strings of
    // both. Only one of the two may be freed.
    info->login_name = legacy->login_name;
    info->group_name = legacy->group_name;
    info->full_name = legacy->full_name;
    info->host_name = legacy->host_name;
    info->comment = legacy->comment;
    info->further_dbid = legacy->further_dbid;
    info->op = legacy->op;
}

// ---- Release helpers -----------------------------------------------------------------------

#define TBS_RECORD_FREE(record)                                           \
    extern "C" void tbs_free_##record(record##_t *target) {               \
        if (target != nullptr) xdr_free(as_proc(xdr_##record##_t), target); \
    }

// Each helper frees the members of its record through the record's XDR routine in free mode and
// ignores a null target. xdr_free releases what the record points to, not the record itself.
TBS_RECORD_FREE(vob_event_info)
TBS_RECORD_FREE(vob_event_legacy_info)
TBS_RECORD_FREE(vob_event_long_info)
TBS_RECORD_FREE(vob_event_legacy_long_info)
TBS_RECORD_FREE(vob_lock_info)
TBS_RECORD_FREE(vob_pool_info)
TBS_RECORD_FREE(vob_replica_info)
TBS_RECORD_FREE(vob_replica_info_v2)
TBS_RECORD_FREE(vob_rptype_info)
TBS_RECORD_FREE(vob_trtype_info)
TBS_RECORD_FREE(vob_trtype_legacy_info)
TBS_RECORD_FREE(vob_actype_info)
TBS_RECORD_FREE(vob_activity_info)
TBS_RECORD_FREE(vob_user_info)
TBS_RECORD_FREE(vob_user_identity)
TBS_RECORD_FREE(vob_domain_info)
TBS_RECORD_FREE(vob_procdef_rec)
TBS_RECORD_FREE(vob_procdef_item_sel)
TBS_RECORD_FREE(vob_procdef_subr_library)
TBS_RECORD_FREE(vob_checkpoint_info)
TBS_RECORD_FREE(vob_pfl_activity_info)
TBS_RECORD_FREE(vob_pfl_stream_info)
TBS_RECORD_FREE(vob_pfl_baseline_info)
TBS_RECORD_FREE(vob_task_info)
TBS_RECORD_FREE(vob_value)
TBS_RECORD_FREE(vob_attype_vinfo)
