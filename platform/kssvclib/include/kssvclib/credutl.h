/* Identities: security identifiers (SIDs) made from POSIX ids, and the credential records
 * built from them. Users are "S-1-22-1-<uid>", groups "S-1-22-2-<gid>". */
#ifndef KSSVCLIB_CREDUTL_H
#define KSSVCLIB_CREDUTL_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "kssvclib/ks_xdr.h"
#include "tbs_status.h"

/* A SID, byte-defined: byte 0 revision (1), byte 1 sub-authority count, bytes 2-7 the
 * authority (48-bit big-endian), then up to 6 sub-authorities of 4 bytes each
 * (little-endian), bytes 32-33 zero. A count of 0 is invalid, 1 means "not given /
 * unchanged" (CREDUTL_SID_DONTCARE), 2 or more is usable. */
#define CREDUTL_SID_SIZE 34
#define CREDUTL_SID_MAX_SUB_AUTHORITIES 6
typedef struct credutl_sid {
    unsigned char bytes[CREDUTL_SID_SIZE];
} credutl_sid_t;

/* Room for the text form of any SID this layer makes or reads, with its terminator. */
#define CREDUTL_SID_STR_SIZE 68

/* Group slots of the flat credentials. */
#define CREDUTL_MAX_SID_GROUPS 32
/* Most groups whole credentials carry on the wire. */
#define CREDUTL_MAX_WHOLE_GROUPS 4096

/* Flat credentials: the user, the primary group and up to 32 further groups. Owns nothing. */
typedef struct credutl_sid_credentials {
    credutl_sid_t user;
    credutl_sid_t group;
    uint32_t group_count;
    credutl_sid_t groups[CREDUTL_MAX_SID_GROUPS];
} credutl_sid_credentials_t;

/* Whole credentials: the user, the primary group and every further group. Owns the group
 * array (malloc'd; freed by credutl_free_whole_credentials or xdr_free). */
typedef struct credutl_whole_credentials {
    credutl_sid_t user;
    credutl_sid_t group;
    uint32_t group_count;
    credutl_sid_t *groups;
} credutl_whole_credentials_t;

#ifdef __cplusplus
extern "C" {
#endif

/* "S-1-22-1-65534", "S-1-22-2-65534" and "S-1-0-0". */
extern const credutl_sid_t credutl_sid_nobody_user;
extern const credutl_sid_t credutl_sid_nobody_group;
extern const credutl_sid_t credutl_sid_dontcare;
#define CREDUTL_SID_NOBODY credutl_sid_nobody_user
#define CREDUTL_SID_NOBODY_GROUP credutl_sid_nobody_group
#define CREDUTL_SID_DONTCARE credutl_sid_dontcare

/* Byte 1 non-zero / at least 2. */
int credutl_sid_is_set(const credutl_sid_t *sid);
int credutl_sid_is_usable(const credutl_sid_t *sid);

/* Non-zero when a and b are equal over their used length (8 bytes + 4 per sub-authority). */
int credutl_sid_eq(const credutl_sid_t *a, const credutl_sid_t *b);

void credutl_uid_to_sid(uid_t uid, credutl_sid_t *out);
void credutl_gid_to_sid(gid_t gid, credutl_sid_t *out);

/* Text form "S-1-<authority>-<sub>..." into buffer (size bytes). 1072 for a SID whose
 * revision or count is out of range, 1084 when the text does not fit. */
tbs_status_t credutl_sid_to_str(const credutl_sid_t *sid, char *buffer, size_t size);
/* Parses the text form: decimal authority below 2^48, 1 to 6 decimal sub-authorities below
 * 2^32, nothing else. 1072 on any other text; out is untouched then. */
tbs_status_t credutl_str_to_sid(const char *text, credutl_sid_t *out);

/* The calling process's user SID (effective uid). kind and flags are accepted for the
 * callers' forms (5 or 7, 0) and not used. */
tbs_status_t credutl_getusid(int kind, int flags, credutl_sid_t *out);

/* The calling process: effective uid, effective gid and its further groups (the first 32).
 * The primary group is not repeated in the list. 1001 when the groups cannot be read. */
tbs_status_t credutl_get_sid_credentials(credutl_sid_credentials_t *out);
/* As above with every further group; out->groups is allocated (null when there is none);
 * free with credutl_free_whole_credentials. 1001 / 1062 on failure, out then empty. */
tbs_status_t credutl_get_whole_credentials(credutl_whole_credentials_t *out);
/* As credutl_get_whole_credentials, with the primary group also first in the list. */
tbs_status_t credutl_get_complete_whole_credentials(credutl_whole_credentials_t *out);

/* Frees the group array and empties the list; the record itself is the caller's. */
void credutl_free_whole_credentials(credutl_whole_credentials_t *credentials);
/* Deep copy of from into to (to's previous groups are not freed). 1062 when memory runs
 * out, to then empty. */
tbs_status_t credutl_copy_whole_credentials(const credutl_whole_credentials_t *from,
                                            credutl_whole_credentials_t *to);
/* 0 when user, primary group and the group lists (in order) are equal, non-zero otherwise. */
int credutl_compare_whole_credentials(const credutl_whole_credentials_t *a, const credutl_whole_credentials_t *b);

/* Whole to flat: the first 32 groups are kept. flags: pass 1 (not used). */
tbs_status_t credutl_whole_credentials_to_sid(const credutl_whole_credentials_t *in, int flags,
                                              credutl_sid_credentials_t *out);
/* Flat to whole; out->groups is allocated (free with credutl_free_whole_credentials). 1072
 * when the flat count is above 32, 1062 when memory runs out. */
tbs_status_t credutl_sid_credentials_to_whole(const credutl_sid_credentials_t *in, credutl_whole_credentials_t *out);

/* Membership tests; non-zero when they hold. A group matches the primary group or one of the
 * listed groups. */
int credutl_has_user(const credutl_whole_credentials_t *credentials, const credutl_sid_t *user);
int credutl_has_user_sid(const credutl_sid_credentials_t *credentials, const credutl_sid_t *user);
int credutl_has_group_sid(const credutl_sid_credentials_t *credentials, const credutl_sid_t *group);
int credutl_has_group_whole(const credutl_whole_credentials_t *credentials, const credutl_sid_t *group);

/* Puts group into, or takes it out of, the further groups of credentials (order kept);
 * a group already listed is not added twice and one not listed is not an error. 0; 1072 for
 * a null argument or a group that is not usable, 1001 when 32 groups are listed already. */
tbs_status_t credutl_add_group_sid_to_group_list(credutl_sid_credentials_t *credentials, const credutl_sid_t *group);
tbs_status_t credutl_remove_group_sid_from_group_list(credutl_sid_credentials_t *credentials,
                                                      const credutl_sid_t *group);

/* Non-zero when the credentials (null: the calling process) are root's, or include the group
 * named by "admin_group=" in $HELVANE_HOME/config/host. */
int credutl_is_privileged(const credutl_whole_credentials_t *credentials);
/* Non-zero when the credentials (null: the calling process) include the "admin_group=" group. */
int credutl_is_administrator(const credutl_whole_credentials_t *credentials);
/* Drops the groups everyone belongs to from the further groups of credentials (order kept):
 * the nobody group (gid 65534) and the host's "users" group. Null is accepted. */
void credutl_remove_well_known_groups(credutl_sid_credentials_t *credentials);
/* Test hook: 1 forces credutl_is_privileged to answer yes, 0 no, -1 restores the check. */
void credutl_set_privileged_override(int forced);

/* Encoders: a SID as opaque[34]; flat credentials as user, group, count (at most 32) and all
 * 32 slots (unused ones sent as zeros); whole credentials as user, group and an array of at
 * most 4096 SIDs (decode allocates the array when the pointer is null). */
bool_t xdr_credutl_sid_t(XDR *xdrs, credutl_sid_t *sid);
bool_t xdr_credutl_sid_credentials_t(XDR *xdrs, credutl_sid_credentials_t *credentials);
bool_t xdr_credutl_whole_credentials_t(XDR *xdrs, credutl_whole_credentials_t *credentials);

#ifdef __cplusplus
}
#endif

/* The calling user's domain: "domain=" of $HELVANE_HOME/config/host, else this host's DNS
 * domain, else "localdomain". The text stays valid until the calling thread's next call. */
#ifdef __cplusplus
extern "C" {
#endif
const char *credutl_get_domain(void);

/* Numeric credentials: a user id and a group id; a uid of -1 means "not yet read". */
typedef struct credutl_credentials {
    int32_t uid;
    int32_t gid;
} credutl_credentials_t;

/* The numeric ids of flat credentials' user and primary group. 1072 when either SID is
 * not a POSIX id ("S-1-22-1-<uid>", "S-1-22-2-<gid>"); out is untouched then. */
tbs_status_t credutl_sid_credentials_to_credentials(const credutl_sid_credentials_t *in, credutl_credentials_t *out);

#ifdef __cplusplus
}
#endif

#endif
