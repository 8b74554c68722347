/* The logon session of the process and the process-wide list of logon credentials that have
 * been registered with the file-system driver (kept in memory). */
#ifndef NTCOMPATLIB_NT_LOGON_H
#define NTCOMPATLIB_NT_LOGON_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/credutl.h"
#include "tbs_status.h"

/* One registered logon: its credentials, rights (0x1 privileged, 0x2 administrator) and the
 * tick count of its registration. */
typedef struct ntlogon_cred_entry {
    credutl_sid_credentials_t credentials;
    uint32_t rights;
    uint32_t tick;
} ntlogon_cred_entry_t;

/* A scan of the list (opaque). */
typedef struct ntlogon_cred_scan ntlogon_cred_scan_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The logon identifier of the process, never 0: its session id, or 2^32 + its effective uid when
   the session leader lies outside the process's pid namespace. */
uint64_t nt_get_logon_luid(void);
/* The impersonation token of the calling thread, to start programs as the user it serves:
 * threads never impersonate here, so always null. */
void *nt_get_impersonation_token(void);
/* The SID of the process's effective user. 0; 1001 for a null argument. */
tbs_status_t nt_get_user_sid(credutl_sid_t *out);

/* Adds a logon, replacing an entry of the same user SID. 0; 1072 for a null argument. */
tbs_status_t ntlogon_cred_add_entry(const credutl_sid_credentials_t *credentials, uint32_t rights, uint32_t tick);
/* Starts a scan over the entries as they are now (later additions are not seen). 0 and
 * *scan; 1072 for a null argument; 1062 without memory. End it with ntlogon_cred_end_scan. */
tbs_status_t ntlogon_cred_start_scan(ntlogon_cred_scan_t **scan);
/* The next entry into *entry: 0; 1002 at the end; 1072 for a null argument. */
tbs_status_t ntlogon_cred_next_entry(ntlogon_cred_scan_t *scan, ntlogon_cred_entry_t *entry);
/* Ends a scan and frees it; null accepted. */
void ntlogon_cred_end_scan(ntlogon_cred_scan_t *scan);

/* The domain of the calling user (credutl_get_domain) into buffer: 0; 1084 with buffer
 * emptied when it does not fit; 1072 for a null buffer or size 0. */
tbs_status_t nt_get_domain_name(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
