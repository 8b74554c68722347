/* Path-name resolution: the VOB handle and the object a pathname names in a view (a file or
 * directory, a version-extended name, a derived object with its identifier suffix, or a path
 * whose tail does not exist yet), and the resolvers built on that.
 *
 * quiet: "not found" returns 1002 and prints nothing; clear, the resolver prints its message
 * and returns 1001. 1063 (no permission) passes unchanged. Every output is written; handles
 * and objects are null on failure. The vob_resolve_ calls run behind the call barrier,
 * except vob_resolve_get_elem, vob_resolve_abspn_cond and the two *_split_name forwarders. */
#ifndef VOBSTORLIB_VOB_RESOLVE_H
#define VOBSTORLIB_VOB_RESOLVE_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The VOB that contains a pathname, else the VOB of a VOB tag. Quiet: 1002 for any failure;
 * else message 37 and 1001 for "not found", other statuses unchanged. */
tbs_status_t vob_resolve_vob(const char *pname, int quiet, vob_vob_h_t *vobh);
/* The VOB of a storage pathname (*is_stg 1), else of a tag or pathname (*is_stg 0). */
tbs_status_t vob_resolve_vob_stg_or_pn(const char *pname, int quiet, vob_vob_h_t *vobh, int *is_stg);
/* The object a pathname names (checked-out versions mapped; directory catalog as fallback). */
tbs_status_t vob_resolve_vob_obj(const char *pname, int quiet, int follow, vob_vob_h_t *vobh, tbs_dbid_t *object);
/* vob_resolve_vob_obj following the last link. */
tbs_status_t vob_resolve_l_vob_obj(const char *pname, int quiet, vob_vob_h_t *vobh, tbs_dbid_t *object);
/* The element of a pathname (a version or branch gives its element). */
tbs_status_t vob_resolve_elem(const char *pname, int quiet, vob_vob_h_t *vobh, tbs_dbid_t *element);
/* The version a pathname names (a checked-out file gives the checked-out version). */
tbs_status_t vob_resolve_ver(const char *pname, int quiet, vob_vob_h_t *vobh, tbs_dbid_t *version);
/* With a version-id string (may be null): that version of the pathname's element. */
tbs_status_t vob_resolve_ver_idstr(const char *pname, const char *idstr, int quiet, vob_vob_h_t *vobh,
                                   tbs_dbid_t *version);
/* The directory version a pathname names. */
tbs_status_t vob_resolve_nsdir(const char *pname, int quiet, int follow, vob_vob_h_t *vobh, tbs_dbid_t *dir_version);
/* The derived object of a pathname; by_dir_and_name looks it up only by directory and leaf. */
tbs_status_t vob_resolve_do(const char *pname, int by_dir_and_name, int quiet, vob_vob_h_t *vobh, tbs_dbid_t *dobj);
/* An element's branch by branch pathname; not found is 1002 (message 9 unless quiet). */
tbs_status_t vob_resolve_branch(vob_vob_h_t vobh, const char *elem_text, tbs_dbid_t element, const char *branch_pname,
                                int quiet, tbs_dbid_t *branch);
/* The nearest existing VOB directory of a pathname and the missing rest ("\" between
 * components) in rest (1084 when it does not fit). 1003 outside every VOB (unless
 * not_in_vob_silent). */
tbs_status_t vob_resolve_dir_split_pn(const char *pname, int quiet, int stat_errors_fatal, int not_in_vob_silent,
                                      vob_vob_h_t *vobh, tbs_dbid_t *dir_version, size_t rest_size, char *rest);
tbs_status_t vob_resolve_dir_split_name(const char *pname, int quiet, int stat_errors_fatal, vob_vob_h_t *vobh,
                                        tbs_dbid_t *dir_version, size_t rest_size, char *rest);
/* The directory element of the nearest existing VOB directory, and in leaf the rest joined
 * with the pathname's own leaf. */
tbs_status_t vob_resolve_do_split_pn(const char *pname, int quiet, int stat_errors_fatal, int not_in_vob_silent,
                                     vob_vob_h_t *vobh, tbs_dbid_t *dir_element, size_t leaf_size, char *leaf);
tbs_status_t vob_resolve_do_split_name(const char *pname, int quiet, int stat_errors_fatal, vob_vob_h_t *vobh,
                                       tbs_dbid_t *dir_element, size_t leaf_size, char *leaf);
/* The element of an object (meta type 0: read it); objects of no element give null and 0. */
tbs_status_t vob_resolve_get_elem(vob_vob_h_t vobh, tbs_dbid_t object, int meta_type, tbs_dbid_t *element);
/* The absolute form of a pathname whose tail need not exist: 0 (an empty pathname writes
 * nothing), or -1 with errno set (ENAMETOOLONG when the result does not fit). */
int vob_resolve_abspn_cond(const char *pname, char *buffer, size_t size, int must_exist);

#ifdef __cplusplus
}
#endif

#endif
