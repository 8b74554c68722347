/* Reading the entries of a directory version (procedure 23): the entry record, the result
 * record and its encoder, and the call. The names of a reply are decoded into the caller's
 * names buffer and each entry's name points into it. */
#ifndef DBWIRELIB_DB_DIRECTORY_H
#define DBWIRELIB_DB_DIRECTORY_H

#include <stddef.h>

#include "dbwirelib/db_types.h"

/* One entry of a directory version. On the wire the name travels as the position of its
 * first byte in the reply's names data, which holds every name with its terminator. */
typedef struct tbs_dirent {
    char *name;
    db_dbid_t object;
    vob_nsdir_offset_t offset; /* the entry's position in the directory version, from 1 */
    uint32_t kind;
} tbs_dirent_t;

/* Result of procedure 23, fields in wire order (the status fifth). The last two fields do
 * not travel: before a decode, names may point to a buffer of names_room bytes (the caller's,
 * names_borrowed set) into which the names are read; the free operation never frees a
 * borrowed buffer. Names longer than the reply's capacity or the room fail the decode. */
typedef struct db_nsdir_ver_next_entries_V3_back {
    u_int *names_length; /* optional */
    u_int capacity;
    int *entry_count;    /* pointer */
    int bound;
    db_status_t status;
    u_int names_len;
    char *names;
    u_int entries_len;
    tbs_dirent_t *entries; /* at most bound; names point into names */
    int *end;              /* optional: non-zero when no entries follow */
    size_t names_room;
    int names_borrowed;
} db_nsdir_ver_next_entries_V3_back;

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Encodes, decodes or frees the result record. Decoding refuses an entry whose name does
 * not start inside the names data or is not terminated there. */
bool_t xdr_db_nsdir_ver_next_entries_V3_back(XDR *xdrs, db_nsdir_ver_next_entries_V3_back *record);

/* Reads at most most_wanted entries of dir_version that lie after offset start (0: from the
 * first; object 0: every entry, else only those cataloguing object). The names are read into
 * names (names_size bytes; null sends size 0) and each entry copied into entries (room for
 * most_wanted) points into it; names_length, entry_count and end (non-zero when no entries
 * follow; a reply may carry entries and the end together) receive the reply's values. A
 * scan passes the offset of the last entry received as the next start. 14 when the
 * names do not fit the buffer, 1 when more entries arrive than asked for; nothing is handed
 * over then. The names buffer stays the caller's whatever happens. */
db_status_t db_nsdir_ver_next_entries(db_db_h_t dbh, ks_uint32_t dir_version, ks_uint32_t object,
                                      vob_nsdir_offset_t start, char *names, size_t names_size,
                                      u_int *names_length, tbs_dirent_t *entries, int most_wanted,
                                      int *entry_count, int *end);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
