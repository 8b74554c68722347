/* Container transfer: one file moved between a local path and a pathname in a VOB's storage
 * (relative to the storage directory) through the VOB's file server, retried while the
 * server answers busy. */
#ifndef VOBSTORLIB_VOB_XFER_H
#define VOBSTORLIB_VOB_XFER_H

#include <stddef.h>

#include "kssvclib/credutl.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "vobstorlib/map.h"

struct hvfs_h;

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the local file to the storage pathname. cached (may be null) holds a file-server
 * handle between transfers: a held handle that still answers its contact is used (one that
 * does not is freed), else a new one is made; after a success the handle is left in
 * *cached (freed when cached is null), after a failure *cached is null. A busy server
 * (1033) is asked again after a growing pause, up to numbered parameter 33 times (default
 * 22), then 1004. 0; 1072 for a null argument; 1002 when the VOB's data does not go through
 * a file server; the status of an unreadable local file (tbs message 25); else the failure
 * after "Unable to transfer a file: ...". */
tbs_status_t vob_xfer_sendfile(vob_vob_h_t vobh, const char *local_pname, const char *server_pname,
                               struct hvfs_h **cached);
/* Copies the storage pathname into the local file named in buffer; a buffer holding "" gets
 * the name of a new temporary file ("vobxfer..." in $TMPDIR; tbs message 93 and 1001 when it
 * cannot be made), which the caller removes; after a failure that file is removed again and
 * the buffer emptied. Handle, retries and results as vob_xfer_sendfile. */
tbs_status_t vob_xfer_recvfile(vob_vob_h_t vobh, const char *server_pname, size_t size, char *buffer,
                               struct hvfs_h **cached);
/* As vob_xfer_sendfile and vob_xfer_recvfile, but a busy server is asked again 500 ms apart
 * up to 60 times; with credentials (may be null) a new handle runs as them (1063 when they
 * cannot be mapped to the server host's identities). */
tbs_status_t vob_xfer_sendfile_nowait(vob_vob_h_t vobh, const char *local_pname, const char *server_pname,
                                      const credutl_sid_credentials_t *credentials, struct hvfs_h **cached);
tbs_status_t vob_xfer_recvfile_nowait(vob_vob_h_t vobh, const char *server_pname, size_t size, char *buffer,
                                      const credutl_sid_credentials_t *credentials, struct hvfs_h **cached);
/* As vob_xfer_sendfile and vob_xfer_recvfile through an unshared file server when the VOB
 * layer grants one (map_get_hvfsh), else the shared one. */
tbs_status_t vob_xfer_sendfile_unshared(vob_vob_h_t vobh, const char *local_pname, const char *server_pname,
                                        struct hvfs_h **cached);
tbs_status_t vob_xfer_recvfile_unshared(vob_vob_h_t vobh, const char *server_pname, size_t size, char *buffer,
                                        struct hvfs_h **cached);
/* The status of the storage pathname through a new file-server handle, freed before return;
 * flag goes to the server (1 for containers). The server's answer (1052 no such file, 1063
 * no permission, ...); 1002 when the VOB's data does not go through a file server; 1072 for
 * a null argument. */
tbs_status_t vob_xfer_get_fstat(vob_vob_h_t vobh, const char *server_pname, int flag, tbs_fstat_db_t *fstat);

#ifdef __cplusplus
}
#endif

#endif
