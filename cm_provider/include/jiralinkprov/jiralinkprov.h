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

#ifdef __cplusplus
}
#endif

#endif
