/* Object-selector resolution: "keyword:name@vob" texts, or path names, to the open VOB, the
 * object's dbid, meta type, element and selector kind; the resolvers of named objects by
 * kind; universal selectors (object identifier and VOB uuid) in batches; the VOB of a
 * sibling replica.
 *
 * Every call here except vob_resolve_remote_replica runs behind the call barrier. The named
 * resolvers take a quiet flag: set, "not found" prints nothing and returns 1002; clear, they
 * print their message and return 1001. Their output is 0 on failure. */
#ifndef VOBSTORLIB_VOB_RESOLVE_SEL_H
#define VOBSTORLIB_VOB_RESOLVE_SEL_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* Flags of vob_resolve_general(_parsed). */
enum {
    VOB_RESOLVE_QUIET = 0x01,          /* "not found" is 1002 without a message */
    VOB_RESOLVE_NO_OBSOLETE = 0x04,    /* refuse obsolete types and pools */
    VOB_RESOLVE_ANY_KIND = 0x08,       /* do not check the kind against the wanted kind */
    VOB_RESOLVE_ANY_VOB = 0x10,        /* do not check the VOB against the wanted handle */
    VOB_RESOLVE_SILENT = 0x20          /* none of the resolver's own messages; sub-resolvers quiet */
};

/* Wanted kind VOB_RESOLVE_KIND_PNAME takes the whole text as a path name. */
enum { VOB_RESOLVE_KIND_ANY = 0, VOB_RESOLVE_KIND_PNAME = 1 };

#ifdef __cplusplus
extern "C" {
#endif

/* Resolves text. wanted_kind 0 accepts any kind (a text without keyword is a path name);
 * another kind is the default for a text without keyword, and a different kind is refused
 * (message 33, 1001) unless flags has 0x08; wanted kind 4 also takes "vobuuid",
 * "replicauuid" and "sibrep" selectors. wanted_vobh (may be null) is the VOB of a selector
 * without VOB part, and another VOB is refused (message 34, 1001) unless flags has 0x10.
 * Every output may be null; the object is looked up only when its dbid, meta type or element
 * (or for a path name also the handle) is asked for. *kind is written once the text is
 * parsed. name receives the name part (kind 4: the mount directory; a path name: its
 * display path; oid, dbid, wko of a named object: its name). 1084 when a part does not
 * fit; 1063 when the caller may not read the object. */
tbs_status_t vob_resolve_general(const char *text, int wanted_kind, vob_vob_h_t wanted_vobh, int flags,
                                 vob_vob_h_t *vobh, tbs_dbid_t *dbid, tbs_dbid_t *element, int *mtype, int *kind,
                                 size_t name_size, char *name);
/* vob_resolve_general with the follow-the-last-link choice for path names and a buffer for
 * the VOB part ("." when it came from the default; the whole text for a path name). */
tbs_status_t vob_resolve_general_parsed(const char *text, int wanted_kind, vob_vob_h_t wanted_vobh, int flags,
                                        int follow, vob_vob_h_t *vobh, tbs_dbid_t *dbid, tbs_dbid_t *element,
                                        int *mtype, int *kind, size_t name_size, char *name, size_t vob_size,
                                        char *vob_part);

/* A type of the meta type (13-18, 20, 27, 29, 43, 44) by name. Policies and role maps
 * below feature level 8 give message 121 instead of their not-found message. */
tbs_status_t vob_resolve_type(vob_vob_h_t vobh, int mtype, const char *name, int refuse_obsolete, int quiet,
                              tbs_dbid_t *type);
tbs_status_t vob_resolve_pool(vob_vob_h_t vobh, const char *name, int refuse_obsolete, int quiet, tbs_dbid_t *pool);
/* A hyperlink by its short id: type name, "@", number. */
tbs_status_t vob_resolve_short_hlink(vob_vob_h_t vobh, const char *short_id, int quiet, tbs_dbid_t *hlink);
/* An event by its decimal event number. */
tbs_status_t vob_resolve_event(vob_vob_h_t vobh, const char *event_id, int quiet, tbs_dbid_t *event);
/* The user with the login name in the VOB's current domain; the domain lookup's failure
 * passes unchanged. */
tbs_status_t vob_resolve_login(vob_vob_h_t vobh, const char *login_name, int quiet, tbs_dbid_t *user);
tbs_status_t vob_resolve_replica(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *replica);
tbs_status_t vob_resolve_activity(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *activity);
tbs_status_t vob_resolve_state(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *state);
tbs_status_t vob_resolve_role(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *role);
tbs_status_t vob_resolve_user(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *user);
tbs_status_t vob_resolve_checkpoint(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *checkpoint);
tbs_status_t vob_resolve_domain(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *domain);
tbs_status_t vob_resolve_sum_baseline(vob_vob_h_t vobh, const char *name, int quiet, tbs_dbid_t *baseline);
/* An activity-like object (meta type 28) whose selector kind is kind, or any with kind 37;
 * another kind is message 88 and 1001 (quiet: 1002). */
tbs_status_t vob_resolve_sum_activity(vob_vob_h_t vobh, const char *name, int kind, int quiet, tbs_dbid_t *activity);

/* Universal selectors "oid:<oid>@vobuuid:<uuid>" of one VOB: *vobh that VOB and dbids[i] the
 * object of selectors[i], converted in batches of 100. An invalid uuid or oid is message 86
 * or 35 (unless flags has 0x20) and 1001; selectors of different VOBs are message 34 (unless
 * 0x20) and 1001, converting nothing. flags 0x01 makes the VOB lookup quiet. count < 1: 0 and
 * a null handle. */
tbs_status_t vob_resolve_univ_selectors(const char *const *selectors, int flags, int count, vob_vob_h_t *vobh,
                                        tbs_dbid_t *dbids);

/* The handle of the VOB of replica (a sibling replica object in vobh), registered through its
 * server host's registry entry. 1044 when the replica is not connected; the location
 * broker's status (1002 unknown host, 1004 broker down, 1007 too old) after a message; no
 * call barrier. */
tbs_status_t vob_resolve_remote_replica(vob_vob_h_t vobh, tbs_dbid_t replica, int quiet, vob_vob_h_t *remote);

#ifdef __cplusplus
}
#endif

#endif
