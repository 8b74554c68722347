/* Config records and derived objects written after a build: the "cm/bldr_vob" catalog. */
#ifndef CM_BLDR_VOB_H
#define CM_BLDR_VOB_H

#include "kssvclib/imsg.h"

/* Slots of the "cm/bldr_vob" catalog. */
enum { BLDR_VOB_MSG_COUNT = 46 };

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_bldr_vob_cm_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
