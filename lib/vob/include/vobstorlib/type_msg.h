/* The "vob/type" catalog shared by the type modules. */
#ifndef VOBSTORLIB_TYPE_MSG_H
#define VOBSTORLIB_TYPE_MSG_H

#include "kssvclib/imsg.h"

/* Indexes of the "vob/type" catalog. */
enum {
    TYPE_MSG_OBSOLETE = 0,             /* name */
    TYPE_MSG_GLOBAL_TROUBLE = 9,       /* name */
    TYPE_MSG_GLOBAL_TOO_MANY = 10,     /* name */
    TYPE_MSG_GLOBAL_DUPLICATE = 22     /* name */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/type" catalog (library "vob_lib", facility 34, 25 texts). */
const imsg_msg_table_t *_type_vob_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
