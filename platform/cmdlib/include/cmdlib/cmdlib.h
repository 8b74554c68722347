/* cmdlib, the command implementations: its version line and the calls of command tools
 * into it. The pathname calls are stand-ins: a configuration script under
 * $HELVANE_HOME/cmdlib/ says what they answer. */
#ifndef CMDLIB_CMDLIB_H
#define CMDLIB_CMDLIB_H

#include <stddef.h>
#include <stdint.h>

#include "fkadmlib/fkadmlib.h"
#include "kssvclib/stg.h"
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

/* ---- mastership (stand-ins scripted by the same file) ----
 *
 * Script lines:
 *   "chmaster <status> [message]"  cmd_chmaster prints the message as an error and returns
 *                                  the status (without a line: 0 and one line per object);
 *   "reqmaster <object> <status> <move> [message]"
 *                                  cmd_reqmaster reports the object with the status and
 *                                  message; with move 1 (and no preview) the object's master
 *                                  becomes the local replica of its VOB (without a line:
 *                                  status 0, no move, no message);
 *   "reqmaster_hold <file>"        cmd_reqmaster, once recorded, waits while the file (relative
 *                                  to the home) exists, at most a minute of real time;
 *   "controls <replica> <status> <delay> <word0> <word5> <word6> <word7>"
 *                                  cmd_rfm_get_blocking for the replica waits delay seconds
 *                                  on the process clock, then answers the status and the four
 *                                  words of the controls area (without a line: 1001, area 0);
 *   "get_replicas <status>"        cmd_utl_get_replicas fails with the status after an error;
 *   "get_replicas_add <dbid> <name>"
 *                                  cmd_utl_get_replicas lists one more replica after the
 *                                  VOB's own (the dbid need not name one);
 *   "rfm_acl_setup <status> <handles> <may-change> [message]"
 *                                  cmd_rfm_acl_setup prints the message as an error and
 *                                  returns the status when it is not 0; else it returns the
 *                                  handles named (words "admin", "perms", "acl" joined by
 *                                  ",", or "none") and the flag (without a line: 0, all three
 *                                  handles, flag 1).
 * Every call is appended to CMD_CALLS_FILE as one line of tab-separated fields (below), so
 * that tests see the calls of every process sharing the home. */
#define CMD_CALLS_FILE "cmdlib/calls"

/* The change-mastership record: kind 4, the area, the object names, their count, the target
 * replica, 1 to take every object the selected streams control, the comment. Recorded as
 * "cmd_chmaster <kind> <count> <names joined by '|'> <target> <streams> <comment>". */
typedef struct chmaster_args {
    uint32_t kind;
    stg_area_t area;
    char **objects;
    uint32_t count;
    uint32_t reserved1;
    const char *target_replica;
    uint32_t reserved2[6];
    uint32_t all_streams;
    uint32_t reserved3[3];
    const char *comment;
    uint32_t reserved4[3];
} chmaster_args_t;

/* The request-for-mastership record: kind 1, the area, the object names, their count, the
 * fixed word 7, the preview flag, the comment. Recorded as
 * "cmd_reqmaster <kind> <count> <names joined by '|'> <word 7> <preview> <comment>". */
typedef struct reqmaster_args {
    uint32_t kind;
    stg_area_t area;
    char **objects;
    uint32_t count;
    uint32_t options;
    uint32_t preview;
    uint32_t reserved1[2];
    const char *comment;
    uint32_t reserved2[3];
} reqmaster_args_t;

/* A request: the replica asked and the object. */
typedef struct cmd_rfm_request {
    const char *replica;
    const char *object;
} cmd_rfm_request_t;

#define CMD_RFM_CONTROLS_SIZE 200

/* The answer to a request: a text, a value word, the status, and the controls area (u32
 * words; word 0 is 1 when words 5 to 7 are valid, each 3 for yes and 2 for no). */
typedef struct cmd_rfm_result {
    const char *text;
    uint32_t reserved;
    uint32_t value;
    tbs_status_t status;
    unsigned char controls[CMD_RFM_CONTROLS_SIZE];
} cmd_rfm_result_t;

typedef void (*cmd_rfm_status_callback_t)(void *context, const cmd_rfm_request_t *request,
                                          const cmd_rfm_result_t *result, const char *message);
typedef void (*cmd_rfm_controls_callback_t)(void *context, const cmd_rfm_request_t *request,
                                            const cmd_rfm_result_t *result);

/* Changes the master of the objects. The status of the script's line, 0 without one. */
tbs_status_t cmd_chmaster(const chmaster_args_t *args);
/* The callback the next cmd_reqmaster calls once per object (process-wide; null: none). */
void cmd_rfm_set_status_callback(void *context, cmd_rfm_status_callback_t callback);
/* Requests (or previews) the mastership of each object; the status of the last object.
 * Recorded before the objects are reported. */
tbs_status_t cmd_reqmaster(const reqmaster_args_t *args);
/* Fetches the controls of request->object from request->replica and calls callback with the
 * answer before returning; the answer's status. kind must be 1 (else 1072). Recorded as
 * "cmd_rfm_get_blocking <replica> <object>". */
tbs_status_t cmd_rfm_get_blocking(void *context, cmd_rfm_controls_callback_t callback, int kind,
                                  const cmd_rfm_request_t *request);
/* The replica objects (meta type 24) of the VOB: their dbids and names in arrays made in
 * area; 0 or the failing read's status. Recorded as "cmd_utl_get_replicas". */
tbs_status_t cmd_utl_get_replicas(stg_area_t area, struct vob_vob_h_t_struct *vobh, tbs_dbid_t **dbids,
                                  char ***names, int *count);

/* Sets up the edit of the request-for-mastership ACL of the local replica of the object's
 * VOB: *replica gets that replica's oid, and the handles the script names are made
 * (fkadmlib's administration handle and permissions object, and the stored ACL read through
 * them); *may_change is non-zero when the ACL may be changed from here. The caller frees what
 * it got (tbs_acl_free, fkadm_rfm_free_handle, fkadm_free_handle). 0, the scripted status or
 * the failing call's status; on failure every output is null. Recorded as
 * "cmd_rfm_acl_setup <object>". */
tbs_status_t cmd_rfm_acl_setup(const char *object, tbs_oid_t *replica, fkadm_handle_t *admin,
                               fkadm_rfm_handle_t *permissions, tbs_acl_h_t_struct **acl, int *may_change);

#ifdef __cplusplus
}
#endif

#endif
