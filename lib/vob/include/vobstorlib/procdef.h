/* Process definitions: the compiled description of a process, stored under its instance
 * identifier and associated with the version that holds it; the references that keep a
 * stored definition. */
#ifndef VOBSTORLIB_PROCDEF_H
#define VOBSTORLIB_PROCDEF_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Indexes of the "vob/procdef" catalog this library prints (message number = index + 1). */
enum {
    PROCDEF_MSG_NO_STORE = 1,         /* VOB name */
    PROCDEF_MSG_NO_FETCH = 2,         /* VOB name */
    PROCDEF_MSG_NO_FREE = 13,         /* VOB name */
    PROCDEF_MSG_NO_STATE_OID = 24,    /* oid text, VOB name */
    PROCDEF_MSG_STORED = 26,          /* instance uuid text */
    PROCDEF_MSG_NONE_FOR_VERSION = 30,
    PROCDEF_MSG_NO_STATE_DBID = 59,   /* dbid, VOB name */
    PROCDEF_MSG_UNRESOLVED_OID = 87,  /* oid text, VOB name, status text */
    PROCDEF_MSG_COUNT = 88
};

/* The definition associated with version: its identifier into *procdef_uuid and the record
 * into *record (either may be null; the record is released with procdef_free). Text 30 and
 * 1001 when the version has none. */
tbs_status_t procdef_fetch_for_ver(vob_vob_h_t vobh, tbs_dbid_t version, tbs_uuid_t *procdef_uuid,
                                   vob_procdef_rec_t **record);
/* The definition with that identifier and the version that holds it (either output may be
 * null). */
tbs_status_t procdef_fetch(vob_vob_h_t vobh, const tbs_uuid_t *procdef_uuid, tbs_dbid_t *version,
                           vob_procdef_rec_t **record);
/* The version that holds the definition. */
tbs_status_t procdef_fetch_version(vob_vob_h_t vobh, const tbs_uuid_t *procdef_uuid, tbs_dbid_t *version);
/* Releases a record of the reads above; a null handle or record is an internal error, 1072. */
tbs_status_t procdef_free(vob_vob_h_t vobh, vob_procdef_rec_t *record);
/* The name of the state object state into buffer (at most size bytes); texts 24 or 59 and 1001
 * when it is unknown or its name unreadable. */
tbs_status_t procdef_get_state_name(vob_vob_h_t vobh, const tbs_oid_t *state, size_t size, char *buffer);
/* 0 when every object the definition names exists in the VOB and none of them, nor version,
 * is locked against storing a definition (1040); an unknown object is text 87 and 1001. */
tbs_status_t procdef_validate_procdef(vob_vob_h_t vobh, const vob_procdef_rec_t *record, tbs_dbid_t version);
/* Stores record under procdef_uuid and associates it with version, in place of the version's
 * earlier definition (logged write; replayed from entry when it is given). */
tbs_status_t procdef_assoc_with_ver(vob_vob_h_t vobh, tbs_dbid_t version, const vob_procdef_rec_t *record,
                                    const tbs_uuid_t *procdef_uuid, const vob_event_info_t *event,
                                    const vob_oplog_entry_t *entry);
/* Drops the version's association with its process definition (its reference to it), in a
 * write transaction level. Nothing to do outside a process VOB (0); 1002 when the version has
 * no definition. A null version is an internal error and 1072. */
tbs_status_t procdef_disassoc_with_ver(vob_vob_h_t vobh, tbs_dbid_t version);
/* Adds a reference to the stored definition. */
tbs_status_t procdef_add_ref(vob_vob_h_t vobh, const tbs_uuid_t *procdef);
/* Drops one reference to the stored definition (version_ref: the reference of its version)
 * and deletes the definition when none remains; 1002 when there is no such definition. A null
 * identifier is an internal error and 1072. */
tbs_status_t procdef_rm_ref(vob_vob_h_t vobh, const tbs_uuid_t *procdef, int version_ref);

/* The public call around procdef_fetch_version. */
tbs_status_t vob_procdef_fetch_version(vob_vob_h_t vobh, const tbs_uuid_t *procdef_uuid, tbs_dbid_t *version);

const imsg_msg_table_t *_procdef_vob_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
