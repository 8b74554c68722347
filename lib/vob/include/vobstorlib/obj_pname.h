/* Path names of the objects of a VOB as a view shows them. */
#ifndef VOBSTORLIB_OBJ_PNAME_H
#define VOBSTORLIB_OBJ_PNAME_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

struct view_handle;

/* Flags of obj_to_pname_flags. */
enum {
    VOB_OBJ_TO_PNAME_QUIET = 0x001,         /* print nothing on failure */
    VOB_OBJ_TO_PNAME_VERSION_EXT = 0x002,   /* the version-extended form */
    VOB_OBJ_TO_PNAME_TAG_OK = 0x004,        /* an unmounted VOB by its tag */
    VOB_OBJ_TO_PNAME_VIEW_EXT = 0x008,      /* the view root even for the current view */
    VOB_OBJ_TO_PNAME_WS_KNOWN = 0x010,      /* VOB_OBJ_TO_PNAME_WS is valid */
    VOB_OBJ_TO_PNAME_WS = 0x020,            /* the view is a snapshot view */
    VOB_OBJ_TO_PNAME_VER_KNOWN = 0x040,     /* VOB_OBJ_TO_PNAME_IS_VER is valid */
    VOB_OBJ_TO_PNAME_IS_VER = 0x080,        /* the object is a version */
    VOB_OBJ_TO_PNAME_WS_PATH = 0x100,       /* in a snapshot view, the path in its own tree */
    VOB_OBJ_TO_PNAME_WS_FALLBACK = 0x200,   /* that failing, the view-server path */
    VOB_OBJ_TO_PNAME_FOLLOW_SLINK = 0x400,  /* a loaded path through a symbolic link */
    VOB_OBJ_TO_PNAME_NO_VIEW_ROOT = 0x800   /* without the view root */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The path name of an object (element, version, branch, symbolic link, derived object) in the
 * view of tag, through the view server: view root and tag (left out for the process's current
 * view), the VOB's mount directory, the path below it ("\." for the VOB's root), then for an
 * element the version-extended marker, for a version the marker and its branch-and-version
 * part. view may be null: a handle is then opened by tag and released. Never inside a
 * transaction of vobh (1001). 1003 while the view client is not loaded; 1084 when the path
 * does not fit. A snapshot view not opened in this process stands as "<View tag>" before the
 * mount directory. With VOB_OBJ_TO_PNAME_WS and VOB_OBJ_TO_PNAME_WS_PATH, the path inside the
 * snapshot view's own tree: its root, the load scope that holds the element, the marker, and
 * for a version not selected there (or with VERSION_EXT) its version identity; 1002 when the
 * element is not loaded there, or, with VOB_OBJ_TO_PNAME_WS_FALLBACK, the view-server path.
 * A VOB the view server cannot locate is 1001 (text 55 unless QUIET). */
tbs_status_t obj_to_pname_flags(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, struct view_handle *view,
                                unsigned flags, size_t size, char *buffer);
/* obj_to_pname_flags without a view handle, the four booleans giving the flags QUIET,
 * VERSION_EXT, TAG_OK and VIEW_EXT. */
tbs_status_t obj_to_pname(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet, int version_ext, int tag_ok,
                          int view_ext, size_t size, char *buffer);
/* The public forms of obj_to_pname_flags and of obj_to_pname (without TAG_OK and VIEW_EXT),
 * behind the call barrier. */
tbs_status_t vob_obj_to_pname_flags(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, struct view_handle *view,
                                    unsigned flags, size_t size, char *buffer);
tbs_status_t vob_obj_to_pname(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet, int version_ext,
                              size_t size, char *buffer);
/* Any printable name of the object into buffer: the name of a named object (pools, types,
 * replicas, the process layer's objects), the identity string of a hyperlink, the display
 * name of the VOB object, the path name in the view of tag (obj_to_pname_flags, the
 * version-extended form; quiet prints nothing on failure) of an object that has one when a tag
 * is given, else "?". A null handle, dbid or buffer is 1072; a name that does not fit is 1084. */
tbs_status_t obj_get_any_name(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet, size_t size,
                              char *buffer);
/* The public form of obj_get_any_name, behind the call barrier. */
tbs_status_t vob_obj_get_any_name(vob_vob_h_t vobh, tbs_dbid_t dbid, const char *tag, int quiet, size_t size,
                                  char *buffer);

#ifdef __cplusplus
}
#endif

#endif
