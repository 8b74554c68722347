/* System flags of the compatibility layer. */
#ifndef NTCOMPATLIB_NT_OSINFO_H
#define NTCOMPATLIB_NT_OSINFO_H

#ifdef __cplusplus
extern "C" {
#endif

/* The system-flags word: 0 on this platform unless a test set bits. Bit 0x400 caps the
 * size of the trigger environment. */
unsigned int nt_osinfo(void);
/* Test hook: the word nt_osinfo returns from now on (0 restores the platform's). */
void nt_osinfo_set_for_test(unsigned int flags);
/* Turns off the long-path handling of pathnames: nothing to turn off here (host paths have
 * no length prefix form), so it does nothing. */
void nt_disable_long_path(void);
/* Non-zero on a multi-user terminal server; never here. */
int nt_is_citrix_metaframe(void);

#ifdef __cplusplus
}
#endif

#endif
