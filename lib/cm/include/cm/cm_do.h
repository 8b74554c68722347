/* Derived objects on the client side: the view the process works in, a derived object's
 * information and the derived objects of a name and hash, wink-in into a dynamic view, and
 * the directories a wink-in needs. */
#ifndef CM_CM_DO_H
#define CM_CM_DO_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/do.h"
#include "vobstorlib/map.h"

struct view_handle;

/* Texts of the "cm/cm_do" catalog. */
enum {
    CM_DO_MSG_CANT_CHECK_EXISTENCE = 0,
    CM_DO_MSG_CANT_REMOVE = 1,
    CM_DO_MSG_NO_FHANDLE = 2,
    CM_DO_MSG_WINKIN_FAILED = 3,
    CM_DO_MSG_WINKED_IN = 4,
    CM_DO_MSG_CANT_WINK_IN = 5,
    CM_DO_MSG_NO_CURRENT_VIEW_INFO = 6,
    CM_DO_MSG_CANT_CONNECT = 7,
    CM_DO_MSG_CANT_INVALIDATE = 8,
    CM_DO_MSG_NO_XSTAT = 9,
    CM_DO_MSG_NO_CURRENT_VIEW = 10,
    CM_DO_MSG_NO_DESTINATION_VIEW = 11,
    CM_DO_MSG_CREATED_DIR = 12,
    CM_DO_MSG_COUNT = 13
};

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_cm_do_cm_msg_table_adr(void);

/* A handle on the process's view: its set view, else the view of the working directory
 * (1001 after "There is no current view" when there is neither). tag (256 bytes) receives
 * the view's tag. Free the handle with view_free_handle. */
tbs_status_t cm_do_currview_connect(struct view_handle **view, char *tag);

/* vob_do_get_info without the config-record output. */
tbs_status_t cm_do_get_info(vob_vob_h_t vobh, tbs_dbid_t object, stg_area_t area, tbs_dbid_t **dirs, char ***names,
                            int *count, tbs_oid_t *oid, tbs_boolean_t *shared, tbs_boolean_t *has_data,
                            tbs_dbid_t *pool);

/* vob_do_next_named_hash_do under the build library's name. */
tbs_status_t cm_do_next_named_hash_do(vob_vob_h_t vobh, tbs_dbid_t directory, const char *name, uint32_t selector_a,
                                      uint32_t selector_b, const tbs_cr_dep_hash_t *hashes, int hash_count,
                                      ob_cursor_t **cursor, tbs_dbid_t *object);

/* Winks the derived object into the directory of pname under pname's leaf (a bare leaf:
 * into "."), replacing what is there; what was there is kept when the wink-in fails. 0 or
 * 1001 (printed). */
tbs_status_t cm_do_winkin(const tbs_oid_t *do_oid, const char *pname);

/* Called after each directory created: (directory, view tag, VOB oid, argument); its
 * result is not looked at. */
typedef int (*cm_do_junk_dir_hook_t)(const char *dir, const char *view_tag, const tbs_oid_t *vob_oid, void *arg);

/* Creates every missing directory along pname (a final separator ends it). 0 or 1001
 * (printed). */
tbs_status_t cm_do_create_junk_dirs_without_hook(const char *pname);
/* The same, calling hook after each directory created; hook, view_tag and vob_oid must not
 * be null. */
tbs_status_t cm_do_create_junk_dirs_with_hook(const char *pname, cm_do_junk_dir_hook_t hook, const char *view_tag,
                                              const tbs_oid_t *vob_oid, void *arg);

#ifdef __cplusplus
}
#endif

#endif
