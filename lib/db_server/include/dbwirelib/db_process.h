/* Records of the process-guidance procedures (321, 308, 288). */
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

#ifdef __cplusplus
}
#endif

/* The procedures that use these records, with their release calls; after the records, as
 * that header includes this one. */
#include "dbwirelib/db_procdef_procs.h"

#endif
