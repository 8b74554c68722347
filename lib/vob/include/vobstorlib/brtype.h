/* Branch types: the branches of a branch type, and the process-layer guard of a type. */
#ifndef VOBSTORLIB_BRTYPE_H
#define VOBSTORLIB_BRTYPE_H

#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Indexes of the "vob/brtype" catalog printed by the reads. */
enum {
    BRTYPE_MSG_PFL_REMOVAL = 7
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/brtype" catalog (library "vob_lib", 8 texts). */
const imsg_msg_table_t *_brtype_vob_msg_table_adr(void);

/* The next batch of at most max branches of the branch type, of the element scope (0: the
 * whole VOB), into branches with *count; the cursor protocol of ob_cursor_t. A null handle,
 * type, cursor slot or output is an internal error and 1072; while "vob/brtype" traces at
 * level 1, a type that is no branch type or a scope that is no element is one and 1001. */
tbs_status_t brtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t brtype, tbs_dbid_t scope, ob_cursor_t **cursor, int max,
                              tbs_dbid_t *branches, int *count);
/* *flag 1 when the branch type has at least one branch; no cursor stays open. */
tbs_status_t brtype_branches_exist(vob_vob_h_t vobh, tbs_dbid_t brtype, int *flag);
/* The guard of a guarded branch type (object flag 0x2000; a local copy answers for its
 * global definition): the first object at the from-end of an IndependentGuard hyperlink to
 * the type that lies in a VOB of type 2, with that VOB's handle; a null handle and 0 when
 * no such hyperlink exists. A type without the guard flag leaves both outputs as they are.
 * A null argument is an internal error and 1072; a failed read is returned. */
tbs_status_t brtype_get_iguard_hlink_obj(vob_vob_h_t vobh, tbs_dbid_t brtype, vob_vob_h_t *guard_vobh,
                                         tbs_dbid_t *guard);
/* 0 when the branch type may be deleted directly; a guarded one (brtype_get_iguard_hlink_obj)
 * prints "Removal of a PFL branch type can only be done via removal of the PFL stream" and
 * answers 1001. Null arguments: an internal error and 1072. */
tbs_status_t brtype_delete_pfl_check(vob_vob_h_t vobh, tbs_dbid_t brtype);

#ifdef __cplusplus
}
#endif

#endif
