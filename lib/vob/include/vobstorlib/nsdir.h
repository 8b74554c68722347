/* Directory reads: a name looked up in a directory version, and its entries in batches.
 *
 * Entries come as tbs_dirent_t records whose names point into the caller's name buffer. A
 * listing starts at read position 0 and goes on from the offset of the last entry of each
 * batch until the end flag is set. */
#ifndef VOBSTORLIB_NSDIR_H
#define VOBSTORLIB_NSDIR_H

#include <stddef.h>

#include "dbwirelib/db_directory.h"
#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

/* Texts of the "vob/nsdir" catalog. */
enum {
    NSDIR_MSG_ENTRY_EXISTS = 0,      /* name */
    NSDIR_MSG_NO_ENTRY = 1,          /* name */
    NSDIR_MSG_NOT_CHECKED_OUT = 2, /* no arguments */
    NSDIR_MSG_INVALID_NAME = 3,      /* name */
    NSDIR_MSG_EXTENDED_NAME = 4,     /* name */
    NSDIR_MSG_NO_LONGER_REFERENCED = 5, /* name */
    NSDIR_MSG_MOVED_TO_LOST_FOUND = 6,  /* name in lost+found */
    NSDIR_MSG_ADDED = 7,             /* meta-type word, name; an event comment */
    NSDIR_MSG_UNCATALOGED = 8,       /* meta-type word, name; an event comment */
    NSDIR_MSG_ROOT_COMMENT = 12,     /* an event comment */
    NSDIR_MSG_LOST_FOUND_COMMENT = 13, /* an event comment */
    NSDIR_MSG_KEEP_LOST_FOUND = 14,  /* no arguments */
    NSDIR_MSG_DIRECTORY_CHANGED = 15, /* no arguments */
    NSDIR_MSG_ENDS_IN_DOT = 16,      /* name */
    NSDIR_MSG_REPLICATED_CHECKED_IN = 17, /* no arguments */
    NSDIR_MSG_NO_OBJECT_CRDE = 18,   /* name */
    NSDIR_MSG_NO_DIRECTORY_CRDE = 19, /* no arguments */
    NSDIR_MSG_SET_CRDE_FAILED = 20,  /* name */
    NSDIR_MSG_OTHER_COMPONENT = 21,  /* no arguments */
    NSDIR_MSG_KEEP_COMPONENT_ROOT = 22, /* no arguments */
    NSDIR_MSG_EVIL_TWIN = 23,        /* name, the other version's name */
    NSDIR_MSG_EVIL_TWIN_REPLAYED = 24, /* name, version name, element oid text, other version's name */
    NSDIR_MSG_EVIL_TWIN_ASK = 25     /* no arguments */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/nsdir" catalog (library "vob_lib", facility 24) of the directory modules. */
const imsg_msg_table_t *_nsdir_vob_msg_table_adr(void);

/* The object that name stands for in dir_version, into *object; 1002 (object 0) when the
 * name is not there. In these reads a null directory is refused as an invalid argument, and
 * one not of meta type 3 is refused while failure tracing of "vob/nsdir" is on. */
tbs_status_t nsdir_lookup_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t *object);
/* The next at most max_entries entries of dir_version after position, their names in names
 * (names_size bytes), into entries; *count entries were handed back, *end is non-zero when
 * none follow. On failure *count is 0. */
tbs_status_t nsdir_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, vob_nsdir_offset_t position, char *names,
                                size_t names_size, tbs_dirent_t *entries, int max_entries, int *count, int *end);
/* As nsdir_next_entries for the entries that name object only. On failure *count is left as
 * it was. */
tbs_status_t nsdir_obj_next_entries(vob_vob_h_t vobh, tbs_dbid_t dir_version, tbs_dbid_t object,
                                    vob_nsdir_offset_t position, char *names, size_t names_size,
                                    tbs_dirent_t *entries, int max_entries, int *count, int *end);
/* Whether dir_version may be changed: a checked-out version when the caller holds write-dir
 * on it, or any version of the lost+found directory element. Otherwise *writable is 0 and,
 * unless quiet, the reason is printed and the answer is 1001. */
tbs_status_t nsdir_check_writable(vob_vob_h_t vobh, tbs_dbid_t dir_version, int quiet, int *writable);
/* The caller's write-dir (quietly) and lookup-dir rights on a directory element or version of
 * meta type mtype, into the flag. */
tbs_status_t nsdir_is_view_writable(vob_vob_h_t vobh, tbs_dbid_t directory, vob_mtype_t mtype, int *writable);
tbs_status_t nsdir_is_searchable(vob_vob_h_t vobh, tbs_dbid_t directory, vob_mtype_t mtype, int *searchable);
/* Gives the directory version target every entry of source (both directory versions), in a
 * write transaction level of its own. */
tbs_status_t nsdir_copy(vob_vob_h_t vobh, tbs_dbid_t source, tbs_dbid_t target);
/* Enters object (a file or directory element or a symbolic link; another kind: an internal
 * error and 1001) under name in dir_version, in a write transaction level of its own.
 * Checks: writability (with checkout_required the version must be checked out), a
 * checked-in version of a replicated VOB unless replicated_ok (text 17), acc_check_moddir
 * (lnname; mastership by master_check). Names: empty, ".", "..", or holding "/", "\" or a
 * control character: text 3 and 1001, also on replay; a trailing "." outside replay: text 16
 * and 1001; a trailing "@@" only warns (text 4). A name already there: text 0 and 1001. From
 * feature level 7 with the VOB's evil-twin setting 1 or 2, an element whose name another
 * version of the directory element gives to another element is refused (setting 1: text
 * 23, 1001), asked about (setting 2: texts 23 and 25; any answer but yes: 1001) or, replaying,
 * warned about (text 24). An element of another component than the directory's is refused
 * (text 21, 1001) outside lost+found; one without a component root takes the directory's.
 * The version's stored status grows (size by the name's length plus 20, a link for a
 * directory element, times); with event, the event "Added ..." (kind 6, lnname) goes on the
 * version and, unless no_co_comment or replaying, its text on the version's checkout event.
 * With log, a replicated VOB appends an "lnname" entry (42). Given a received "lnname" entry
 * (other arguments 0 or null, save log) the cataloguing is replayed from the entry's
 * directory version, object, name and time, checkout not required and replicated allowed. */
tbs_status_t nsdir_catalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t object,
                               int checkout_required, int no_co_comment, int replicated_ok,
                               const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                               int master_check);

/* Removes the entry name from dir_version in a write transaction level of its own, or
 * replays a received "rmname" entry (the directory and the name from its body; checkout not
 * required, replicated modification allowed, events recorded). Checks: writability (with
 * checkout_required the version must be checked out), a checked-in version of a replicated
 * VOB unless replicated_ok (message 17), acc_check_moddir (rmname; mastership by master_check).
 * An unknown name: message 1 and 1001 (replaying: the null identifier with last byte 3 is
 * remembered, 1028). The lost+found directory and a component's root directory element stay
 * in version 0 of the main branch of the VOB's root directory (messages 14 and 22, 1001).
 * The version's stored status loses the entry (size, links of a directory element, times).
 * Unless no_events, the event "Uncataloged ..." (kind 6, rmname) on the version; with log,
 * the "rmname" entry on a replicated VOB. The removed object into *object, whether it went to
 * lost+found into *moved (both may be null).
 * An object left without any parent: a symbolic link of an unreplicated VOB is deleted; an
 * element or a symbolic link of a replicated VOB goes, unless no_lost_found, into the latest
 * version of lost+found's main branch (its old name when removed from lost+found, else
 * "<name>.<oid>"; not logged; messages 5 and 6 as warnings; a null event is an internal error
 * and 1001); another meta type is an internal error and 1001. Unless no_co_comment or
 * replaying, the event's text also goes on the checkout event of a checked-out version. */
tbs_status_t nsdir_uncatalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, int no_lost_found,
                                 int checkout_required, int no_events, int no_co_comment, int replicated_ok,
                                 const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                                 int master_check, tbs_dbid_t *object, int *moved);
/* Removes every entry of dir_version in one write transaction level: an object left without
 * a parent goes to lost+found as nsdir_uncatalog_obj moves it; no events, not logged, no
 * checkout or mastership needed. */
tbs_status_t nsdir_uncatalog_all(vob_vob_h_t vobh, tbs_dbid_t dir_version, const vob_event_info_t *event);
/* Moves object from source_name in source to target_name in target in one write level:
 * nsdir_catalog_obj under the new name, then nsdir_uncatalog_obj of the old (both logged,
 * mastership tested, checkout_required as given). The removed entry must have named object
 * (else an internal error and 1001). After the move has committed, event's comment goes on
 * the checkout events of target and of another checked-out source; a failure there only warns
 * and the answer is 0 (inside a caller's transaction it was aborted: the failure is returned). */
tbs_status_t nsdir_recat_obj(vob_vob_h_t vobh, tbs_dbid_t source, const char *source_name, tbs_dbid_t target,
                             const char *target_name, tbs_dbid_t object, int checkout_required,
                             const vob_event_info_t *event);
/* Makes dir_version hold exactly the count entries (each its name and object; offsets not
 * read): names only in the list are cataloged first, then names missing from it are removed
 * and names bound to another object rebound, each logged with the default or current event
 * (in area), at most 16 writes per transaction. The caches are flushed first; an entry whose
 * object is gone prints text 15 and returns the read's status. A failure aborts the open
 * transaction; groups already committed stay. */
tbs_status_t nsdir_set_entries(vob_vob_h_t vobh, stg_area_t area, tbs_dbid_t dir_version, const tbs_dirent_t *entries,
                               int count);
/* Names (or removes the name of) a component's root directory element crde in version 0 of
 * the main branch of the VOB's root directory element root: cataloged with checkout not
 * required, replicated allowed, logged, mastership tested; removed without events or
 * checkout comment, logged, mastership not tested. */
tbs_status_t nsdir_define_component(vob_vob_h_t vobh, tbs_dbid_t root, const char *name, tbs_dbid_t crde,
                                    const vob_event_info_t *event);
tbs_status_t nsdir_undefine_component(vob_vob_h_t vobh, tbs_dbid_t root, const char *name,
                                      const vob_event_info_t *event);
/* For a new VOB only (old_level below 0, new_level 0 or more; else 0 at once): creates the
 * root directory element (well-known 2) and, in the latest version of its main branch,
 * "lost+found" (well-known 17), each with event and the predefined comment (texts 12, 13). */
tbs_status_t nsdir_define_default(vob_vob_h_t vobh, int old_level, int new_level, const vob_event_info_t *event);
/* Creates a directory element (element type: well-known 5) under name in dir_version (0:
 * none, no name), checking first with check_writable that the version is checked out. */
tbs_status_t nsdir_elem_create_cat(tbs_dbid_t dir_version, vob_vob_h_t vobh, const char *name, int check_writable,
                                   const vob_event_info_t *event, tbs_dbid_t *element);

#ifdef __cplusplus
}
#endif

#endif
