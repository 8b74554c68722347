/* Starting a program that the caller does not wait for. */
#ifndef NTCOMPATLIB_NT_PROCESS_H
#define NTCOMPATLIB_NT_PROCESS_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the command line's program and returns at once. The line is split into words as
 * cl_parse_line splits (quotes kept out, no shell); the first word is the program's
 * pathname in either separator form, the words after it its arguments. The program gets this
 * process's environment and standard streams and no other descriptor. The child is reaped
 * when it ends, so none lingers. 0 with *pid (may be null) set, or an errno value: EINVAL for
 * an empty line or an unterminated quote, else the reason the start failed (ENOENT for a
 * program that is not there). */
int nt_start_process(const char *command_line, pid_t *pid);

/* The same with the program's pathname (either separator form) and its argument vector
 * (argv[0] first, null-terminated) given apart, so that no word is split or unquoted. EINVAL
 * for a null or empty program or an empty vector. */
int nt_start_process_argv(const char *program, const char *const *argv, pid_t *pid);

/* The number of programs started by nt_start_process or nt_start_process_argv that are
 * still running. */
int nt_started_processes_running(void);

/* Registers a routine called (on another thread) each time a started program has ended and
 * been reaped; null removes it. One routine per process. */
void nt_set_process_end_hook(void (*hook)(void));

#ifdef __cplusplus
}
#endif

#endif
