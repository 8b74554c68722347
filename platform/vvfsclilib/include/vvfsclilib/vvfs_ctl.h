/* The stand-in driver's control operations of the view client: file handles, invalidation,
 * view tags, the current view, build auditing, caches, statistics and credentials. Records
 * keep the driver's field order with natural pointer widths; string arguments are
 * vvfs_strbuf_t descriptors (pointer, length without the terminator, size). A record of
 * another size, or a string argument without its terminator, is refused with EINVAL.
 *
 * State under $HELVANE_HOME/vvfs/ (tab-separated lines):
 *   tags          registered views (vvfsclilib/vvfs_view.h); operations 7 and 62 add or replace
 *                 a tag, 8 removes one, 38 empties the table
 *   registered    one line per registration: tag, address family in its wire number (2 IPv4,
 *                 23 IPv6), port, flags word
 *   exports       tag, export identifier (operations 43, 44, 54)
 *   current       the current view's tag (operation 32; unset removes the file)
 *   invalidations one line per operation-5 block: mode, target, replica uuid, oid, name,
 *                 pathname
 *   audit         the running build audit: file name, flags, build handle words
 *   cache_states  the cache-enable bits (operations 21, 22); 0xbb when absent
 *   flushes       the value of each operation 23 (1 or 2)
 *   cache_sizes   the 22 slots set by operation 47 (operation 57 answers them, else defaults)
 *   statistics_cleared  present once operation 45 ran (operation 31 then answers zeros)
 *   creds         SID text, uid, gid, groups (comma-separated), rights, host (52, 53)
 *   grplists      logon identifier, user SID, primary group SID, group SIDs (58, 59)
 * Tag operations answer 1052 for a tag that is not registered. SIDs travel in their text
 * form, the length counting the terminator. */
#ifndef VVFSCLILIB_VVFS_CTL_H
#define VVFSCLILIB_VVFS_CTL_H

#include <stdint.h>

#include "kssvclib/ks_sockaddr.h"
#include "tbssvclib/tbs_ids.h"
#include "vvfsclilib/vvfs_mount.h"

enum {
    VVFS_OP_FHANDLE = 4,
    VVFS_OP_INVALIDATE = 5,
    VVFS_OP_INVAL_BHANDLE = 6,
    VVFS_OP_REGISTER_TAG = 7,
    VVFS_OP_UNREGISTER_TAG = 8,
    VVFS_OP_CHANGE_MTYPE = 12,
    VVFS_OP_AUDIT_NAME = 13,
    VVFS_OP_AUDIT_START = 14,
    VVFS_OP_AUDIT_GET_FLAGS = 15,
    VVFS_OP_AUDIT_SET_FLAGS = 16,
    VVFS_OP_AUDIT_START_FLAGS = 17,
    VVFS_OP_AUDIT_STOP = 18,
    VVFS_OP_AUDIT_SYNC = 19,
    VVFS_OP_GET_CACHE_STATES = 21,
    VVFS_OP_SET_CACHE_STATES = 22,
    VVFS_OP_FLUSH = 23,
    VVFS_OP_AUDIT_HANDLE = 29,
    VVFS_OP_AUDIT_SET_BHANDLE = 30,
    VVFS_OP_STATISTICS = 31,
    VVFS_OP_SET_CURRENT_VIEW = 32,
    VVFS_OP_SET_AUDITED_OBJ = 35,
    VVFS_OP_UNREGISTER_ALLTAGS = 38,
    VVFS_OP_EXPORT_TAG = 43,
    VVFS_OP_UNEXPORT_TAG = 44,
    VVFS_OP_CLEAR_STATISTICS = 45,
    VVFS_OP_STATISTICS_2 = 46,
    VVFS_OP_SET_CACHE_SIZES = 47,
    VVFS_OP_AUDIT_MARKER = 48,
    VVFS_OP_VIEW_STATISTICS = 50,
    VVFS_OP_REGISTER_CRED = 52,
    VVFS_OP_UNREGISTER_CRED = 53,
    VVFS_OP_TAG_EXPORTID = 54,
    VVFS_OP_GET_CACHE_SIZES = 57,
    VVFS_OP_REGISTER_GRPLIST = 58,
    VVFS_OP_UNREGISTER_GRPLIST = 59,
    VVFS_OP_REGISTER_TAG_EX = 62
};

/* Operation 4 (pathname): the object's handle. In a mounted VOB the uuid is the replica's
 * and the first two words (high word first) are vvfs_pname_hash of the path below the VOB's
 * root ("/" before each component, "" for the root), which the view-server stand-in takes
 * for that object of the view's name space; elsewhere the view's uuid and the hash of the
 * whole pathname. 1052 for a pathname with neither file nor object entry; ENOTTY below no
 * registered view. */
typedef struct vvfs_fhandle {
    tbs_uuid_t uuid;
    uint32_t words[5];
} vvfs_fhandle_t;

#ifdef __cplusplus
extern "C" {
#endif
/* FNV-1a (64 bits) over length bytes of a pathname, "\\" read as "/"; never 0. */
uint64_t vvfs_pname_hash(const char *pname, size_t length);
#ifdef __cplusplus
}
#endif

/* Operation 5 (a view's root, or with mode 3 any pathname): invalidation, recorded. */
typedef struct vvfs_inval_req {
    uint32_t mode;
    tbs_uuid_t replica_uuid;
    uint32_t target;
    tbs_oid_t oid;
    vvfs_strbuf_t name;
} vvfs_inval_req_t;

/* Operation 7: registers a view tag at its server's address. */
typedef struct vvfs_tag_req {
    vvfs_strbuf_t tag;
    vvfs_strbuf_t stg;
    vvfs_strbuf_t objstg;
    vvfs_strbuf_t host;
    vvfs_strbuf_t host_pname;
    tbs_uuid_t view_uuid;
    ks_sockaddr_storage_t addr;
    uint32_t flags; /* VVFS_TAG_NOT_HETERO */
} vvfs_tag_req_t;

/* Operation 62: the same with the object form of an additional storage pathname. */
typedef struct vvfs_tag_ex_req {
    vvfs_strbuf_t tag;
    vvfs_strbuf_t stg;
    vvfs_strbuf_t objstg;
    vvfs_strbuf_t host;
    vvfs_strbuf_t host_pname;
    vvfs_strbuf_t extra_objpname;
    tbs_uuid_t view_uuid;
    ks_sockaddr_storage_t addr;
    uint32_t flags;
} vvfs_tag_ex_req_t;

#define VVFS_TAG_NOT_HETERO 0x1u

/* Operations 43 and 54: a tag and its export identifier (54 answers -1 when unexported). */
typedef struct vvfs_tag_export_req {
    vvfs_strbuf_t tag;
    int32_t export_id;
} vvfs_tag_export_req_t;

/* Operations 29 (the running audit's handle returned) and 30 (the handle, a build handle or
 * zeros, and 2 when a build handle is given). */
typedef struct vvfs_audit_handle_req {
    uint32_t handle[2];
    uint32_t bhandle[2];
    uint32_t word;
} vvfs_audit_handle_req_t;

/* Operation 14: the audit file's absolute pathname and its object form. */
typedef struct vvfs_audit_start_req {
    vvfs_strbuf_t pname;
    vvfs_strbuf_t objpname;
} vvfs_audit_start_req_t;

/* Sizes of the statistics buffers of operations 31 and 46, and operation 50's record: the
 * view's tag, then its counters. */
#define VVFS_STATISTICS_SIZE 204
#define VVFS_STATISTICS_2_SIZE 128
typedef struct vvfs_view_statistics {
    vvfs_strbuf_t tag;
    uint32_t counters[54];
} vvfs_view_statistics_t;

/* Operation 52: credentials of a Windows SID for a host. */
#define VVFS_CRED_MAX_GROUPS 16
typedef struct vvfs_cred_req {
    vvfs_strbuf_t host;
    const void *sid;
    uint32_t sid_len;
    uint32_t reserved;
    uint16_t group_count;
    uint16_t reserved2;
    uint32_t rights; /* 0x1 privileged, 0x2 administrator */
    uint32_t uid;
    uint32_t gid;
    uint32_t uid2;
    uint32_t gid2;
    uint32_t groups[VVFS_CRED_MAX_GROUPS];
} vvfs_cred_req_t;

/* Operation 53: the SID whose credentials are dropped. */
typedef struct vvfs_uncred_req {
    const void *sid;
    uint32_t sid_len;
} vvfs_uncred_req_t;

/* Operation 58: the group order of a logon session; operation 59 takes the logon id alone. */
#define VVFS_GRPLIST_MAX 32
typedef struct vvfs_sid_ref {
    const void *sid;
    uint32_t len;
} vvfs_sid_ref_t;
typedef struct vvfs_grplist_req {
    uint64_t logon_id;
    vvfs_sid_ref_t user;
    vvfs_sid_ref_t group;
    uint32_t group_count;
    vvfs_sid_ref_t groups[VVFS_GRPLIST_MAX];
} vvfs_grplist_req_t;

#endif
