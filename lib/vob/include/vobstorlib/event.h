/* Events: the info record of one event and its storage, the reads of one event, comments
 * combined, and the process-wide default event info.
 *
 * A record's area word says who owns its five strings: 0 the database layer (release with
 * event_info_free), 1 each string on its own heap block (release with event_info_free), any
 * other value the storage area that holds them (released with the area). */
#ifndef VOBSTORLIB_EVENT_H
#define VOBSTORLIB_EVENT_H

#include <stddef.h>
#include <sys/time.h>

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* Texts of the "vob/event" catalog. */
enum {
    EVENT_MSG_INVALID_ID = 0,      /* the identifier text */
    EVENT_MSG_CHEVENT_FAILED = 1,  /* no arguments */
};

/* How event_combine_comments joins an old and a new comment. */
enum {
    EVENT_COMMENT_APPEND = 1,  /* the new after the old */
    EVENT_COMMENT_INSERT = 2,  /* the new before the old */
    EVENT_COMMENT_REPLACE = 3, /* the new alone */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/event" catalog (library "vob_lib", facility 19, 2 texts). */
const imsg_msg_table_t *_event_vob_msg_table_adr(void);

/* The info of event into *info. Below feature level 7 the legacy record is read and its
 * millionths are 0. With area 1 the strings stay the database layer's (area word 0);
 * with another area they are copied into it. Database failures abort the read level; a null
 * handle or record or area 0 is an internal error and 1072. */
tbs_status_t event_get_info(vob_vob_h_t vobh, tbs_dbid_t event, stg_area_t area, vob_event_info_t *info);
/* Releases the record's strings by its area word (0: through the database layer; 1: one by
 * one, set to null; other: nothing). The area word is left as it was. vobh may be null
 * for records of area 1 and above. */
tbs_status_t event_info_free(vob_vob_h_t vobh, vob_event_info_t *info);
/* Copies the record's strings into area (an empty string becomes the shared empty string)
 * and makes area the record's area word; with free_old the old strings are released first
 * as event_info_free does. Area 0 is an internal error and 1001. */
tbs_status_t event_realloc(vob_vob_h_t vobh, vob_event_info_t *info, stg_area_t area, int free_old);

/* Fills *info for the current user (login, group, full and host names copied into area,
 * an unknown one left null) and time: the VOB server host's clock when vobh is given (its
 * failure is returned, the names already copied), else this host's. Area 0 or a null record
 * is an internal error and 1001. */
tbs_status_t event_info_get_curr(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info);
/* The object the event is recorded on and the second dbid the database answers with it. */
tbs_status_t event_get_obj(vob_vob_h_t vobh, tbs_dbid_t event, tbs_dbid_t *object, tbs_dbid_t *second);
/* The event's identifier text (its dbid in decimal) into buffer; vobh is not read. 1084 (an
 * internal error) when it does not fit. */
tbs_status_t event_get_idstr(vob_vob_h_t vobh, tbs_dbid_t event, size_t size, char *buffer);
/* The event that an identifier text names, into *event (0 when none). Text that is not a
 * decimal number: 1002 with quiet, else message 0 and 1001. "0" and numbers the VOB does not
 * hold as events: 1002 without a message. */
tbs_status_t event_lookup_idstr(vob_vob_h_t vobh, const char *text, int quiet, tbs_dbid_t *event);
/* Joins old_comment and new_comment (either may be null) by mode (EVENT_COMMENT_*) into a
 * new string of area: a newline between them when both are non-empty, the mode is not
 * REPLACE and the first part does not end in one; one newline at the end dropped. An empty
 * result is null (nothing allocated). Another mode, area 0 or a null out is an internal error
 * and 1001; 1062 when memory runs out. */
tbs_status_t event_combine_comments(const char *old_comment, const char *new_comment, int mode, stg_area_t area,
                                    char **out);
/* Replaces the process-wide default event info: the names (login required; the others may
 * be null) and the time's seconds (its millionths are not kept). A null login name is an
 * internal error and 1001. The default is process-wide without a lock. */
tbs_status_t event_info_set_default(const char *login_name, const char *group_name, const char *full_name,
                                    const char *host_name, struct timeval time);
/* A copy of the default into *info, its strings in area; 1002 when none is set. Given a VOB
 * handle, 1003 (the check that the caller may record events under another identity is not
 * available). */
tbs_status_t event_info_get_default(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info);
/* Removes the default; 0. */
tbs_status_t event_info_clear_default(void);
/* The default when one is set (as event_info_get_default), else event_info_get_curr. */
tbs_status_t event_info_get_def_or_curr(vob_vob_h_t vobh, stg_area_t area, vob_event_info_t *info);

#ifdef __cplusplus
}
#endif

#endif
