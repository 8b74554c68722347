/* Facts about this host and the calling process. The texts returned belong to the library
 * and stay valid for the life of the process. The socket and RPC-client calls of sysutl are
 * declared in ks_rpc.h and ks_sockaddr.h. */
#ifndef KSSVCLIB_SYSUTL_H
#define KSSVCLIB_SYSUTL_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* This host's name up to its first ".", or null when it cannot be read. */
const char *sysutl_myhostname(void);
/* Login name of the effective user, or null when the password database does not know it. */
const char *sysutl_myloginname(void);
/* Name of the effective group, or null when the group database does not know it. */
const char *sysutl_mygroupname(void);
/* Full name of the effective user (the GECOS field up to its first ","), or null when
 * unknown or empty. */
const char *sysutl_myfullname(void);
/* Flushes file and forces its data to disk. 0, or -4 with errno set. */
int sysutl_fsync_fptr(FILE *file);

#ifdef __cplusplus
}
#endif

/* Runs program with the argument vector argv (argv[0] first, null-terminated; null runs the
 * program with itself as argv[0]) and waits for it; no shell is involved. A program name
 * holding a separator ("/" or "\") is run from that path, any other is looked up in PATH.
 * The program inherits the environment and standard streams. Returns its exit status
 * (128 + the signal number when a signal ended it), or -1 when it could not be started, with
 * the reason in *error (may be null; 0 when it ran). */
#ifdef __cplusplus
extern "C" {
#endif
int sysutl_invokev_redirect(const char *program, char *const argv[], int *error);
#ifdef __cplusplus
}
#endif

#include "kssvclib/credutl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The SID of a user (group) name: a SID text is taken as it is; otherwise, with lookup set,
 * the name is looked up in the host's user (group) database. 0; 2 when the name is unknown
 * (or lookup is not set); 1072 for a null argument. */
int sysutl_user_to_usid(const char *name, int lookup, credutl_sid_t *sid);
int sysutl_group_to_gsid(const char *name, int lookup, credutl_sid_t *sid);
/* The name of a user (group) SID into buffer, by form: 1 the name only (2 when unknown,
 * buffer ""); 2 the name, or the numeric id when the host has no name for it; 3 the name, or
 * the SID text when unknown. 0; 2; 1072 for a null argument or another form; 1084 when the
 * text does not fit. */
int sysutl_usid_to_user(const credutl_sid_t *sid, int form, size_t size, char *buffer);
int sysutl_gsid_to_group(const credutl_sid_t *sid, int form, size_t size, char *buffer);
/* The SID of the effective user (group), read once like the names above; the record belongs
 * to the library. */
const credutl_sid_t *sysutl_myusid(void);
const credutl_sid_t *sysutl_mygsid(void);

#ifdef __cplusplus
}
#endif

/* As sysutl_invokev_redirect, with the child's environment envp (null-terminated "NAME=value"
 * texts; null: this process's environment) and standard input read from input_fd (negative:
 * inherited). The caller keeps input_fd open and closes it. */
#ifdef __cplusplus
extern "C" {
#endif
int sysutl_invokev_io(const char *program, char *const argv[], char *const envp[], int input_fd, int *error);
#ifdef __cplusplus
}
#endif

/* What a runner calls while it waits for a program: routine(argument) after every period
 * (milliseconds, at least SYSUTL_LISTENER_MIN_PERIOD) on the process clock that the program
 * still runs. */
#define SYSUTL_LISTENER_MIN_PERIOD 100u
typedef void (*sysutl_listener_fn_t)(void *argument);
typedef struct sysutl_listener {
    sysutl_listener_fn_t routine;
    void *argument;
    unsigned int period;
} sysutl_listener_t;

#ifdef __cplusplus
extern "C" {
#endif
/* Runs a command text without a shell: split into words as cl_parse_line splits, the
 * environment references inside each word expanded (strutl_expand_evs), the words run as an
 * argument vector with this process's environment and standard streams (as
 * sysutl_invokev_redirect). The exit status, or -1 with *error (may be null) set when it did
 * not run: EINVAL for an empty command, an unterminated quote or a bad reference. */
int sysutl_system_redirect(const char *command, int *error);
/* The same, calling the listener (null, or a null routine: none) while the program runs. */
int sysutl_system_redirect_with_listener(const char *command, const sysutl_listener_t *listener, int *error);
#ifdef __cplusplus
}
#endif

#endif
