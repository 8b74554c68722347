/* tasklinkutil: lists, renames and removes the task links of VOBs, and repairs them through
 * the change-management interface layer. */
#ifndef TASKLINKUTIL_TASKLINKUTIL_H
#define TASKLINKUTIL_TASKLINKUTIL_H

#include <stdint.h>

#include "cmdsynlib/cmdsyn_dispatch.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What one command asks, filled by its option parser (zero-filled first). */
typedef struct tasklink_request {
    uint32_t kind;           /* 1 */
    stg_area_t area;         /* the command's area */
    int preview;             /* report only, change nothing */
    int verbose;             /* also report each object */
    int silent;              /* no per-task report */
    tbs_dbid_t object;       /* remove: the one object, 0 for every object */
    const char *search;      /* task-name string; null for every task */
    const char *replacement; /* replace: what the search string becomes; else null */
    char **vob_tags;
    int vob_tag_count;
    /* cmi_repair */
    int migrate;
    int repair_file_given;
    const char *repair_file;
} tasklink_request_t;

/* The operations of the per-VOB processing. */
typedef enum tasklink_operation {
    TASKLINK_OP_LIST = 0,
    TASKLINK_OP_REPLACE = 1,
    TASKLINK_OP_REMOVE = 2
} tasklink_operation_t;

/* The buffer of a replacement task name, in bytes. */
#define TASKLINK_NAME_SIZE 1024

/* The command table ("replace", "list", "remove", "cmi_repair", "help", "quit", "exit") and
 * the flags the dispatchers take with it. */
extern const cmdsyn_cmd_t tasklinkutil_cmdsyn_proc_table[];
unsigned tasklinkutil_cmdsyn_get_cmdflags(void);

/* The command procedures (cmdsyn_proc_t). Each parses its options and prints its usage and
 * returns 1001 on a syntax error or a missing permission; with CMDSYN_CALL_HELP_ONE or
 * CMDSYN_CALL_HELP_ALL in flags each only prints its usage and returns 0. "quit" and "exit"
 * finish the usage meters and end the process with exit status 0. */
int tasklinkutil_cmdsyn_replace(int argc, char **argv, stg_area_t area, unsigned flags);
int tasklinkutil_cmdsyn_list(int argc, char **argv, stg_area_t area, unsigned flags);
int tasklinkutil_cmdsyn_remove(int argc, char **argv, stg_area_t area, unsigned flags);
int tasklinkutil_cmdsyn_cmi_repair(int argc, char **argv, stg_area_t area, unsigned flags);
int tasklinkutil_cmdsyn_help(int argc, char **argv, stg_area_t area, unsigned flags);
int tasklinkutil_cmdsyn_quit(int argc, char **argv, stg_area_t area, unsigned flags);

/* One command line, or one word vector (argv[0] the program name, argv[1] the command),
 * dispatched over this program's table: the command's status. */
tbs_status_t tasklinkutil_cmdsyn_exec(const char *line, stg_area_t area);
tbs_status_t tasklinkutil_cmdsyn_execv(int argc, char **argv, stg_area_t area);

/* The operations on a filled request, over each of its VOB tags: every task whose name holds
 * the search string is reported and processed. A tag that does not resolve and a task that
 * fails are reported and skipped. 0, or the status with which the tasks of a VOB could not
 * be listed (the run then ends). */
tbs_status_t tasklinkutil_list(const tasklink_request_t *request);
tbs_status_t tasklinkutil_replace(const tasklink_request_t *request);
tbs_status_t tasklinkutil_remove(const tasklink_request_t *request);
/* The repair through cmilib: 0, or 1001 when it failed. */
tbs_status_t tasklinkutil_cmi_repair(const tasklink_request_t *request);

/* The per-VOB processing of an operation, and the processing of one task of a VOB (new_name
 * empty unless a replacement applies). The task's status: 0, or the first failure after its
 * message. */
tbs_status_t tasklinkutil_process_vobs(tasklink_operation_t operation, const tasklink_request_t *request);
tbs_status_t tasklinkutil_process_task(tasklink_operation_t operation, const tasklink_request_t *request,
                                       vob_vob_h_t vobh, const char *task, const char *new_name);

/* The catalog "tasklinkutil_lib"/"tasklinkutil_cmdsyn". */
const imsg_msg_table_t *_tasklinkutil_cmdsyn_tasklinkutil_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
