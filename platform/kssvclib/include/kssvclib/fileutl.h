/* Files, pathnames and hosts.
 *
 * Pathnames are taken in the system's forms: "\" and "/" are both separators, "X:" starts a
 * drive-style path, "\\host\..." (or "//host/...") is a UNC path. Calls that reach the file
 * system hand the host a "/" path, with a drive letter mapped through the table in
 * $HELVANE_HOME/config/drives (lines "X: /path").
 *
 * Calls that reach the file system fail with FILEUTL_ERRNO_FAILURE and errno set (callers
 * turn errno into a status). Results copied into a caller's buffer are bounded by its size:
 * 1084 (TBS_ST_NAME_TOO_LONG, errno ENAMETOOLONG) when they do not fit. */
#ifndef KSSVCLIB_FILEUTL_H
#define KSSVCLIB_FILEUTL_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "tbs_status.h"

#define FILEUTL_MAX_PNAME 1024 /* bytes of a pathname buffer */
#define FILEUTL_MAX_LEAF 256   /* bytes of a leaf-name buffer */

/* The call failed; errno says why. */
#define FILEUTL_ERRNO_FAILURE (-4)

/* fileutl_scan_tree_begin flags. */
#define FILEUTL_SCAN_DIRS 0x2  /* report directories */
#define FILEUTL_SCAN_FILES 0x4 /* report everything that is not a directory */

/* fileutl_cp flags; other bits are ignored. */
#define FILEUTL_CP_OVERWRITE 0x1      /* a target that cannot be opened for writing is replaced */
#define FILEUTL_CP_KEEP_MODE 0x2      /* the target takes the source's permission bits */
#define FILEUTL_CP_KEEP_TIMES 0x4     /* the target takes the source's access and change times */
#define FILEUTL_CP_PARENTS 0x10       /* missing directories above the target are made */
#define FILEUTL_CP_DATA 0x1000        /* a plain data copy (the only kind made) */
#define FILEUTL_CP_FOLLOW 0x2000      /* a source that is a symbolic link is followed; else the
                                       * link itself is copied */
#define FILEUTL_CP_FSYNC 0x4000       /* the target is forced to disk */
#define FILEUTL_CP_KEEP_OWNER 0x8000  /* owner and group kept when the caller is root */
#define FILEUTL_CP_NO_CLOBBER 0x10000 /* an existing target is refused */

typedef struct fileutl_scan_tree fileutl_scan_tree_t;

/* One step of a tree walk. */
typedef struct fileutl_scan_entry {
    char name[FILEUTL_MAX_PNAME]; /* relative to the root, "/"-joined */
    int is_dir;
    uint64_t size;
    int64_t mtime;
    uint64_t link_count;
    int end; /* 1: the walk is over and the other fields are empty */
} fileutl_scan_entry_t;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- hosts ---- */

/* Non-zero when host names this host: "localhost", this host's name or any name whose first
 * label equals it, ignoring case. Null or empty: 0. */
int fileutl_is_localhost(const char *host);
/* Non-zero when both names have the same first label, ignoring case (numeric addresses are
 * compared whole). */
int fileutl_hostnames_equal(const char *a, const char *b);
/* Non-zero when both name the same host: equal names, or both this host. */
int fileutl_hosts_equal(const char *a, const char *b);
/* Leaves in path (holding the network pathname of a storage directory, size bytes) the
 * pathname by which this host reaches it: server_path when host is this host and server_path
 * is given, else the network pathname with a mapped drive letter replaced. host and
 * server_path may be null. 0, or 1084 with path unchanged when the result does not fit. */
tbs_status_t fileutl_pick_path(const char *host, const char *server_path, size_t size, char *path);

/* path with a mapped drive letter replaced by the drive's target in config/drives (the network
 * pathname of a network drive); any other path unchanged. 0, 1084 when it does not fit, 1072
 * for a null argument. */
tbs_status_t fileutl_expand_mapped_pn(const char *path, size_t size, char *out);
/* The local form of path: a network pathname "\\host\rest" of this host becomes "\rest" (a
 * share of this host is exported at its own pathname); any other path unchanged. 0, 1084
 * when it does not fit, 1072 for a null argument. */
tbs_status_t fileutl_get_local_path(const char *path, size_t size, char *out);

/* ---- pathname forms ---- */

/* Non-zero for "/..." or "\...", UNC paths included, and "X:\..." or "X:/...". */
int fileutl_is_abspn(const char *path);
/* Non-zero when path begins with a drive letter and ":". */
int fileutl_is_drive_style(const char *path);
/* Non-zero for "\\host..." or "//host..." (any two separators, then a name). */
int fileutl_is_unc_pn(const char *path);
/* Non-zero for "/", "\", "X:\" and "X:/". */
int fileutl_is_root_pn(const char *path);
/* Non-zero when a and b are the same text with either separator matching the other
 * (case-sensitive). */
int fileutl_pname_equal(const char *a, const char *b);
/* Non-zero when path equals parent or lies below it, in the sense of fileutl_pname_equal. */
int fileutl_pname_equal_or_parent(const char *parent, const char *path);
/* The index of the first entry of list that path equals or lies below (as
 * fileutl_pname_equal_or_parent), or -1 when none does. */
int fileutl_pname_scoped_by_list(const char *path, const char *const *list, unsigned int count);
/* Splits path at its last separator into directory and leaf (the directory of a name just
 * under a root keeps the root: "/a" gives "/" and "a"; a name without separator gives "" and
 * itself). dir or leaf may be null (size 0) when not wanted. 0, or 1084 when a part does not
 * fit (both buffers still terminated). */
tbs_status_t fileutl_strip_leaf(const char *path, size_t dir_size, char *dir, size_t leaf_size, char *leaf);
/* Position of the first separator at or after position, or -1. */
int fileutl_find_pname_sep_left(const char *path, int position);
/* Resolves "." and ".." components of path in place, drops repeated and trailing separators
 * (a root and a UNC host stay). Leading ".." of a relative path are kept. 0, or 1072 with
 * path unchanged when ".." would climb above the root of an absolute path. */
tbs_status_t fileutl_remove_embedded_dots(char *path);
/* Absolute form of path: a relative path is joined to the working directory with "/";
 * "." and ".." are then resolved. 0, 1084, 1072 (".." above the root) or
 * FILEUTL_ERRNO_FAILURE (working directory unknown). */
tbs_status_t fileutl_abspn(const char *path, size_t size, char *out);
/* The existing path with every symbolic link resolved, absolute (host form). 0, 1084, or
 * FILEUTL_ERRNO_FAILURE (errno set) when it does not exist. */
tbs_status_t fileutl_get_true_pn(const char *path, size_t size, char *out);
/* The global form of path, the name by which every host reaches it: here, where the hosts
 * share one file-system view, its true pathname (fileutl_get_true_pn). Statuses as that. */
tbs_status_t fileutl_path_locate(const char *path, size_t size, char *out);
/* The target of the symbolic link path; a relative target is joined to the link's
 * directory. 0, 1084, or FILEUTL_ERRNO_FAILURE (errno set; EINVAL when path is not a
 * link). */
tbs_status_t fileutl_resolve_symlink(const char *path, size_t size, char *out);
/* path relative to base (both absolute, either separator): ".." for each component of base
 * beyond the common front, then the rest of path; "." when they are the same. 0 or 1084. */
tbs_status_t fileutl_make_rel_pn(const char *base, const char *path, size_t size, char *out);
/* Object form handed to the file-system driver: the absolute form with "/" separators and a
 * mapped drive letter replaced. Statuses as fileutl_abspn. */
tbs_status_t fileutl_absobjpn(const char *path, size_t size, char *out);

/* ---- files ---- */

/* 1 when path exists (follow: 1 follows a final symbolic link, 0 does not), else 0 with
 * errno set. */
int fileutl_exists(const char *path, int follow);
/* stat() of path, following links. 0 or FILEUTL_ERRNO_FAILURE. */
int fileutl_stat(const char *path, struct stat *out);
/* Opens a directory; close it with closedir. Null with errno set on failure. */
DIR *fileutl_opendir(const char *path);
/* Reads the next entry of dir into *entry; *result becomes entry, or null at the end.
 * 0 or FILEUTL_ERRNO_FAILURE. */
int fileutl_readdir_r(DIR *dir, struct dirent *entry, struct dirent **result);
/* Starts a walk of the tree under root (a directory): pre-order, names in byte order within
 * a directory, symbolic links not followed. flags: FILEUTL_SCAN_DIRS, FILEUTL_SCAN_FILES.
 * 0 with *cursor set, or FILEUTL_ERRNO_FAILURE (root unreadable). */
int fileutl_scan_tree_begin(const char *root, int flags, fileutl_scan_tree_t **cursor);
/* The next entry of the walk, or entry->end = 1 at the end. 0, FILEUTL_ERRNO_FAILURE when a
 * directory cannot be read (the walk may go on), or 1084 when the name does not fit (cut). */
int fileutl_scan_tree_next(fileutl_scan_tree_t *cursor, fileutl_scan_entry_t *entry);
/* Frees the walk; null does nothing. */
void fileutl_scan_tree_end(fileutl_scan_tree_t *cursor);
/* Non-zero when size exceeds 2^31 - 1. */
int fileutl_chk_large_file_overflow(uint64_t size);
/* Makes the directory path and every missing parent with mode (under the umask). 0 (also when
 * it exists as a directory) or FILEUTL_ERRNO_FAILURE. */
int fileutl_mkpath(const char *path, mode_t mode);
/* Removes a file, a symbolic link or an empty directory. A directory that is not empty is
 * refused (errno ENOTEMPTY), whatever the flags (callers pass 2, 3, 16). 0 or
 * FILEUTL_ERRNO_FAILURE. */
int fileutl_rm(const char *path, int flags);
/* Copies the bytes of the file from into to (FILEUTL_CP_* flags); an existing target is
 * truncated and written over unless FILEUTL_CP_NO_CLOBBER refuses it. 0; 1067
 * (TBS_ST_EXISTS, errno EEXIST) for a refused target; FILEUTL_ERRNO_FAILURE with errno set
 * otherwise (EISDIR for a directory source). A target the call created is removed again
 * when the copy fails. */
int fileutl_cp(const char *from, const char *to, int flags);
/* Renames from to to. 0 or FILEUTL_ERRNO_FAILURE. */
int fileutl_rename(const char *from, const char *to);
/* The first name nothing occupies (not even a dangling link) among base + suffix, then
 * base + suffix + "." + n for n = first, first + 1, ... (suffix may be null or ""); the
 * caller's form of base is kept. 0; 1084 when it does not fit; FILEUTL_ERRNO_FAILURE when a
 * name cannot be tested (errno set) or 10000 numbers are taken (EEXIST). */
tbs_status_t fileutl_make_unique_pn(const char *base, const char *suffix, int first, size_t size, char *out);
/* Renames path to the first free name among path + suffix, then path + suffix + ".1", ".2"
 * ... (suffix may be null or ""), never over anything in the way; the new name (in path's
 * form) goes to out (size bytes, 1024 is enough). 0; 1084 when a name does not fit
 * (nothing renamed); FILEUTL_ERRNO_FAILURE with errno set when the rename fails or 10000
 * names are taken (EEXIST). */
tbs_status_t fileutl_rename_unique(const char *path, const char *suffix, size_t size, char *out);
/* Test hook: the next count calls of fileutl_rename_unique fail with EBUSY and rename
 * nothing, as when a process holds the directory (0 ends it). */
void fileutl_test_refuse_renames(int count);
/* $TMPDIR, else "/tmp". 0 or 1084. */
tbs_status_t fileutl_get_tmpdir(char *buffer, size_t size);
/* CRC-32 (IEEE, reflected, polynomial 0xEDB88320) of a file's data, as zlib's crc32 from 0.
 * 0 or FILEUTL_ERRNO_FAILURE. */
int fileutl_crc(const char *path, uint32_t *crc);
/* Accumulates the same CRC-32 over length bytes into *crc (start from 0; chainable). */
void fileutl_crc_buffer(uint32_t *crc, const void *bytes, size_t length);

/* The working directory (host form) into buffer. 0, 1084 (ENAMETOOLONG) when it does not
 * fit, or FILEUTL_ERRNO_FAILURE when it cannot be read. */
tbs_status_t fileutl_getcwd(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

/* ---- whole directories ---- */
#ifdef __cplusplus
extern "C" {
#endif

/* The names of the entries of directory path, without "." and "..", sorted in byte order:
 * *names becomes a heap array of *count heap texts (release with fileutl_free_dir_list).
 * 0, or FILEUTL_ERRNO_FAILURE with errno set and *names null, *count 0. */
int fileutl_read_whole_dir(const char *path, char ***names, int *count);
/* Releases a list made by fileutl_read_whole_dir; null does nothing. */
void fileutl_free_dir_list(char **names, int count);

#ifdef __cplusplus
}
#endif

/* ---- line reads with a time-out ---- */
#ifdef __cplusplus
extern "C" {
#endif

/* fileutl_fgets_or_timeout results besides FILEUTL_ERRNO_FAILURE. */
#define FILEUTL_FGETS_LINE 0    /* a line, or the text before the end of input */
#define FILEUTL_FGETS_EOF 1     /* end of input before any text */
#define FILEUTL_FGETS_TIMEOUT 2 /* no text came within the time-out */

/* Reads one line from the descriptor of stream into buffer (size bytes, at least 2): up to
 * and including a newline, up to size - 1 bytes, or the text before the end of input;
 * always terminated. Reads the descriptor directly (a byte at a time, past the stream's own
 * buffer): do not mix with stdio reads of the stream. While nothing of the line has come,
 * waits at most timeout_seconds (negative: no limit) measured on the process's one clock
 * (clock.h), so that a fake clock advanced by another thread ends the wait; once text has
 * come, waits for the rest without limit. A signal ends the wait with FILEUTL_ERRNO_FAILURE
 * and errno EINTR (buffer holds what was read). FILEUTL_ERRNO_FAILURE with errno also for a
 * read error, and with EINVAL for a null argument or a size below 2. */
int fileutl_fgets_or_timeout(char *buffer, size_t size, FILE *stream, int timeout_seconds);

#ifdef __cplusplus
}
#endif

#endif
