/* File status records, file types and permission modes. */
#ifndef TBSSVCLIB_TBS_FSTAT_H
#define TBSSVCLIB_TBS_FSTAT_H

#include <stdint.h>
#include <sys/time.h>
#include <sys/types.h>

#include "kssvclib/credutl.h"
#include "tbs_status.h"

/* File type. */
typedef uint32_t tbs_ftype_t;
enum {
    TBS_FTYPE_NONE = 0,
    TBS_FTYPE_FILE = 1,
    TBS_FTYPE_DIR = 2, /* also a tree */
    TBS_FTYPE_SYMLINK = 5
};

/* Permission bits, the same as POSIX (07777). */
typedef uint32_t tbs_fmode_t;
#define TBS_FMODE_MASK 07777u

/* The stored file status (database form). Fields in wire order. For a version, mode (low
 * word) and nlink (high word) together hold the 64-bit line count. Callers clear the spare
 * words; a new version's record has first_time_word, spare3 and spare4 cleared. */
typedef struct tbs_fstat_db {
    tbs_ftype_t type;
    tbs_fmode_t mode;
    uint32_t nlink;
    uint32_t spare1;
    credutl_sid_t owner;
    credutl_sid_t group;
    uint32_t spare2;
    uint64_t size;
    uint32_t first_time_word;
    struct timeval first_time;
    uint32_t spare3;
    uint32_t spare4;
    struct timeval atime;
    struct timeval mtime;
    struct timeval ctime;
} tbs_fstat_db_t;

/* The full form: the stored form with one more word, rolemap, before the SIDs: the role
 * map whose ACL the object's containers take (0 for none). The other fields mean what they
 * mean in the stored form: mode and nlink hold a version's 64-bit line count (low word,
 * high word), and first_time_word, spare3 and spare4 are the three words cleared for a new
 * version. */
typedef struct tbs_fstat_full {
    tbs_ftype_t type;
    tbs_fmode_t mode;
    uint32_t nlink;
    uint32_t spare1;
    uint32_t rolemap;
    credutl_sid_t owner;
    credutl_sid_t group;
    uint32_t spare2;
    uint64_t size;
    uint32_t first_time_word;
    struct timeval first_time;
    uint32_t spare3;
    uint32_t spare4;
    struct timeval atime;
    struct timeval mtime;
    struct timeval ctime;
} tbs_fstat_full_t;

/* The older form, found in older operation-log bodies. Owner and group -2 = nobody. */
#define TBS_FSTAT_ID_NOBODY (-2)
typedef struct tbs_fstat {
    tbs_ftype_t type;
    tbs_fmode_t mode;
    uint32_t nlink;
    int32_t uid;
    int32_t gid;
    uint32_t size;
    struct timeval atime;
    struct timeval mtime;
    struct timeval ctime;
} tbs_fstat_t;

/* Size of the buffer tbs_format_fstat and tbs_format_fstat_db write into. */
#define TBS_FSTAT_TEXT_SIZE 1024

/* Flags of tbs_get_fstat_db. */
#define TBS_FSTAT_FOLLOW 0
#define TBS_FSTAT_NOFOLLOW 1

#ifdef __cplusplus
extern "C" {
#endif

/* Status of a local file in the stored form: owner and group as SIDs, spares zero.
 * flag TBS_FSTAT_NOFOLLOW (1) describes a final symbolic link itself, TBS_FSTAT_FOLLOW
 * (0) what it points to. Returns 0, or non-zero with the system error in *error_number
 * (error_number may be null). */
int tbs_get_fstat_db(const char *path, int flag, tbs_fstat_db_t *out, int *error_number);

/* Stored form to full form (rolemap 0) and back (rolemap dropped). in and out may not
 * overlap. */
void tbs_fstat_cvt_to_full(const tbs_fstat_db_t *in, tbs_fstat_full_t *out);
void tbs_fstat_cvt_from_full(const tbs_fstat_full_t *in, tbs_fstat_db_t *out);

/* Older form to stored form and back. Owner and group travel as POSIX ids in the older form
 * and as SIDs ("S-1-22-1-<uid>", "S-1-22-2-<gid>") in the stored one; -2 (or any other
 * negative id) and the nobody SIDs stand for each other, and a SID that names no POSIX id
 * becomes -2. A size beyond 32 bits becomes 0xFFFFFFFF in the older form; the words the older
 * form lacks are zero in the stored one. flag (0 or 1) is accepted for the callers' forms;
 * both convert the same way. in and out may not overlap. */
void tbs_fstat_cvt_to_db(const tbs_fstat_t *in, int flag, tbs_fstat_db_t *out);
void tbs_fstat_cvt_from_db(const tbs_fstat_db_t *in, int flag, tbs_fstat_t *out);

/* Conversions between the host mode and the permission bits (type bits dropped). */
mode_t tbs_fmode_t_to_mode_t(tbs_fmode_t mode);
tbs_fmode_t tbs_mode_t_to_fmode_t(mode_t mode);

/* mode filtered by the process umask. is_dir says the mode is for a directory; both kinds
 * are filtered the same way. */
#ifdef __cplusplus
tbs_fmode_t tbs_umask_fmode(tbs_fmode_t mode, int is_dir = 0);
#else
tbs_fmode_t tbs_umask_fmode(tbs_fmode_t mode, int is_dir);
#endif

/* mode with owner write added. */
tbs_fmode_t tbs_fmode_make_writable(tbs_fmode_t mode);

/* The record as text for dumps, one "label= value" line per item, lines joined by "\n" with
 * none after the last: "type" (tbs_ftype_to_str), "mode" (octal), "owner", "group" (the SID
 * texts, "none" for an unset identity; the older form's POSIX ids as numbers), "size", then
 * "atime", "mtime" and "ctime" as UTC date tokens (date_fmt_token_utc). buffer holds
 * TBS_FSTAT_TEXT_SIZE bytes. 0; 1072 for a null argument; 1084 when the text does not fit
 * (buffer then holds the empty text). */
tbs_status_t tbs_format_fstat(const tbs_fstat_t *fstat, char *buffer);
tbs_status_t tbs_format_fstat_db(const tbs_fstat_db_t *fstat, char *buffer);

/* "file", "directory", "symbolic link", or "none" (also for unknown types). Static. */
const char *tbs_ftype_to_str(tbs_ftype_t type);

#ifdef __cplusplus
}
#endif

#endif
