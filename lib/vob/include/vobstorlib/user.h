/* User objects of the process model: their records, lookups by login name, identity and of
 * the calling user, their logged writes and the predefined users of a new VOB. */
#ifndef VOBSTORLIB_USER_H
#define VOBSTORLIB_USER_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "kssvclib/stg.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

/* The "vob/user" catalog (library "vob_lib", facility 56, 19 texts). */
enum {
    USER_MSG_ANY = 0,
    USER_MSG_NO = 1,
    USER_MSG_UPDATED = 2,
    USER_MSG_ADDED_DOMAIN = 3,
    USER_MSG_REMOVED_DOMAIN = 4,
    USER_MSG_CHANGED_EMAIL = 5,
    USER_MSG_CHANGED_FULL_NAME = 6,
    USER_MSG_LOGIN_TAKEN = 7,         /* user name, login name, domain name */
    USER_MSG_IDENTITY_TAKEN = 8,      /* user name, identity, domain name */
    USER_MSG_IDENTITY_NOT_FOUND = 9,  /* identity, VOB name */
    USER_MSG_LOGIN_NOT_FOUND = 10,    /* login name, VOB name */
    USER_MSG_NO_CURRENT = 11,
    USER_MSG_SAME_EMAIL = 12,         /* user name, e-mail address */
    USER_MSG_SAME_FULL_NAME = 13,     /* user name, full name */
    USER_MSG_NO_DOMAIN_ENTRY = 14,    /* domain name, user name */
    USER_MSG_NOT_AVAILABLE = 15,
    USER_MSG_DESTROYED = 16,          /* user selector */
    USER_MSG_EVERY = 17,
    USER_MSG_SVMAP = 18
};

/* Bits of the update mask (vob_user_update_t) of user_update. */
enum {
    USER_UPDATE_EMAIL = 0x1,
    USER_UPDATE_FULL_NAME = 0x2,
    USER_UPDATE_ADD_DOMAIN = 0x4, /* add the entry, or replace the entry of its domain */
    USER_UPDATE_RM_DOMAIN = 0x8   /* remove the entry of the domain given */
};
#define USER_MSG_COUNT 19

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_user_vob_msg_table_adr(void);

/* The user with the login name in the domain; none is 1002, after user text 10 unless quiet.
 * A null handle, domain or output or an empty name is an internal error and 1072. *user 0 on
 * failure. */
tbs_status_t user_lookup_login_name(vob_vob_h_t vobh, tbs_dbid_t domain, const char *login_name, int quiet,
                                    tbs_dbid_t *user);
/* user_lookup_login_name, not quiet, behind the call barrier. */
tbs_status_t vob_user_lookup_login_name(vob_vob_h_t vobh, tbs_dbid_t domain, const char *login_name,
                                        tbs_dbid_t *user);

/* The user's record: with area 1 the database layer's (release with user_free_info); with
 * another area its strings and entries are copied into the area. A null argument is an
 * internal error and 1072. */
tbs_status_t user_get_info(vob_vob_h_t vobh, tbs_dbid_t user, stg_area_t area, vob_user_info_t *info);
tbs_status_t user_free_info(vob_vob_h_t vobh, vob_user_info_t *info);
/* The user with the identity in the domain; none is 1002, after user text 9 unless quiet. */
tbs_status_t user_lookup_identity(vob_vob_h_t vobh, tbs_dbid_t domain, const char *identity, int quiet,
                                  tbs_dbid_t *user);
/* The user object of the calling user: in a project VOB "EveryUser" (well-known 59), else the
 * user of the caller's identity in this host's domain, which may not be asked inside a
 * transaction ("vob" text 16, 1001). Not found: user text 11 unless quiet, and the lookup's
 * status. */
tbs_status_t user_lookup_curr(vob_vob_h_t vobh, int quiet, tbs_dbid_t *user);
/* Creates the user name with its domain entries (logged write, 156 from feature level 2, else
 * 94). A login name or identity another user has in the same domain is refused (user texts 7,
 * 8; 1001); an e-mail address or full name another user has is only warned about. A caller who
 * is neither privileged nor the VOB owner may only enter his own identity in this host's
 * domain. *user the new user, 0 on failure. */
tbs_status_t user_create(vob_vob_h_t vobh, const char *name, const char *full_name, const char *email,
                         const vob_user_domain_entry_t *entries, int count, const vob_event_info_t *event,
                         const struct vob_oplog_entry *entry, tbs_dbid_t *user);
/* Deletes the user (logged write, 126); the event goes on the VOB object. */
tbs_status_t user_delete(vob_vob_h_t vobh, tbs_dbid_t user, const vob_event_info_t *event,
                         const struct vob_oplog_entry *entry);
/* Changes the user as mask says (USER_UPDATE_*): the e-mail address, the full name, the
 * entry of domain_entry's domain (added or replaced), the entry of rm_domain removed (user
 * text 14 and 1001 when there is none). Logged write, 120. view_tag is not used. */
tbs_status_t user_update(vob_vob_h_t vobh, tbs_dbid_t user, uint32_t mask, const char *full_name, const char *email,
                         const vob_user_domain_entry_t *domain_entry, tbs_dbid_t rm_domain, const char *view_tag,
                         const vob_event_info_t *event, const struct vob_oplog_entry *entry);
/* The predefined users of a VOB being created (current level -1): "AnyUser" and "NoUser"
 * (well-known 41, 42) raised above level 0, and, with the process layer's defaults,
 * "EveryUser" and "SVMap" (59, 60) raised above level 1. Any other pair of levels makes
 * nothing. */
tbs_status_t user_define_default(vob_vob_h_t vobh, int current_level, int new_level, const vob_event_info_t *event);
tbs_status_t user_sum_define_default(vob_vob_h_t vobh, int current_level, int new_level,
                                     const vob_event_info_t *event);

/* Public calls: the call barrier around the inner operation of the same name without "vob_"
 * (not quiet). vob_user_update runs under a process-engine session "modify" on the user. */
tbs_status_t vob_user_get_info(vob_vob_h_t vobh, tbs_dbid_t user, stg_area_t area, vob_user_info_t *info);
tbs_status_t vob_user_free_info(vob_vob_h_t vobh, vob_user_info_t *info);
tbs_status_t vob_user_lookup_curr(vob_vob_h_t vobh, tbs_dbid_t *user);
tbs_status_t vob_user_update(vob_vob_h_t vobh, tbs_dbid_t user, uint32_t mask, const char *full_name,
                             const char *email, const vob_user_domain_entry_t *domain_entry, tbs_dbid_t rm_domain,
                             const char *view_tag, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
