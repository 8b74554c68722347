/* Domain objects (meta type 34): each names a security domain of the hosts that use the VOB
 * by its domain identifier, a text compared byte for byte. Reads, the lookups by identifier
 * and of this host's domain, and the loggable writes that create, delete and change them. */
#ifndef VOBSTORLIB_DOMAIN_H
#define VOBSTORLIB_DOMAIN_H

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"

/* Texts of the "vob/domain" catalog. */
enum {
    DOMAIN_MSG_CHANGED = 0,        /* the comment of a changed identifier */
    DOMAIN_MSG_ID_IN_USE = 1,      /* domain name, identifier */
    DOMAIN_MSG_ID_NOT_FOUND = 2,   /* identifier */
    DOMAIN_MSG_NO_CURRENT = 3,
    DOMAIN_MSG_NOT_AVAILABLE = 4,  /* stands for a selector that cannot be read */
    DOMAIN_MSG_DESTROYED = 5       /* domain selector */
};
#define DOMAIN_MSG_COUNT 6

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/domain" catalog (library "vob_lib", facility 58). */
const imsg_msg_table_t *_domain_vob_msg_table_adr(void);

/* The identifier of a domain object into *info. With area 1 the record is handed out as
 * received (release it with domain_free_info); with another area its text is copied into
 * that area. A null handle, dbid or record, or area 0, is an internal error and 1072. */
tbs_status_t domain_get_info(vob_vob_h_t vobh, tbs_dbid_t domain, stg_area_t area, vob_domain_info_t *info);
/* Releases a record of area 1 from domain_get_info; nulls are an internal error and 1072. */
tbs_status_t domain_free_info(vob_vob_h_t vobh, vob_domain_info_t *info);
/* The domain object whose identifier is id (not empty). None: 1002 when quiet, else message
 * 2 and 1001. */
tbs_status_t domain_lookup_id(vob_vob_h_t vobh, const char *id, int quiet, tbs_dbid_t *domain);
/* The domain object of this host's domain (tbs_get_my_domain_id), remembered per handle once
 * found. Refused inside a transaction (internal error, 1001, nothing asked). Not found: the
 * status of domain_lookup_id, after message 3 unless quiet. */
tbs_status_t domain_lookup_curr(vob_vob_h_t vobh, int quiet, tbs_dbid_t *domain);
/* 0 when no domain object has the identifier id; else message 1 (that domain's name and id)
 * and 1001. */
tbs_status_t domain_check_data(vob_vob_h_t vobh, const char *id);

/* The loggable writes. entry is a received log entry to replay (its event, its body's oid,
 * name, identifier and file status; the origin replica masters a replayed domain) or null
 * for a fresh write with the caller's arguments and event. In a replicated VOB each appends
 * its entry (codes 152 or below feature level 2 100, 125, 101). A replayed entry already
 * applied gives 1027, an origin or domain this VOB lacks 1028, a sequence gap 1001 after a
 * message, a creation entry of code 152 below feature level 2 1043 after a message. */
/* Creates a domain object (access: VOB owner or privileged; name and identifier free) owned
 * by the caller, mastered by the local replica; *domain is 0 on failure. */
tbs_status_t domain_create(vob_vob_h_t vobh, const char *name, const char *id, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry, tbs_dbid_t *domain);
/* Deletes a domain object; the event (kind 2, rmdomain) goes on the VOB object with the
 * comment "Destroyed domain ..." naming it. */
tbs_status_t domain_delete(vob_vob_h_t vobh, tbs_dbid_t domain, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry);
/* Gives a domain object a new identifier, which no domain object may have yet (message 1,
 * 1001); the event (kind 6, moddomain) goes on the domain with message 0 as comment. */
tbs_status_t domain_update(vob_vob_h_t vobh, tbs_dbid_t domain, const char *id, const vob_event_info_t *event,
                           const vob_oplog_entry_t *entry);

/* domain_get_info, domain_free_info and domain_lookup_curr (not quiet) behind the call
 * barrier: their status, or 1001 when a transaction had to be aborted at the end. */
tbs_status_t vob_domain_get_info(vob_vob_h_t vobh, tbs_dbid_t domain, stg_area_t area, vob_domain_info_t *info);
tbs_status_t vob_domain_free_info(vob_vob_h_t vobh, vob_domain_info_t *info);
tbs_status_t vob_domain_lookup_curr(vob_vob_h_t vobh, tbs_dbid_t *domain);

#ifdef __cplusplus
}
#endif

#endif
