/* POSIX-style file calls taking the system's pathname forms: "\" and "/" are both
 * separators, a mapped drive letter ("X:...") goes through the drive table of the
 * configuration, and the host is handed a "/" path. */
#ifndef NTCOMPATLIB_UNIX_NT_H
#define NTCOMPATLIB_UNIX_NT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens path with a stdio mode ("r", "w", "rb", "wb", "a+", ...). Returns the stream, or
 * null with errno set: EINVAL for a null path or mode, EISDIR when path is a directory,
 * ENAMETOOLONG when a mapped drive path does not fit, else the error of the open. Close the
 * stream with unix_nt_fclose. */
FILE *unix_nt_fopen(const char *path, const char *mode);

/* Closes a stream of unix_nt_fopen. 0, or non-zero with errno set when the close fails
 * (EINVAL for a null stream); the stream is released either way. */
int unix_nt_fclose(FILE *stream);

/* Access test in the C runtime's modes: 0 exists, 2 writable, 4 readable, 6 both. 0 when the
 * test passes; -1 with errno set otherwise (EINVAL for a null path or another mode). */
int unix_nt_access(const char *path, int mode);

/* Removes the file (not a directory) path. 0, or -1 with errno set (EINVAL for a null
 * path). */
int unix_nt_unlink(const char *path);
/* Renames from to to, replacing a file at to. 0, or -1 with errno set (EINVAL for a null
 * path). */
int unix_nt_rename(const char *from, const char *to);

/* Seconds since the epoch from the process's one clock (kssvclib clock.h, fake in tests);
 * also stored through out when it is not null. */
int64_t unix_nt_time(int64_t *out);

/* Waits seconds on the process's one clock: the fake clock of a test advances at once. */
void unix_nt_sleep(unsigned int seconds);

#ifdef __cplusplus
}
#endif

/* Open flags as the system's callers pass them (the C runtime's values). */
#define UNIX_NT_O_RDONLY 0x0
#define UNIX_NT_O_WRONLY 0x1
#define UNIX_NT_O_RDWR 0x2
#define UNIX_NT_O_APPEND 0x8
#define UNIX_NT_O_NOINHERIT 0x80
#define UNIX_NT_O_CREAT 0x100
#define UNIX_NT_O_TRUNC 0x200
#define UNIX_NT_O_EXCL 0x400
#define UNIX_NT_O_TEXT 0x4000
#define UNIX_NT_O_BINARY 0x8000

#ifdef __cplusplus
extern "C" {
#endif

/* Opens path with the flags above (text and binary are accepted and mean nothing here) and,
 * when a file is created, the POSIX permission bits of mode (the umask applies). 0x109 is
 * write-only, append, create. Returns a descriptor, or -1 with errno set: EINVAL for a null
 * path, unknown flag bits or both write-only and read-write, ENAMETOOLONG when a mapped drive
 * path does not fit, else the error of the open. Close it with unix_nt_close. */
int unix_nt_open(const char *path, int flags, int mode);
/* Closes a descriptor of unix_nt_open: 0, or -1 with errno set. */
int unix_nt_close(int fd);

#ifdef __cplusplus
}
#endif

#endif
