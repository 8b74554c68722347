// Records of the process-guidance procedures, and the release calls of the process-definition,
// process-variable and checkpoint procedures.
#include "dbwirelib/db_process.h"

#include "db_release.h"
#include "dbwirelib/db_procs.h"

extern "C" {

bool_t xdr_db_process_app_action_kind_t(XDR *xdrs, db_process_app_action_kind_t *value) {
    return xdr_enum(xdrs, value);
}

bool_t xdr_db_process_app_rule_t(XDR *xdrs, db_process_app_rule_t *value) {
    return xdr_ks_uint32_t(xdrs, &value->object) && xdr_tbs_uuid_t(xdrs, &value->procdef) &&
           xdr_u_int(xdrs, &value->number) && xdr_enum(xdrs, &value->kind);
}

bool_t xdr_db_process_app_action_t(XDR *xdrs, db_process_app_action_t *value) {
    return xdr_ks_uint32_t(xdrs, &value->object) && xdr_tbs_uuid_t(xdrs, &value->procdef) &&
           xdr_u_int(xdrs, &value->first_number) && xdr_u_int(xdrs, &value->second_number) &&
           xdr_vob_procdef_action_t(xdrs, &value->action) && xdr_db_process_app_action_kind_t(xdrs, &value->kind);
}

db_status_t db_checkpoint_free_info(db_db_h_t, vob_checkpoint_info_t *info) {
    return dbx::release_info_record(info, xdr_vob_checkpoint_info_t);
}

db_status_t db_checkpoint_free_cset_list(db_db_h_t dbh, u_int entry_count, vob_checkpoint_cset_list_t *entries) {
    db_checkpoint_get_cset_list_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.entry_count, &back.entries_len, &back.entries, entry_count, entries,
                             xdr_db_checkpoint_get_cset_list_V3_back);
    return DB_OK;
}

db_status_t db_process_free_procdef(db_db_h_t dbh, vob_procdef_rec_t *record) {
    db_process_get_procdef_V3_back back{};
    back.record = record;
    dbx::release_result(dbh, &back, xdr_db_process_get_procdef_V3_back);
    return DB_OK;
}

db_status_t db_process_free_subr_libs(db_db_h_t dbh, u_int library_count, vob_procdef_subr_library_t *libraries) {
    db_process_find_subr_libs_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.library_count, &back.libraries_len, &back.libraries, library_count,
                             libraries, xdr_db_process_find_subr_libs_V3_back);
    return DB_OK;
}

db_status_t db_process_free_app_rules(db_db_h_t dbh, u_int rule_count, db_process_app_rule_t *rules) {
    db_process_find_app_rules_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.rule_count, &back.rules_len, &back.rules, rule_count, rules,
                             xdr_db_process_find_app_rules_V3_back);
    return DB_OK;
}

db_status_t db_process_free_app_guide_rules(db_db_h_t dbh, u_int rule_count, db_process_app_rule_t *rules) {
    db_process_find_app_guide_rules_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.rule_count, &back.rules_len, &back.rules, rule_count, rules,
                             xdr_db_process_find_app_guide_rules_V3_back);
    return DB_OK;
}

db_status_t db_process_free_app_actions(db_db_h_t dbh, u_int action_count, db_process_app_action_t *actions) {
    db_process_find_app_actions_V3_back back{};
    dbx::release_handed_list(dbh, &back, &back.action_count, &back.actions_len, &back.actions, action_count, actions,
                             xdr_db_process_find_app_actions_V3_back);
    return DB_OK;
}

db_status_t db_process_free_var(db_db_h_t dbh, char *value) {
    db_process_get_var_V3_back back{};
    back.value = value;
    dbx::release_result(dbh, &back, xdr_db_process_get_var_V3_back);
    return DB_OK;
}

db_status_t db_process_free_next_vars(db_db_h_t dbh, char *name, char *value) {
    db_process_next_vars_V3_back back{};
    back.name = name;
    back.value = value;
    dbx::release_result(dbh, &back, xdr_db_process_next_vars_V3_back);
    return DB_OK;
}

}  // extern "C"
