/* Directory-difference (DDIFF) files and the compare and merge drivers that hand versions to
 * their element type's manager. Each call runs inside the library's call barrier: a
 * transaction left open when it returns is aborted and the answer is 1001.
 *
 * A DDIFF file is text: "DDIFF_Format: 1", the coded pathname of the directory, then one line
 * per entry of six coded strings (name, object oid, kind 0 object / 1 directory element /
 * 2 symbolic link, link text, creation time in seconds, creator). A coded string is its byte
 * length, ":", the text and one space. */
#ifndef VOBSTORLIB_VOB_UTL_MERGE_H
#define VOBSTORLIB_VOB_UTL_MERGE_H

#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one DDIFF file per directory version into a new temporary file and hands back their
 * names (*files: count names, array and names in area). dbids[i] 0 resolves pnames[i]; the
 * pathname is written as the file's directory either way. On failure no file of the batch is
 * left and *files is null: 1001 with a message for a file that cannot be made or written, else
 * the failed read's status. */
tbs_status_t vob_utl_construct_ddiff_files(vob_vob_h_t vobh, stg_area_t area, int count, const char *const *pnames,
                                           const tbs_dbid_t *dbids, char ***files);

/* Makes the checked-out directory version at dir_pname hold exactly the entries of the DDIFF
 * file ddiff_file, then invalidates the directory in the caches of view (a view tag; null or
 * "" for none). Nothing changes unless the whole file reads and every oid is found in the
 * VOB: 1001 with message 196 for a file not in the format or with an entry name that is
 * empty, "." or "..", longer than 255 bytes or holds a separator; 197 for a newer format; 198
 * for a field that cannot be read or is too long; the lookup's status for an unknown oid. */
tbs_status_t vob_utl_rectify_dir(stg_area_t area, const char *ddiff_file, const char *dir_pname, const char *view);

/* Compares the count versions at pnames through the type manager of eltype (directory
 * versions through DDIFF files with "-directory"; dbids may be null for files, an entry 0
 * resolves its pathname). *same: 1 when the manager found no difference, 0 otherwise. The
 * display arguments go to tsop_compare unchanged. Every temporary file is removed before the
 * call returns. */
tbs_status_t vob_utl_compare(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *options,
                             int display_type, int display_kind, int columns, int count, const char *const *pnames,
                             const tbs_dbid_t *dbids, int *same);

/* Merges the count contributors, with base (null for none) as their common ancestor, into
 * output through eltype's manager. For directories the merged DDIFF file is applied to the
 * checked-out directory version at output (vob_utl_rectify_dir with view) only when the
 * manager finished; *incomplete is 1 when it did not, and nothing changed. Every temporary
 * file is removed before the call returns. */
tbs_status_t vob_utl_merge(vob_vob_h_t vobh, tbs_dbid_t eltype, int graphical, const char *base,
                           tbs_dbid_t base_dbid, const char *output, int merge_kind, const char *options,
                           int display_type, int display_kind, int columns, int count,
                           const char *const *contributors, const tbs_dbid_t *contributor_dbids, const char *view,
                           int *incomplete);

#ifdef __cplusplus
}
#endif

#endif
