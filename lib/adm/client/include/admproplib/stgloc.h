/* Server storage locations: registry entries of class 8 and the ".stgloc" marker file of
 * their directories. Selector arguments are passed to the registry unchanged. Statuses: 0;
 * 1001 failure already reported; 1002 not found (or no marker); 1062 no memory; 1067 a
 * conflicting entry or an unusable directory; the registry's own statuses otherwise. */
#ifndef ADMPROPLIB_STGLOC_H
#define ADMPROPLIB_STGLOC_H

#include <stddef.h>
#include <stdint.h>

#include "tbs_ids.h"
#include "tbs_status.h"

/* "stgloc" catalog indexes. */
enum {
    STGLOC_MSG_CONFLICT = 0,
    STGLOC_MSG_NOT_STGLOC = 1,
    STGLOC_MSG_CORRUPT = 2,
    STGLOC_MSG_PREMATURE_EOF = 3,
    STGLOC_MSG_CANT_CREATE = 5,
    STGLOC_MSG_NOT_LOCAL = 7,
    STGLOC_MSG_KIND_MISMATCH = 9,
    STGLOC_MSG_NOT_A_STGLOC_DIR = 10,
    STGLOC_MSG_CANT_REMOVE_TEXT = 11,
    STGLOC_MSG_CANT_REMOVE = 12,
    STGLOC_MSG_REMOVED = 13,
    STGLOC_MSG_HETERO = 14,
    STGLOC_MSG_MANY_OLD = 15
};

#define STGLOC_MARKER ".stgloc"
#define STGLOC_NO_GPATH "<no-gpath>"
#define STGLOC_MISSING "<missing>"

/* A storage location as read from the registry; the strings are owned by the entry. */
typedef struct stgloc_entry {
    char *region;
    char *name;
    char *text;
    char *kind;
    int32_t is_private;
    tbs_uuid_t uuid;
    char *host;
    char *local_path;
    char *global_path;
} stgloc_entry_t;

#ifdef __cplusplus
extern "C" {
#endif

/* "view" when view_flag is set, else "vob" when vob_flag is set; otherwise prints the common
 * catalog's message 68 and gives 1001. */
tbs_status_t stgloc_rgy_kind_val(int view_flag, int vob_flag, const char **kind);
/* The entry named name in region whose kind equals kind without regard to case. An empty
 * region prints the invalid-argument message and gives 1001; none gives 1002. */
tbs_status_t stgloc_get_entry(int selector, const char *region, const char *name, const char *kind,
                              stgloc_entry_t *entry);
/* Every entry whose region matches the pattern (empty: any) and whose kind equals kind
 * without regard to case (empty: any), in a new array (free with stgloc_free_entries). */
tbs_status_t stgloc_get_entries(int selector, const char *region_pattern, const char *kind,
                                stgloc_entry_t **entries, uint32_t *count);
/* Clears *entries and frees every entry's strings and the array. */
void stgloc_free_entries(stgloc_entry_t **entries, uint32_t count);
/* Deep copy; 1062 with the destination zeroed when memory runs out. */
tbs_status_t stgloc_entry_copy(const stgloc_entry_t *from, stgloc_entry_t *to);
/* Frees the entry's strings and zeroes it. */
void stgloc_entry_dtor(stgloc_entry_t *entry);
/* Prints every item of the matching entries as "name: value", then a blank line. 0. */
tbs_status_t stgloc_dump_entries(int selector, const char *region_pattern, const char *kind);
/* Creates (or, with may_exist, adopts) directory as a storage location of kind, writes its
 * marker and registers the entry. Prints catalog index 5 and gives 1001 on any failure. */
tbs_status_t stgloc_create(int selector, const char *region, const char *name, const char *text, const char *kind,
                           int is_private, const char *directory, const char *server_host,
                           const char *server_path, const char *global_path, int may_exist, int replace_old);
/* Registers an old-style entry of kind, host, region and global path only. */
tbs_status_t stgloc_register_obsolete(int selector, const char *region, const char *kind, const char *server_host,
                                      const char *global_path);
/* *found: whether an entry with that global path exists in the region. */
tbs_status_t stgloc_is_old_stgloc(int selector, const char *region, const char *global_path, int *found);
/* Reads directory's marker: its uuid and kind (kind_size bytes). 0; 1002 no marker; the
 * system error's status when the directory is unreadable; 1001 for a corrupt marker. */
tbs_status_t stgloc_is_stgloc(const char *directory, tbs_uuid_t *uuid, size_t kind_size, char *kind);
/* The same for path or the nearest directory above it holding a marker. */
tbs_status_t stgloc_is_or_under_stgloc(const char *path, tbs_uuid_t *uuid, size_t kind_size, char *kind);
/* Unregisters the entry that directory's marker names (the directory stays). */
tbs_status_t stgloc_remove_by_storage(int selector, const char *region, const char *directory);
/* Unregisters the entry named name. */
tbs_status_t stgloc_remove_by_tag(int selector, const char *region, const char *name);

#ifdef __cplusplus
}
#endif

#endif
