/* Roles of the process model: named objects that activities and role maps assign. */
#ifndef VOBSTORLIB_ROLE_H
#define VOBSTORLIB_ROLE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

struct vob_oplog_entry;

/* The "vob/role" catalog (library "vob_lib", facility 59, message number = index + 1). */
enum {
    ROLE_MSG_ANY = 0,
    ROLE_MSG_NO = 1,
    ROLE_MSG_ASSIGNEES = 2,
    ROLE_MSG_NOT_AVAILABLE = 3,
    ROLE_MSG_DESTROYED = 4 /* role selector */
};
#define ROLE_MSG_COUNT 5

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_role_vob_msg_table_adr(void);

/* Creates the role name (logged write, 153 from feature level 2, else 102; replayed from entry
 * when given); *role the new role, 0 on failure. */
tbs_status_t role_create(vob_vob_h_t vobh, const char *name, const vob_event_info_t *event,
                         const struct vob_oplog_entry *entry, tbs_dbid_t *role);
/* Deletes the role (logged write, 127); the event goes on the VOB object. */
tbs_status_t role_delete(vob_vob_h_t vobh, tbs_dbid_t role, const vob_event_info_t *event,
                         const struct vob_oplog_entry *entry);
/* The predefined roles "AnyRole", "NoRole" and "AssigneesRole" (well-known 43, 44, 54) of a
 * VOB being created (current level -1) raised above level 0; any other pair of levels makes
 * nothing. */
tbs_status_t role_define_default(vob_vob_h_t vobh, int current_level, int new_level, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
