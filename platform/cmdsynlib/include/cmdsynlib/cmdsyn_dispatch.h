/* Command dispatch: finding a command of a table by its name and running it. */
#ifndef CMDSYNLIB_CMDSYN_DISPATCH_H
#define CMDSYNLIB_CMDSYN_DISPATCH_H

#include "kssvclib/stg.h"
#include "tbs_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Call flags of a procedure: 0 from the dispatchers (run the command); from the help road
 * CMDSYN_CALL_HELP_ONE (the command's usage was asked) or CMDSYN_CALL_HELP_ALL (every
 * command's usage was asked), both meaning: print the usage and return 0. */
#define CMDSYN_CALL_HELP_ONE 1u
#define CMDSYN_CALL_HELP_ALL 2u

/* A command's procedure: argv[0] is the command's name as typed, argv[1..argc-1] its
 * arguments, argv[argc] null; area lives until the dispatch returns (STG_AREA_NULL on the
 * help road); flags are the call flags above. 0 is success. */
typedef int (*cmdsyn_proc_t)(int argc, char **argv, stg_area_t area, unsigned flags);

/* One command of a table: its full name, the length of its shortest accepted abbreviation
 * (0 or the name's length: no abbreviation) and its procedure. A null name ends the table. */
typedef struct cmdsyn_cmd {
    const char *name;
    int min_abbrev;
    cmdsyn_proc_t proc;
} cmdsyn_cmd_t;

/* The command tools' table. Here a test table: "echo" (abbreviation "ec") prints its
 * arguments, joined by blanks, as one line of output and returns 0; "fail" (abbreviation "fa")
 * prints its arguments as an error and returns the status given as its first argument when
 * that is a number (else 1); "cachestate" (abbreviation "cache") prints "caches on" or
 * "caches off", the VOB library's process-wide cache switch. */
extern const cmdsyn_cmd_t cmdsyn_proc_table[];

/* Flags for the dispatchers when a host program runs commands in its own process. No flag is
 * defined yet: 0. */
unsigned cmdsyn_get_cmdflags(void);

/* Splits line into words as cl_parse_line does and runs the command the first word names (its
 * full name, or an abbreviation the table allows). The command's status; 1001 after an error
 * message for a line that does not split, an empty line or an unknown command; 1072 for a null
 * line or table. flags are reserved (pass cmdsyn_get_cmdflags()). */
tbs_status_t cmdsyn_exec_dispatch(const char *line, stg_area_t area, unsigned flags, const cmdsyn_cmd_t *table);

/* The same over a word vector: argv[0] is the program name (may be empty and is not looked
 * at), then may come the command loop's options "-e" and "-status" (skipped), then the word
 * that names the command; the further words are passed unchanged. */
tbs_status_t cmdsyn_execv_dispatch(int argc, char **argv, stg_area_t area, unsigned flags,
                                   const cmdsyn_cmd_t *table);

/* Prints the usage of the command named by command (its full name or an abbreviation the
 * table allows) by calling its procedure with CMDSYN_CALL_HELP_ONE, or with command null or
 * empty the usage of every entry in table order with CMDSYN_CALL_HELP_ALL; each procedure
 * sees its entry's full name as argv[0]. flags are reserved (pass the dispatchers' flags).
 * 0, or the first non-zero status of a procedure; 1001 after an error message for an
 * unknown command; 1072 for a null table. */
tbs_status_t cmdsyn_help_dispatch(const cmdsyn_cmd_t *table, const char *command, unsigned flags);

/* Version lines of the command-syntax layer and of the two command-tool libraries beside it. */
void cmdsynlib_print_verid(void);
void squidadlib_print_verid(void);
void squidcorelib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
