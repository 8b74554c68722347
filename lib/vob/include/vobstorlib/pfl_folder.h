/* Folders (meta type 36): the tree that holds a VOB's projects, under the predefined
 * "RootFolder". */
#ifndef VOBSTORLIB_PFL_FOLDER_H
#define VOBSTORLIB_PFL_FOLDER_H

#include "kssvclib/imsg.h"

/* Indexes of the "vob/folder" catalog (facility 80, which it shares with "vob/timeline"). */
enum {
    PFL_FOLDER_MSG_NO_PARENT_SET = 0,
    PFL_FOLDER_MSG_DESTROYED = 1, /* folder selector */
    PFL_FOLDER_MSG_NOT_AVAILABLE = 2,
    PFL_FOLDER_MSG_CYCLE = 3,     /* folder, descendant */
    PFL_FOLDER_MSG_UPDATED = 4,   /* property word */
    PFL_FOLDER_MSG_ROOT_COMMENT = 5,
    PFL_FOLDER_MSG_MOVED = 6,     /* folder, old parent, new parent */
    PFL_FOLDER_MSG_NO_PARENT = 7, /* parent oid */
    PFL_FOLDER_MSG_TO_ROOT = 8,   /* object moved */
    PFL_FOLDER_MSG_EMPTYING = 9,  /* folder removed */
    PFL_FOLDER_MSG_ALREADY_IN = 10, /* folder, parent */
    PFL_FOLDER_MSG_COUNT = 11
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/folder" catalog. */
const imsg_msg_table_t *_pfl_folder_vob_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
