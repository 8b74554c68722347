/* Path-prefix mappings of dynamic views: the drive letters of the table
 * $HELVANE_HOME/config/drives (ntcompatlib/nt_wnet.h) that stand for a view's storage. */
#ifndef NTCOMPATLIB_NTPFXMAP_H
#define NTCOMPATLIB_NTPFXMAP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Drops every line of the table whose target is prefix (either separator matching the
 * other). Non-zero when a line was dropped; 0 when none matched or the table cannot be
 * rewritten. */
int ntpfxmap_unregister(const char *prefix);

#ifdef __cplusplus
}
#endif

#endif
