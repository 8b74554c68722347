/* The "vobrpc" catalog of the VOB companion server. */
#ifndef VOBSTORLIB_VOBRPC_H
#define VOBSTORLIB_VOBRPC_H

#include "kssvclib/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Library "vob_lib", facility 51, 34 texts (message numbers 1 to 35 without 33). */
const imsg_msg_table_t *_vobrpc_vob_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
