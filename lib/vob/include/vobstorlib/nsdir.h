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
    NSDIR_MSG_NO_ENTRY = 1,          /* name */
    NSDIR_MSG_NOT_CHECKED_OUT = 2, /* no arguments */
    NSDIR_MSG_NO_LONGER_REFERENCED = 5, /* name */
    NSDIR_MSG_MOVED_TO_LOST_FOUND = 6,  /* name in lost+found */
    NSDIR_MSG_UNCATALOGED = 8,       /* meta-type word, name; an event comment */
    NSDIR_MSG_KEEP_LOST_FOUND = 14,  /* no arguments */
    NSDIR_MSG_REPLICATED_CHECKED_IN = 17, /* no arguments */
    NSDIR_MSG_KEEP_COMPONENT_ROOT = 22    /* no arguments */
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
/* Enters object under name in the directory version, in a write transaction level of its
 * own, after the lnname access check (rcheck: test mastership on a replicated VOB); the
 * directory version's modification and change times become the event's. With inherit_crde
 * an element takes the component root of the directory's element (elem_set_crde, not
 * logged). With log, a replicated VOB appends an "lnname" entry (42); callers that log their
 * whole operation pass 0. Given a received "lnname" entry (other arguments null or 0, save
 * event, log and inherit_crde) the cataloguing is replayed from the entry's directory
 * version, object, name and modification time. catalog_option and reserved: pass 0. A name
 * the directory version already holds is refused by the database; a null required argument
 * is an internal error and 1072. */
tbs_status_t nsdir_catalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, tbs_dbid_t object,
                               int catalog_option, int log, int rcheck, const vob_event_info_t *event,
                               const struct vob_oplog_entry *entry, int reserved, int inherit_crde);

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
 * and 1001); another meta type is an internal error and 1001.
 * Present form: adding to the checkout event's comment of a checked-out version
 * (no_co_comment 0, not replaying) is refused as an internal error (1001) before anything is
 * written. */
tbs_status_t nsdir_uncatalog_obj(vob_vob_h_t vobh, tbs_dbid_t dir_version, const char *name, int no_lost_found,
                                 int checkout_required, int no_events, int no_co_comment, int replicated_ok,
                                 const vob_event_info_t *event, const struct vob_oplog_entry *entry, int log,
                                 int master_check, tbs_dbid_t *object, int *moved);
/* Removes every entry of dir_version in one write transaction level: an object left without
 * a parent goes to lost+found as nsdir_uncatalog_obj moves it; no events, not logged, no
 * checkout or mastership needed. */
tbs_status_t nsdir_uncatalog_all(vob_vob_h_t vobh, tbs_dbid_t dir_version, const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
