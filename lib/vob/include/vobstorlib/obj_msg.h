/* The "vob/obj" catalog of the object modules. */
#ifndef VOBSTORLIB_OBJ_MSG_H
#define VOBSTORLIB_OBJ_MSG_H

#include "kssvclib/imsg.h"

/* Indexes of the "vob/obj" catalog. */
enum {
    OBJ_MSG_OID_EXISTS = 4,            /* oid text */
    OBJ_MSG_CROSS_VOB_HLINK = 6,       /* VOB oid text, hyperlink handle, object dbid */
    OBJ_MSG_HLINK_DELETE_PROBLEM = 7,  /* VOB oid text, hyperlink, object dbid */
    OBJ_MSG_NOT_PROCESS_VOB = 8,       /* meta type name, VOB name */
    OBJ_MSG_INVAL_TROUBLE = 9,         /* status text */
    OBJ_MSG_INVAL_NAME_TROUBLE = 10,   /* name, status text */
    OBJ_MSG_PREDEFINED_DELETE = 11,
    OBJ_MSG_TRIGGER_ON_LIST = 12,      /* trigger type name */
    OBJ_MSG_VOB_NOT_IN_VIEW = 55,      /* mount directory, view tag, view server host */
    OBJ_MSG_WS_NOT_UPDATED = 60,
    OBJ_MSG_WS_OBJ_TROUBLE = 61,       /* status text */
    OBJ_MSG_WS_NAME_TROUBLE = 62,      /* name, status text */
    OBJ_MSG_WS_SEPARATE_UPDATE = 63,
    OBJ_MSG_WS_MOVE_VIEWS = 64,
    OBJ_MSG_WS_MOVE_FAILED = 65,       /* destination directory, separator, destination name */
    OBJ_MSG_WS_LOST_FOUND = 66,
    OBJ_MSG_WS_LOST_FOUND_UPDATE = 67,
    OBJ_MSG_WS_BUSY_NAME = 68,         /* name, start time, user, process */
    OBJ_MSG_WS_BUSY = 69,              /* start time, user, process */
    OBJ_MSG_WS_SYNC_UPDATE = 70,
    OBJ_MSG_BLOCKING_CKOUT = 84,       /* branch oid text */
    OBJ_MSG_BRANCH_LOCKED = 85,        /* branch oid text */
    OBJ_MSG_BRANCH_DENIED = 86,        /* branch oid text */
    OBJ_MSG_BRTYPE_LOCKED = 87,        /* branch type oid text */
    OBJ_MSG_UNKNOWN_MERGETYPE = 90,
    OBJ_MSG_BATCH_HLINKS_START = 99,   /* records per transaction */
    OBJ_MSG_BATCH_HLINKS_FALLBACK = 100
};
#define OBJ_MSG_COUNT 104

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/obj" catalog (library "vob_lib", facility 32). */
const imsg_msg_table_t *_obj_vob_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
