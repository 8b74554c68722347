/* Records of the process-guidance procedures (321, 308, 288) and the release calls of the
 * process-definition, process-variable and checkpoint procedures. */
#ifndef DBWIRELIB_DB_PROCESS_H
#define DBWIRELIB_DB_PROCESS_H

#include "dbwirelib/db_types.h"
#include "tbssvclib/tbs_xdr.h"
#include "tbssvclib/vob_records.h"

/* Kind of an applicable action; its values are the server's. */
typedef int32_t db_process_app_action_kind_t;

/* An applicable rule. Wire: object, process definition, number, kind (enum). */
typedef struct db_process_app_rule {
    ks_uint32_t object;
    tbs_uuid_t procdef;
    u_int number;
    int32_t kind;
} db_process_app_rule_t;

/* An applicable action. Wire: object, process definition, two numbers, action, kind. */
typedef struct db_process_app_action {
    ks_uint32_t object;
    tbs_uuid_t procdef;
    u_int first_number;
    u_int second_number;
    vob_procdef_action_t action;
    db_process_app_action_kind_t kind;
} db_process_app_action_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Encoders of the records above, used by the procedures' encoders; not exported. */
bool_t xdr_db_process_app_action_kind_t(XDR *xdrs, db_process_app_action_kind_t *value);
bool_t xdr_db_process_app_rule_t(XDR *xdrs, db_process_app_rule_t *value);
bool_t xdr_db_process_app_action_t(XDR *xdrs, db_process_app_action_t *value);

#pragma GCC visibility push(default)

/* Release calls. Each takes the database handle the values came from (the result releases
 * free through its client; the record release does not use it) and the values a call handed
 * over, in the order of that call's out-parameters. Null pointers are skipped. All return 0. */

/* The strings of a record of db_checkpoint_get_info (not the record). */
db_status_t db_checkpoint_free_info(db_db_h_t dbh, vob_checkpoint_info_t *info);
/* The list of db_checkpoint_get_cset_list. */
db_status_t db_checkpoint_free_cset_list(db_db_h_t dbh, u_int entry_count, vob_checkpoint_cset_list_t *entries);
/* The record of db_process_get_procdef. */
db_status_t db_process_free_procdef(db_db_h_t dbh, vob_procdef_rec_t *record);
/* The libraries of db_process_find_subr_libs. */
db_status_t db_process_free_subr_libs(db_db_h_t dbh, u_int library_count, vob_procdef_subr_library_t *libraries);
/* The rules of db_process_find_app_rules and of db_process_find_app_guide_rules. */
db_status_t db_process_free_app_rules(db_db_h_t dbh, u_int rule_count, db_process_app_rule_t *rules);
db_status_t db_process_free_app_guide_rules(db_db_h_t dbh, u_int rule_count, db_process_app_rule_t *rules);
/* The actions of db_process_find_app_actions. */
db_status_t db_process_free_app_actions(db_db_h_t dbh, u_int action_count, db_process_app_action_t *actions);
/* The value of db_process_get_var. */
db_status_t db_process_free_var(db_db_h_t dbh, char *value);
/* The name and value of one answer of db_process_next_vars. */
db_status_t db_process_free_next_vars(db_db_h_t dbh, char *name, char *value);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
