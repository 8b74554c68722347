/* Projects (meta type 37): the process-layer object that holds streams, placed in a folder. */
#ifndef VOBSTORLIB_PFL_PROJECT_H
#define VOBSTORLIB_PFL_PROJECT_H

#include "kssvclib/imsg.h"

/* Indexes of the "vob/project" catalog (facility 76, which it shares with "vob/component"). */
enum {
    PFL_PROJECT_MSG_NO_PARENT_SET = 0,
    PFL_PROJECT_MSG_DESTROYED = 1, /* project selector */
    PFL_PROJECT_MSG_NOT_AVAILABLE = 2,
    PFL_PROJECT_MSG_CYCLE = 3,     /* project, descendant */
    PFL_PROJECT_MSG_MOVED = 4,     /* project, old parent, new parent */
    PFL_PROJECT_MSG_CREATED = 5,   /* project */
    PFL_PROJECT_MSG_ALREADY_IN = 6, /* project, parent */
    PFL_PROJECT_MSG_COUNT = 7
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/project" catalog. */
const imsg_msg_table_t *_pfl_project_vob_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
