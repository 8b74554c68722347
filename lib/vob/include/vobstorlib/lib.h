/* The VOB library's catalogs, version line and per-thread storage. */
#ifndef VOBSTORLIB_LIB_H
#define VOBSTORLIB_LIB_H

#include "kssvclib/imsg.h"
#include "kssvclib/ks_xdr.h"

/* Indexes of the library-wide "vob" catalog printed by the handle modules. */
enum {
    VOB_MSG_OP_NOT_SUPPORTED = 0, /* operation, type name */
    VOB_MSG_ABORT_NOT_FOUND = 1,  /* routine */
    VOB_MSG_CALLED = 2,           /* routine */
    VOB_MSG_FAILURE_IN = 3,       /* routine, source path, line */
    VOB_MSG_HANDLING_SIGNAL = 4,  /* source path, line */
    VOB_MSG_PNAME_NOT_FOUND = 5,  /* path */
    VOB_MSG_NOT_VOB_OBJECT = 6,   /* path */
    VOB_MSG_NOT_A_VOB_OBJECT = 7, /* path */
    VOB_MSG_ELEM_NOT_FOUND = 8,   /* path */
    VOB_MSG_BRANCH_NOT_FOUND = 9, /* branch path, element */
    VOB_MSG_VERSION_NOT_FOUND = 10, /* element, version id */
    VOB_MSG_DO_NOT_FOUND = 11,    /* path */
    VOB_MSG_NOT_AN_ELEMENT = 13,  /* path */
    VOB_MSG_NOT_A_VERSION = 14,   /* path */
    VOB_MSG_NOT_A_DO = 15,        /* path */
    VOB_MSG_NOT_A_DIR_VERSION = 19, /* path */
    VOB_MSG_NO_ABSOLUTE_PNAME = 27, /* path, error text */
    VOB_MSG_VOB_NOT_FOUND = 31,   /* text */
    VOB_MSG_NO_TRUE_PNAME = 32,   /* path */
    VOB_MSG_NO_VOB_FOR_PNAME = 37, /* path */
    VOB_MSG_TRANS_IN_PROGRESS = 16, /* operation */
    VOB_MSG_NO_POSTOP_VAR = 58,     /* a created object's afterwards-actions will not run */
    VOB_MSG_NO_ACTYPE_NAME = 62,    /* VOB name, status text */
    VOB_MSG_NO_ACTIVITY_NAME = 64,  /* VOB name, status text */
    VOB_MSG_NONSEQUENTIAL_IDS = 65, /* expected id, recorded id */
    VOB_MSG_ADMIN_LOG_HINT = 67,  /* host */
    VOB_MSG_VRFY_REMOTE = 68,     /* path, host, status text */
    VOB_MSG_VRFY_LOCAL = 69,      /* path, status text */
    VOB_MSG_GLOBAL_NEEDS_RMALL = 73,   /* meta-type word */
    VOB_MSG_GLOBAL_COPIES_NOT_DELETED = 74,   /* meta-type word, type name, administrative VOB */
    VOB_MSG_GLOBAL_COPIES_NOT_REDEFINED = 78, /* meta-type word, type name, administrative VOB */
    VOB_MSG_UNKNOWN_VOB_TYPE = 80,  /* VOB type */
    VOB_MSG_FEATURE_LEVEL_LOW = 81, /* operation, feature level */
    VOB_MSG_NOT_PROJECT_VOB = 89,   /* operation */
    VOB_MSG_VIEW_UUID_TWICE = 91,   /* view tag */
    VOB_MSG_CSET_ADD_NO_COMPONENT = 103,
    VOB_MSG_CSET_REMOVE_NO_COMPONENT = 105,
    VOB_MSG_CLIENT_NO_ELTYPE = 106, /* element type name, VOB name */
    VOB_MSG_CLIENT_NO_ATTYPE = 107, /* attribute type name, VOB name */
    VOB_MSG_MISSING_DATA = 113,
    VOB_MSG_NOT_ACCESSIBLE_TAG = 118, /* tag */
    VOB_MSG_NOT_ACCESSIBLE_OID = 119, /* VOB oid text */
    VOB_MSG_NO_PERMISSION_TO_RESOLVE = 122, /* path */
    /* Printed by the storage protection. */
    VOB_MSG_TOO_MANY_GROUPS_TO_ADD = 92,     /* most groups */
    VOB_MSG_TOO_MANY_GROUPS_TO_DELETE = 93,  /* most groups */
    VOB_MSG_SUPPLEMENTARY_GROUPS_FULL = 108, /* storage pathname, groups listed, groups left */
    /* Printed by the type copy. */
    VOB_MSG_COPY_ROOT_ELTYPE = 123,
    VOB_MSG_CANT_DUPLICATE = 124 /* meta-type word */
};
#define VOB_MSG_COUNT 125
/* Indexes of the "vob" catalog printed by the object-selector resolution. */
enum {
    VOB_MSG_HLINK_NOT_FOUND = 17,      /* short hyperlink id */
    VOB_MSG_POOL_NOT_FOUND = 18,       /* name */
    VOB_MSG_ELTYPE_NOT_FOUND = 20,     /* name */
    VOB_MSG_HLTYPE_NOT_FOUND = 21,     /* name */
    VOB_MSG_ATTYPE_NOT_FOUND = 22,     /* name */
    VOB_MSG_BRTYPE_NOT_FOUND = 23,     /* name */
    VOB_MSG_TRTYPE_NOT_FOUND = 24,     /* name */
    VOB_MSG_LBTYPE_NOT_FOUND = 25,     /* name */
    VOB_MSG_RPTYPE_NOT_FOUND = 28,     /* name */
    VOB_MSG_REPLICA_NOT_FOUND = 29,    /* name */
    VOB_MSG_EVENT_NOT_FOUND = 30,      /* event id */
    VOB_MSG_UNEXPECTED_KIND = 33,      /* selector */
    VOB_MSG_UNEXPECTED_VOB = 34,       /* selector */
    VOB_MSG_INVALID_OID = 35,          /* text */
    VOB_MSG_INVALID_DBID = 36,         /* text */
    VOB_MSG_ACTYPE_NOT_FOUND = 38,     /* name */
    VOB_MSG_STTYPE_NOT_FOUND = 39,     /* name */
    VOB_MSG_ACTIVITY_NOT_FOUND = 40,   /* name */
    VOB_MSG_STATE_NOT_FOUND = 41,      /* name */
    VOB_MSG_ROLE_NOT_FOUND = 42,       /* name */
    VOB_MSG_USER_NOT_FOUND = 43,       /* name */
    VOB_MSG_CHECKPOINT_NOT_FOUND = 44, /* name */
    VOB_MSG_DOMAIN_NOT_FOUND = 48,     /* name */
    VOB_MSG_LOGIN_NOT_FOUND = 49,      /* login name */
    VOB_MSG_KIND_NOT_SUPPORTED = 57,   /* keyword */
    VOB_MSG_INVALID_WKO = 82,          /* text */
    VOB_MSG_INVALID_UUID = 86,         /* text */
    VOB_MSG_KIND_NAME_NOT_FOUND = 87,  /* keyword, name */
    VOB_MSG_NOT_A_KIND = 88,           /* keyword, name */
    VOB_MSG_BASELINE_NOT_FOUND = 94,   /* name */
    VOB_MSG_HOST_NOT_RUNNING = 97,     /* host, replica */
    VOB_MSG_HOST_TOO_OLD = 98,         /* host, replica */
    VOB_MSG_HOST_UNKNOWN = 99,         /* host, replica */
    VOB_MSG_HOST_INFO_FAILED = 100,    /* host, replica */
    VOB_MSG_NO_REPLICA_RGY_INFO = 102, /* replica uuid, status text */
    VOB_MSG_POLICY_NOT_FOUND = 109,    /* name */
    VOB_MSG_ROLEMAP_NOT_FOUND = 110,   /* name */
    VOB_MSG_FOLDER_NOT_FOUND = 111,    /* name */
    VOB_MSG_NOT_VISIBLE = 112,         /* name */
    VOB_MSG_STREAM_NOT_FOUND = 114,    /* name */
    VOB_MSG_PROJECT_NOT_FOUND = 115,   /* name */
    VOB_MSG_COMPONENT_NOT_FOUND = 116, /* name */
    VOB_MSG_TIMELINE_NOT_FOUND = 117,  /* name */
    VOB_MSG_NOT_AT_FEATURE_LEVEL = 121 /* meta type word, feature level */
};
#define MAP_MSG_COUNT 98

/* Per-thread block: a word no routine here uses, then the scratch cell of xdr_u_long_ptr. */
typedef struct tls_block {
    void *reserved;
    void *scratch_cell;
} tls_block_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob" catalog (library "vob_lib", facility 29, 123 texts). */
const imsg_msg_table_t *_vob_vob_msg_table_adr(void);
/* The "vob/map" catalog (library "vob_lib", facility 23, 98 texts). */
const imsg_msg_table_t *_map_vob_msg_table_adr(void);

/* Prints "vobstorlib", the release and the build date as one plain line (name padded to 33). */
void vobstorlib_print_verid(void);

/* The calling thread's block, made on first use; null when it cannot be made or stored
 * (callers answer 1062, out of memory). */
tls_block_t *tls_get_block(void);
/* Destructor of a thread's block at thread end; null does nothing. */
void tls_block_destroy(void *block);

#ifdef __cplusplus
}
#endif

#endif
