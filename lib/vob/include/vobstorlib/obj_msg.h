/* The "vob/obj" catalog of the object modules. */
#ifndef VOBSTORLIB_OBJ_MSG_H
#define VOBSTORLIB_OBJ_MSG_H

#include "kssvclib/imsg.h"

/* Indexes of the "vob/obj" catalog. */
enum {
    /* Line shapes of the object dump. */
    OBJ_MSG_DUMP_VIEW = 0,         /* key, view host, view path, view uuid text */
    OBJ_MSG_DUMP_VERSION_ROW = 1,  /* version number, version dbid */
    OBJ_MSG_DUMP_CKOUT_ROW = 2,    /* checked-out version dbid */
    OBJ_MSG_DUMP_ATTR_ROW = 3,     /* attribute type name, value text */
    OBJ_MSG_DUMP_NUMBER = 24,      /* unsigned */
    OBJ_MSG_DUMP_HEADING = 42,     /* key */
    OBJ_MSG_DUMP_PAIR = 43,        /* key, text */
    OBJ_MSG_DUMP_QUOTED = 44,      /* key, text */
    OBJ_MSG_DUMP_LONG = 45,        /* key, unsigned long */
    OBJ_MSG_DUMP_LISTED = 50,      /* dbid, name */
    OBJ_MSG_DUMP_SIGNED = 51,      /* key, int */
    OBJ_MSG_DUMP_HEX = 56,         /* key, unsigned */
    OBJ_MSG_DUMP_U64 = 91,         /* key, uint64_t */
    OBJ_MSG_DUMP_UNSIGNED = 101,   /* key, unsigned */
    OBJ_MSG_DUMP_WIDE = 102,       /* key, unsigned */
    OBJ_MSG_DUMP_DBID = 103,       /* key, dbid, the same dbid */
    OBJ_MSG_OID_EXISTS = 4,            /* oid text */
    OBJ_MSG_ATTR_EXISTS = 5,           /* attribute type name */
    OBJ_MSG_NO_ATTR = 6,               /* attribute type name */
    OBJ_MSG_ADDED_ATTR = 13,           /* attribute type name, value text */
    OBJ_MSG_CROSS_VOB_HLINK = 14,      /* VOB oid text, hyperlink handle, object dbid */
    OBJ_MSG_ATTR_VERSIONS_ONLY = 21,   /* attribute type name */
    OBJ_MSG_ATTR_ON_ELEMENT = 22,      /* attribute type name */
    OBJ_MSG_ATTR_ON_BRANCH = 23,       /* attribute type name */
    OBJ_MSG_HLINK_DELETE_PROBLEM = 7,  /* VOB oid text, hyperlink, object dbid */
    OBJ_MSG_NOT_PROCESS_VOB = 8,       /* meta type name, VOB name */
    OBJ_MSG_INVAL_TROUBLE = 9,         /* status text */
    OBJ_MSG_INVAL_NAME_TROUBLE = 10,   /* name, status text */
    OBJ_MSG_PREDEFINED_DELETE = 11,
    OBJ_MSG_TRIGGER_ON_LIST = 12,      /* trigger type name */
    OBJ_MSG_NO_INHERITANCE_LIST = 35,
    OBJ_MSG_ALL_ELEMENT_TRIGGER = 36,  /* trigger type name */
    OBJ_MSG_TRIGGER_ALREADY_ON = 37,   /* trigger type name */
    OBJ_MSG_TRIGGER_RESTRICTED = 38,   /* trigger type name */
    OBJ_MSG_TRIGGER_NOT_FOUND = 39,    /* trigger type name */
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
