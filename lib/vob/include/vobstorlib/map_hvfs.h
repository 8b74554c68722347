/* The file-server decision of an open VOB: whether container data must travel through the
 * file server, and file-server client handles for the VOB. */
#ifndef VOBSTORLIB_MAP_HVFS_H
#define VOBSTORLIB_MAP_HVFS_H

#include "tbs_status.h"
#include "vobstorlib/map.h"

struct hvfs_h;

#ifdef __cplusplus
extern "C" {
#endif

/* *use becomes 1 when a file server answered for the VOB at the last probe (kept 55
 * seconds; a probe is made when none is kept), else 0. A local VOB gives 0 without a probe;
 * so does any VOB while this host's platform is a Windows one or the VOB's host is of this
 * host's platform family. 0; 1001 after "Unable to contact HVFS server for VOB "host:path"."
 * when the VOB has no local storage pathname or its host is of another family, or after
 * "Unable to get local host's platform information."; the failure of reading the VOB's
 * host and pathnames, or of the location broker. Null or invalid handle: 1001. */
tbs_status_t map_use_hvfs(vob_vob_h_t vobh, int *use);

/* A new file-server client handle for the VOB when a file server answered at the last probe
 * (as map_use_hvfs probes), asking for an unshared server when unshared is non-zero and the
 * server offers them; else 1002. Other failures of the connection are printed and returned.
 * The caller frees *hvfsh with hvfs_free_handle. */
tbs_status_t map_get_hvfsh(vob_vob_h_t vobh, int unshared, struct hvfs_h **hvfsh);

#ifdef __cplusplus
}
#endif

#endif
