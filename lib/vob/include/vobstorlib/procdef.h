/* Process definitions: the association of a definition with the version that holds it, and
 * the references that keep a stored definition. */
#ifndef VOBSTORLIB_PROCDEF_H
#define VOBSTORLIB_PROCDEF_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Drops the version's association with its process definition (its reference to it), in a
 * write transaction level. Nothing to do outside a process VOB (0); 1002 when the version has
 * no definition. A null version is an internal error and 1072. */
tbs_status_t procdef_disassoc_with_ver(vob_vob_h_t vobh, tbs_dbid_t version);
/* Drops one reference to the stored definition (version_ref: the reference of its version)
 * and deletes the definition when none remains; 1002 when there is no such definition. A null
 * identifier is an internal error and 1072. */
tbs_status_t procdef_rm_ref(vob_vob_h_t vobh, const tbs_uuid_t *procdef, int version_ref);
/* The process definition bound to version (at its checkout) into *record (its id is the
 * definition's uuid), released with procdef_free; 1002 (null) when it has none. */
tbs_status_t procdef_fetch_for_ver(vob_vob_h_t vobh, tbs_dbid_t version, vob_procdef_rec_t **record);
/* Releases a record of procdef_fetch_for_ver; null does nothing. */
tbs_status_t procdef_free(vob_vob_h_t vobh, vob_procdef_rec_t *record);

#ifdef __cplusplus
}
#endif

#endif
