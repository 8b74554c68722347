/* The C interface of the issue-tracker provider module. */
#ifndef JIRALINKPROV_JIRALINKPROV_H
#define JIRALINKPROV_JIRALINKPROV_H

#include "kssvclib/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The provider's catalogs "cm_tw" (46 texts) and "cm_oslc" (39 texts) of the library
 * "CM_Oslc_CM_Provider", addressed by 0-based index. */
const imsg_msg_table_t *_cm_tw_CM_Oslc_msg_table_adr(void);
const imsg_msg_table_t *_cm_oslc_CM_Oslc_msg_table_adr(void);

/* Prints "jiralinkprov", the version and the build date as one plain line. */
void jiralinkprov_print_verid(void);

/* The entries of the provider's operations. Each stores through json_out a new NUL-terminated
 * answer that the host releases with delete[]. INITIALIZE stores the provider object (or null)
 * through context_out; every other entry takes it back as context, and answers the plain text
 * "No memory." and -1 when it is null. */
typedef int (*cm_initialize_fn)(void **context_out, const char *json_in, char **json_out);
typedef int (*cm_operation_fn)(void *context, const char *json_in, char **json_out);

/* The entry of the operation named exactly name ("INITIALIZE", "CONNECT", "VALIDATE",
 * "ASSOCIATE", "DISASSOCIATE", "COMMIT", "TRANSITION", "GET_TASK", "QUERY"), or null: a
 * cm_initialize_fn for "INITIALIZE", a cm_operation_fn for the others. */
void *cm_getfunction(const char *name);

#ifdef __cplusplus
}
#endif

#endif
