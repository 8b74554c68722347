/* The stand-in driver's mount table and the records of its VOB operations.
 *
 * The mount table is $HELVANE_HOME/vvfs/mounts, one mounted VOB per line, fields separated
 * by tabs (blank lines and lines starting with "#" are skipped):
 *   tag, local storage pathname, server storage pathname, host, VOB oid, replica uuid
 *   [, mount options]
 * The tag is the VOB's mount directory pathname (absolute); the oid and uuid are in text
 * form; the mount options carry the pool maps ("poolmap=<pool>:<local path>", comma-separated).
 * Each string is below 1024 bytes. A table with a malformed line answers every operation
 * with status 1072.
 *
 * A pathname is in a mount when the mount's tag is the pathname or one of its parents
 * (case-sensitive, either separator), either as it stands or after the view root and one
 * view tag (fileutl_vvfs_root) are taken off its front.
 *
 * Records are the driver's, in field order with natural pointer widths. A string buffer
 * with a null pointer and size 0 asks for nothing; a string longer than a buffer answers
 * 1084 with the returned length set to the string's length. */
#ifndef VVFSCLILIB_VVFS_MOUNT_H
#define VVFSCLILIB_VVFS_MOUNT_H

#include <stdint.h>

#include "tbssvclib/tbs_ids.h"

/* Operation codes. */
enum { VVFS_OP_OBJ_INFO = 2, VVFS_OP_VOB_INFO = 10, VVFS_OP_POOLMAPS = 40 };

/* Sub-operations: the by-pathname forms use 2, the others 0. */
enum { VVFS_SUBOP_PLAIN = 0, VVFS_SUBOP_PNAME = 2 };

/* A caller's string buffer: pointer, returned length, size. */
typedef struct vvfs_strbuf {
    char *buf;
    uint32_t len;
    uint32_t size;
} vvfs_strbuf_t;

/* Kinds of the VOB-information request. */
enum {
    VVFS_VOB_BY_PNAME = 1,   /* sub-operation 2 */
    VVFS_VOB_BY_REPLICA = 2, /* sub-operation 0 */
    VVFS_VOB_BY_OID = 3,     /* sub-operation 0 */
    VVFS_VOB_NEXT_MOUNT = 4  /* sub-operation 0; end of the table: 1002 */
};

/* Lookup modes of kind 1. */
enum { VVFS_LOOKUP_LSTAT = 2, VVFS_LOOKUP_FOLLOW = 3 };

/* Operation 10. Unknown pathname: 1052; replica or VOB not mounted: 1002. The answer word
 * is 1 when exactly one mount carries the answer's VOB oid, else 0. */
typedef struct vvfs_vob_info_req {
    uint32_t kind;
    union {
        const char *pname;   /* kind 1: absolute pathname */
        const void *id;      /* kinds 2 and 3: the 16-byte replica uuid or VOB oid */
        uint32_t position;   /* kind 4: 0 first; the driver leaves the next position */
    } key;
    uint32_t pname_len;
    uint32_t pname_size;
    const char *objpname;
    uint32_t objpname_len;
    uint32_t objpname_size;
    uint32_t lookup_mode;
    vvfs_strbuf_t tag;        /* A: mount directory pathname */
    vvfs_strbuf_t stg;        /* B: storage pathname as this host reaches it */
    vvfs_strbuf_t host;       /* C: host name */
    vvfs_strbuf_t server_stg; /* D: storage pathname on the server host */
    tbs_oid_t vob_oid;
    tbs_uuid_t replica_uuid;
    uint32_t answer;
} vvfs_vob_info_req_t;

/* Operation 40 (sub-operation 0): the pool maps of a mounted replica (not mounted: 1002).
 * With null arrays only the count is answered; otherwise as many elements as the count
 * given are filled (pool pathname into A, local pathname into B) and the count becomes the
 * driver's. */
typedef struct vvfs_poolmaps_req {
    tbs_uuid_t replica_uuid;
    uint32_t count;
    vvfs_strbuf_t *pool_paths;
    vvfs_strbuf_t *local_paths;
} vvfs_poolmaps_req_t;

/* Operation 2 with the pathname's path descriptor: the object information and extended
 * status of a pathname (see vvfsclilib/vvfs_view.h for what the stand-in answers). The
 * sub-operation carries the control flags: VVFS_CMD_NOFOLLOW and VVFS_CMD_OPTION (passed
 * through). The driver fills the caller's view_vstat_t at answer (sizeof(view_vstat_t)
 * bytes) and the fields below; a meta type of 0 in the answer means the driver does not know
 * the object. */
typedef struct vvfs_obj_info_req {
    void *answer;
    tbs_oid_t vob_oid;
    tbs_uuid_t view_uuid;
    uint32_t value; /* 1 when the pathname names a version through a version-extended name */
    uint32_t word;
    uint32_t flags;
    tbs_uuid_t replica_uuid;
    uint32_t reserved[6];
} vvfs_obj_info_req_t;

/* Bits of the flags word of operation 2. */
#define VVFS_OBJ_IS_VOB_ROOT 0x1u /* the pathname is a VOB's mount directory */
#define VVFS_OBJ_NO_XSTAT 0x8u    /* no extended status: outside every mount, or seen by no view */

/* Control flags (the sub-operation of operations 1 and 2). */
#define VVFS_CMD_NOFOLLOW 0x1u
#define VVFS_CMD_OPTION 0x2u

#endif
