/* Version-extended pathnames: a component carrying the marker "@@" names a version, branch
 * or derived object of the element before it ("name@@do.<dbid>.<8 hex>" for a derived
 * object); and the root under which dynamic views appear. */
#ifndef TBSSVCLIB_TBS_PNAME_H
#define TBSSVCLIB_TBS_PNAME_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"

#define TBS_VER_EXT_MARKER "@@"

#ifdef __cplusplus
extern "C" {
#endif

/* path + "@@" + version (version may be null) into buffer, cut to fit; returns buffer. */
char *tbs_version_ext_pname(const char *path, const char *version, size_t size, char *buffer);
/* Non-zero when name ends with "@@" (at_end set, as callers pass 0, 0, 1) or, without
 * at_end, holds it anywhere; unused1 and unused2 are not read. A null name gives 0. */
int tbs_version_ext_pname_sil(const char *name, int unused1, int unused2, int at_end);
/* In place: removes a trailing "@@". */
void tbs_strip_ver_ext_chars(char *path);
/* Non-zero when a component of path contains "@@". */
int tbs_pname_contains_version_suffix(const char *path);
/* The same; *index (may be null) gets the position of the first marker, -1 when none. */
int tbs_pname_contains_version_suffix_at_index(const char *path, int *index);
/* 0 when text ends in a leaf "name@@do.<decimal dbid>.<8 hex digits>": *name_length is the
 * length of text up to the marker and *dbid the dbid (either may be null); non-zero
 * otherwise. */
int tbs_decode_do_pname(const char *text, size_t *name_length, tbs_dbid_t *dbid);
/* The root under which dynamic views appear (fileutl_vvfs_root), + "\" + tag when tag is
 * not empty. 0, or 1084 when it does not fit size. */
tbs_status_t tbs_view_root(char *root, size_t size, const char *tag);

#ifdef __cplusplus
}
#endif

#endif
