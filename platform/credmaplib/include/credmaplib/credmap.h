/* Credential mapping between this host's identities and a server host's.
 *
 * Every mapping is keyed by the server host. A host that no line of
 * $HELVANE_HOME/config/credmap names maps every SID to itself. The file holds one rule per
 * line, "host-prefix local-SID-prefix remote-SID-prefix" ("#" starts a comment); a line
 * applies to every host whose name begins with host-prefix (ignoring case). Once a line
 * names a host, its rules are the whole mapping for it: a SID maps by the first of its rules
 * whose prefix matches the SID's text at a "-" boundary (the prefix is replaced by the other
 * side's), and a SID that no rule matches cannot be mapped. A line with fewer than three
 * words names its host without giving a rule. SIDs that are not usable (count below 2) and
 * the "nobody" SIDs always map to themselves.
 *
 * Local-to-remote calls never change the caller's records except the one named "in place";
 * on failure outputs are empty (null ACLs, no groups). Statuses: 1072 bad argument, 1002 an
 * identity that cannot be mapped, 1062 no memory, 1007 whole credentials not available for
 * the host, 1033 from the dropping remote-to-local ACL mappings. */
#ifndef CREDMAPLIB_CREDMAP_H
#define CREDMAPLIB_CREDMAP_H

#include <stdint.h>
#include <sys/types.h>

#include "kssvclib/credutl.h"
#include "kssvclib/ks_rpc.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_acl.h"
#include "tbssvclib/tbs_fstat.h"

/* Mode of the remote-to-local ACL mappings: 2 leaves unmappable entries out and answers
 * 1033 when it did; any other mode fails on them with 1002. */
#define CREDMAP_MODE_STRICT 1
#define CREDMAP_MODE_DROP_UNMAPPABLE 2

#ifdef __cplusplus
extern "C" {
#endif

/* SID credentials. The user and primary group map to the "nobody" user and group when they
 * cannot be mapped; further groups that cannot be mapped are left out. out may be local. */
tbs_status_t credmap_local_to_remote_sid(const credutl_sid_credentials_t *local, const char *host,
                                         credutl_sid_credentials_t *out);
/* As credmap_local_to_remote_sid, but 1002 when any identity cannot be mapped. */
tbs_status_t credmap_local_to_remote_with_check(const credutl_sid_credentials_t *local, const char *host,
                                                credutl_sid_credentials_t *out);
/* As credmap_local_to_remote_sid, from the host's form to this host's. */
tbs_status_t credmap_remote_to_local_sid(const credutl_sid_credentials_t *remote, const char *host,
                                         credutl_sid_credentials_t *out);
/* Whole credentials, as credmap_local_to_remote_sid; out's groups are allocated (free with
 * credutl_free_whole_credentials); out must not be local. 1007 when the host takes no whole
 * credentials. */
tbs_status_t credmap_local_to_remote_whole(const credutl_whole_credentials_t *local, const char *host,
                                           credutl_whole_credentials_t *out);

/* The POSIX ids of a user SID at the host: the mapped SID must be a user SID
 * "S-1-22-1-<uid>" whose account the password database knows (1002 otherwise); gid is its
 * primary group and groups (room for *group_count on entry, at most 32 used) its further
 * groups, *group_count set to their number. */
tbs_status_t credmap_local_sid_to_remote_posix(const credutl_sid_t *sid, const char *host, uid_t *uid, gid_t *gid,
                                               gid_t *groups, uint32_t *group_count);

/* Owner and group of a file status, in place; host may also be a VOB's file-system name. On
 * failure the record is unchanged. */
tbs_status_t credmap_fstat_db_local_to_remote(const char *host, tbs_fstat_db_t *status);
tbs_status_t credmap_fstat_db_remote_to_local(const char *host, tbs_fstat_db_t *status);

/* A new ACL with the user and group SIDs of acl mapped (entries that become equal merged);
 * the caller frees it with tbs_sid_acl_free. A null acl gives a null ACL. Local-to-remote
 * fails on an unmappable entry; remote-to-local follows mode. */
tbs_status_t credmap_sid_acl_local_to_remote(const char *host, tbs_sid_acl_h_t acl, tbs_sid_acl_h_t *out);
tbs_status_t credmap_sid_acl_remote_to_local(const char *host, int mode, tbs_sid_acl_h_t acl, tbs_sid_acl_h_t *out);
/* The SID of a user or group identity, in place (other kinds are left as they are). */
tbs_status_t credmap_sid_acl_id_local_to_remote(const char *host, tbs_sid_acl_id_t *id);
/* As the ACL calls, over the principals of a role map; free with tbs_rolemap_acl_free. */
tbs_status_t credmap_rolemap_local_to_remote(const char *host, tbs_rolemap_acl_h_t acl, tbs_rolemap_acl_h_t *out);
tbs_status_t credmap_rolemap_remote_to_local(const char *host, int mode, tbs_rolemap_acl_h_t acl,
                                             tbs_rolemap_acl_h_t *out);

/* Prints "credmaplib", the version and the build date as one plain line. */
void credmaplib_print_verid(void);

/* Test hooks. credmap_test_fail makes the named operation (its function name, e.g.
 * "credmap_local_to_remote_sid") answer status for host (null: every host) before doing
 * anything; status 0 removes that setting. credmap_test_set_no_whole marks a host as taking
 * no whole credentials (on 0 clears it). credmap_test_reset clears every setting. */
void credmap_test_fail(const char *operation, const char *host, tbs_status_t status);
void credmap_test_set_no_whole(const char *host, int on);
void credmap_test_reset(void);

/* An AUTH_UNIX authenticator for nobody (uid and gid 65534, no groups); servers never trust
 * it for a security decision. Null on failure. */
AUTH *credmap_authunix_create_nobody(void);

#ifdef __cplusplus
}
#endif

#endif
