/* The generic command loop of the command tools: one command from the command line, or
 * command lines read from standard input until its end. */
#ifndef HVTOOL_TOOL_MAIN_H
#define HVTOOL_TOOL_MAIN_H

#include "cmdsynlib/cmdsyn_dispatch.h"
#include "kssvclib/imsg.h"
#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The status an interrupt (SIGINT) is raised with. */
#define TOOL_ST_INTERRUPTED 4

/* Settings of the interactive read: the time-out (seconds) of a read from a terminal, a
 * reserved word (0) and whether standard input is a terminal. */
typedef struct tool_input_settings {
    int timeout;
    int reserved;
    int is_tty;
} tool_input_settings_t;

/* Runs a command tool: argv[1..] may start with "-e" (a failed command ends the loop) and
 * "-status" (numbered prompts and a status line after each command); with a command after
 * them the whole vector goes to cmdsyn_execv_dispatch once, else command lines are read from
 * standard input (prompted with app_name on a terminal, where SIGINT prints "Interrupt" and
 * the loop goes on, and a read idle for 300 seconds closes idle VOB sessions). cmdflags and
 * table go to the dispatchers. 0, or 1 when the command failed (one-shot), the input could
 * not be read, a command failed under "-e" or the VOB library's caches could not be set.
 * More than 8 interrupts within 10 seconds, and in one-shot mode or from a non-terminal any
 * raised status, are raised on to the caller after their message. */
int tool_main(int argc, char **argv, unsigned cmdflags, const cmdsyn_cmd_t *table, const char *app_name);

/* Handles a status raised into tool_main's frame: counts it into the current burst (a burst
 * starts with the first status more than 10 seconds after the previous burst's first) and
 * raises it on after "Too many signals received; exiting." when the burst holds more than 8;
 * prints "Interrupt" for TOOL_ST_INTERRUPTED, else logs an internal error naming the status. */
void tool_interrupt_handler(tbs_status_t status);

/* The catalog "tool_lib"/"tool_subsys". */
const imsg_msg_table_t *_tool_main_tool_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
