/* cmdlib, the command implementations: its version line and the calls of command tools
 * into it. The pathname calls are stand-ins: a configuration script under
 * $HELVANE_HOME/cmdlib/ says what they answer. */
#ifndef CMDLIB_CMDLIB_H
#define CMDLIB_CMDLIB_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"

struct vob_vob_h_t_struct;

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "cmdlib", the version and the build date as one plain line. */
void cmdlib_print_verid(void);

/* Records whether commands run under the generic command loop (flag 1) or not (0). */
void cmd_utl_set_tool_main(int flag);
/* The last flag given to cmd_utl_set_tool_main (0 at start). */
int cmd_utl_get_tool_main(void);

/* The script file of the stand-in calls: $HELVANE_HOME/cmdlib/script. Lines
 * "ext_pname <dbid> <extended pathname>" give the pathname (the rest of the line) that the
 * configured view shows for an object; other lines are ignored. */
#define CMD_UTL_SCRIPT "cmdlib/script"

/* The extended pathname of object in a view into buffer (size bytes). reserved, the handle
 * and the two mode words are not looked at. 0; 1 when no view gives a pathname (no script
 * line names the object); 1084 when it does not fit (buffer then ""); 1072 for a null
 * buffer or size 0. */
tbs_status_t cmd_utl_get_vob_ext_pname(int reserved, struct vob_vob_h_t_struct *vobh, tbs_dbid_t object,
                                       int view_mode, int ext_mode, size_t size, char *buffer);

#ifdef __cplusplus
}
#endif

#endif
