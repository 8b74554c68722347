/* Dynamic views of the stand-in driver: the views it shows, the objects their files name,
 * and its answers to the view operations.
 *
 * Registered views are $HELVANE_HOME/vvfs/tags, one view per line, fields separated by tabs
 * (blank lines and lines starting with "#" skipped):
 *   tag, view storage pathname, server host, host-local storage pathname, view uuid
 * The tag is a name without separators; the uuid is in text form. A view's root is the view
 * root directory (fileutl_vvfs_root) joined with its tag; the files below it are real files
 * of this host, and a VOB of the mount table (vvfsclilib/vvfs_mount.h) appears below each
 * view's root at its mount directory pathname.
 *
 * The VOB objects those files show are $HELVANE_HOME/vvfs/objects, one pathname per line:
 *   pathname, meta type (decimal), element oid, object oid
 * The pathname is absolute (below a view's root; either separator; "@@" names a version
 * through a version-extended name, which needs no file). An empty element oid stands for
 * the null oid. An empty object oid marks a view-private file that stands for a VOB object,
 * such as a checked-out version: it carries only its element's oid. A table that has a
 * malformed line answers every view operation with status 1072.
 *
 * Operation 2 (vvfsclilib/vvfs_mount.h) on a pathname:
 *  - outside every mount: 0, flags VVFS_OBJ_NO_XSTAT, nothing else;
 *  - in a mount but below no registered view's root (the mount directory as it stands, or
 *    a view that is not registered): 0, the VOB oid and replica uuid, the VOB-root bit,
 *    VVFS_OBJ_NO_XSTAT, and meta type 1 in the answer (an object of the VOB, kind unknown);
 *  - in a mount below a registered view's root: the view uuid as well, and the extended
 *    status: the file's status (the final symbolic link itself with VVFS_CMD_NOFOLLOW) when
 *    the file exists; the meta type and oids of its objects entry, or, for a file with no
 *    entry, meta type 19 (view-private) and a null element oid; value 1 for a pathname with
 *    "@@". A view-private object's oid is the view uuid with its last eight bytes replaced
 *    by a hash of the pathname. A pathname with neither file nor entry: 1052.
 *
 * Operation 12 (record: the meta type as a uint32_t) on a pathname that operation 2 would
 * find: records the meta type in the objects table (in the pathname's entry, or in a new
 * view-private entry), so that operation 2 then answers it.
 *
 * Operation 1 (sub-operation: the control flags), the view of a pathname: the registered
 * view below whose root the pathname lies. A pathname that does not exist fails with the
 * system error ENOENT, one below no registered view's root with ENOTTY (not in a view). A
 * string longer than its buffer answers 1084 with the returned length set.
 *
 * Operation 33 (no pathname, sub-operation 0), the process's current view: the registered
 * view whose tag $HELVANE_HOME/vvfs/current holds (one line), answered as operation 1 does;
 * no such file, an empty one or a tag that is not registered fails with ENOENT. */
#ifndef VVFSCLILIB_VVFS_VIEW_H
#define VVFSCLILIB_VVFS_VIEW_H

#include "vvfsclilib/vvfs_mount.h"

/* Operation code. */
enum { VVFS_OP_VIEW_INFO = 1, VVFS_OP_CURRENT_VIEW = 33 };

/* Meta types the stand-in answers by itself. */
#define VVFS_MTYPE_VOB_OBJECT 1
#define VVFS_MTYPE_VIEW_PRIVATE 19

/* Operations 1 and 33: the view of a pathname or the current view; every buffer may be absent (null, size 0). */
typedef struct vvfs_view_info_req {
    vvfs_strbuf_t tag;
    vvfs_strbuf_t stg;        /* view storage pathname */
    vvfs_strbuf_t host;       /* server host */
    vvfs_strbuf_t host_pname; /* host-local storage pathname */
    tbs_uuid_t view_uuid;
} vvfs_view_info_req_t;

#endif
