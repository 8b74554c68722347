/* The "vob/ver" catalog shared by the version modules. */
#ifndef VOBSTORLIB_VER_MSG_H
#define VOBSTORLIB_VER_MSG_H

#include "kssvclib/imsg.h"

/* Indexes of the "vob/ver" catalog. */
enum {
    VER_MSG_LABEL_ON_ELEMENT = 0,  /* label type name */
    VER_MSG_LABEL_ON_BRANCH = 1,   /* label type name */
    VER_MSG_LABEL_NOT_FOUND = 5,   /* label type name, identity string of the version */
    VER_MSG_MOVED_FROM = 7,        /* label type name, identity string of the old version */
    VER_MSG_MOVED_TO = 8,          /* label type name, identity string of the new version */
    VER_MSG_TROUBLE_APPLYING = 9,  /* path name */
    VER_MSG_TROUBLE_APPLYING_DBID = 15, /* version dbid */
    VER_MSG_VERMAP_REFUSED = 16,   /* no arguments */
    VER_MSG_VERMAP_REPAIR = 17,    /* no arguments */
    VER_MSG_TROUBLE_REMOVING = 18, /* path name */
    VER_MSG_TROUBLE_REMOVING_DBID = 19, /* version dbid */
    VER_MSG_MODMASTER_CHECKOUT = 21, /* no arguments */
    VER_MSG_MERGE_OTHER_ELEMENT = 2, /* no arguments */
    VER_MSG_MERGE_NONE = 3,        /* no arguments */
    VER_MSG_MERGE_EXISTS = 4,      /* identity strings of the merged-from and merged-to version */
    VER_MSG_BAD_CONT_STATUS = 6,   /* container status */
    VER_MSG_MANY_COMMON_ANC = 11,  /* no arguments */
    VER_MSG_NO_COMMON_ANC = 12,    /* no arguments */
    VER_MSG_SELECTED_ANC = 13,     /* identity string */
    VER_MSG_NO_DATA = 10,          /* no arguments */
    VER_MSG_NO_TMPFILE = 14,       /* routine, error text */
    VER_MSG_NO_LARGE_VERSIONS = 20 /* no arguments */
};

/* Indexes of the "vob/vermap" catalog of the version-map writes. */
enum {
    VERMAP_MSG_STRANDED_NAME = 0,     /* temporary label type name */
    VERMAP_MSG_NORMAL_PREV = 1,
    VERMAP_MSG_LOCKED = 2,
    VERMAP_MSG_GLOBAL = 3,
    VERMAP_MSG_LATEST = 4,
    VERMAP_MSG_CHECKEDOUT = 5,
    VERMAP_MSG_PER_BRANCH = 6,
    VERMAP_MSG_SHARED = 7,
    VERMAP_MSG_BACKSTOP_IN_USE = 8,
    VERMAP_MSG_ALREADY_IMPORTED = 9,
    VERMAP_MSG_HLINK_FAILED = 10,     /* hyperlink type, from-object name, to-object name */
    VERMAP_MSG_NO_PREV_HLINK = 11,    /* label type dbid */
    VERMAP_MSG_PREV_UNAVAILABLE = 12, /* label type dbid */
    VERMAP_MSG_COUNT = 13
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/ver" catalog (library "vob_lib", facility 28, 22 texts). */
const imsg_msg_table_t *_ver_vob_msg_table_adr(void);
/* The "vob/vermap" catalog (library "vob_lib", facility 73, 13 texts). */
const imsg_msg_table_t *_vermap_vob_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
