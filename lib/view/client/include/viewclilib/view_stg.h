/* The storage directory of a view: the names of its items, its verification, the view
 * information read from it (directly when the storage is on this host, through the
 * administration server of its host otherwise) and the listing of its items. */
#ifndef VIEWCLILIB_VIEW_STG_H
#define VIEWCLILIB_VIEW_STG_H

#include <stdint.h>

#include "kssvclib/credutl_string.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_fstat.h"
#include "tbssvclib/tbs_names.h"

/* Admin service handles and the access-record list of the administration library
 * (admproplib/adm_handle.h, admproplib/adm_protocol.h). */
struct adm_svch;
struct adm_view_stg_list_t;

/* Storage items; numbers above the last have no name. */
typedef enum view_stg_item {
    VIEW_STG_ITEM_UNKNOWN = 0,
    VIEW_STG_ITEM_PRIVATE = 1,           /* ".s" */
    VIEW_STG_ITEM_DB = 2,                /* "db" */
    VIEW_STG_ITEM_DB_STATE = 3,          /* "view_db.state" */
    VIEW_STG_ITEM_DB_DUMPED = 4,         /* "db.dumped" */
    VIEW_STG_ITEM_CONFIG_SPEC = 5,       /* "config_spec" */
    VIEW_STG_ITEM_COMPILED_SPEC = 6,     /* ".compiled_spec" */
    VIEW_STG_ITEM_IDENTITY = 7,          /* "identity.sd" */
    VIEW_STG_ITEM_GROUPS = 8,            /* "groups.sd" */
    VIEW_STG_ITEM_PID = 9,               /* ".pid" */
    VIEW_STG_ITEM_DEFINITION = 10,       /* ".view" */
    VIEW_STG_ITEM_README = 11,           /* "readme.txt" */
    VIEW_STG_ITEM_ADMIN = 12,            /* "admin" */
    VIEW_STG_ITEM_ADMIN_VIEW_SPACE = 13, /* "admin\view_space" */
    VIEW_STG_ITEM_CONFIG_SPEC_BAK = 14,  /* "config_spec.bak" */
    VIEW_STG_ITEM_COMPILED_SPEC_BAK = 15, /* ".compiled_spec.bak" */
    VIEW_STG_ITEM_NEW_DB = 16,           /* ".new_db" */
    VIEW_STG_ITEM_ACCESS_INFO = 17,      /* ".access_info" */
    VIEW_STG_ITEM_HOSTNAME = 18,         /* ".hostname" */
    VIEW_STG_ITEM_LAST = 18
} view_stg_item_t;

/* Verdicts of view_vrfy_stg_path. */
enum {
    VIEW_STG_PATH_OK = 0,         /* a view storage of the expected view */
    VIEW_STG_PATH_NOT_VIEW = 1,   /* not a view storage */
    VIEW_STG_PATH_OTHER_VIEW = 2  /* the storage of another view */
};

/* Bits of the view flags word of view_get_info. */
enum {
    VIEW_INFO_SNAPSHOT = 0x01,
    VIEW_INFO_READ_ONLY = 0x02,
    VIEW_INFO_BAD_PROTECTIONS = 0x04, /* the storage's owner or protections are not as required */
    VIEW_INFO_NSHAREABLE_DOS = 0x08,
    VIEW_INFO_SUMVIEW = 0x10,
    VIEW_INFO_WEBVIEW = 0x20,
    VIEW_INFO_AUTOMATIC = 0x40
};

#ifdef __cplusplus
extern "C" {
#endif

/* The pathname of an item: stg_path (when not null), "\" and the item's relative path; the
 * relative path alone without stg_path; "" for item 0 and unknown items. The text lies in one
 * static buffer of 1024 bytes that the next call overwrites (a pathname that does not fit
 * logs the common message 45 and gives ""). */
const char *view_get_stg_item_pname(const char *stg_path, int item);
/* The description of an item, from the view catalog, in a static buffer that the next call
 * overwrites. */
const char *view_stg_item_to_str(int item);

/* Whether stg_path is an accessible directory holding an accessible ".view". 0; 1063 when
 * either cannot be reached for permission (the directory's also printing the common message
 * 25); 1002 otherwise. */
tbs_status_t view_vrfy_stg_dir(const char *stg_path);
/* Verifies a view storage path on this host (svch null or of kind 0) or through the
 * administration server of svch's host. *state: VIEW_STG_PATH_*; *uuid the view found (the
 * null uuid when none); expected may be null. 0; a failure after message 349 (local) or 348
 * and 346 (remote; 1007 quietly when the server lacks the call); 1001 after an internal error
 * for a remote handle while the administration library is not loaded. */
tbs_status_t view_vrfy_stg_path(const struct adm_svch *svch, const char *stg_path, const tbs_uuid_t *expected,
                                int *state, tbs_uuid_t *uuid);

/* The information of the view whose storage is stg_path: uuid, owner (whole string
 * credentials), protection mode, access records, text mode and the VIEW_INFO_* flags; each
 * out may be null. Read here for svch null or of kind 0 (mode 0775 unless ".view" gives
 * "-vmode"; flag 0x04 when the directory's owner or mode differ), else asked of the
 * administration server of svch's host (procedure 52, or 22 with the groups left out for a
 * server without it). Release with view_get_info_free and the same svch. 0; 1002 quietly when
 * the path holds no view; 1007 quietly from a server that lacks both calls; other failures
 * after message 350 (local) or 347 and 346 (remote); 1001 after an internal error for a
 * remote handle while the administration library is not loaded. */
tbs_status_t view_get_info(const struct adm_svch *svch, const char *stg_path, tbs_uuid_t *uuid,
                           credutl_whole_string_credentials_t *owner, tbs_fmode_t *mode,
                           struct adm_view_stg_list_t *access, tbs_text_mode_t *text_mode, unsigned long *flags);
tbs_status_t view_get_info_free(const struct adm_svch *svch, credutl_whole_string_credentials_t *owner,
                                struct adm_view_stg_list_t *access);
/* The same with string credentials (procedure 22 for remote storage). */
tbs_status_t view_get_info_v9(const struct adm_svch *svch, const char *stg_path, tbs_uuid_t *uuid,
                              credutl_string_credentials_t *owner, tbs_fmode_t *mode,
                              struct adm_view_stg_list_t *access, tbs_text_mode_t *text_mode, unsigned long *flags);
tbs_status_t view_get_info_v9_free(const struct adm_svch *svch, credutl_string_credentials_t *owner,
                                   struct adm_view_stg_list_t *access);

/* The entries of the storage directory ("." and ".." left out): *names and *items (the item
 * number of each name; "db.dumped..." is item 4, a name of no item 0) are growable arrays in
 * area holding *count entries, the names copied into area. 0; 1001 after the common message
 * 73 when the directory cannot be read; 1062 when memory runs out. */
tbs_status_t view_get_stg_info(const char *stg_path, stg_area_t area, char ***names, int *count, int **items);

#ifdef __cplusplus
}
#endif

#endif
