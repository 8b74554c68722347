/* Whether the calling process holds this host's administrative rights. */
#ifndef NTCOMPATLIB_NT_PRIV_H
#define NTCOMPATLIB_NT_PRIV_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when the process runs as root or in the host's administrators group. */
int nt_is_privileged(void);
/* Non-zero when the process is in the host's administrators group ("admin_group=" of the
 * host settings). */
int nt_is_administrators(void);

#ifdef __cplusplus
}
#endif

#endif
