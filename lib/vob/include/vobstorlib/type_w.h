/* Writes of the generic type layer across VOBs: the acquisition of ordinary types as local
 * copies of a global type, and the copy of a type definition from one VOB into another. */
#ifndef VOBSTORLIB_TYPE_W_H
#define VOBSTORLIB_TYPE_W_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"

/* Flags of type_copy_type. */
enum {
    TYPE_COPY_SAME_OK = 0x1,        /* an identical type in the destination counts as success */
    TYPE_COPY_REDEFINE = 0x2,       /* a type that differs is redefined to the source's definition */
    TYPE_COPY_MASTERED_HERE = 0x4,  /* both VOBs replicated: the source type must be mastered by
                                       the source VOB's local replica */
    TYPE_COPY_AUTO = 0x8            /* automatic creation: no eclipse check, no GlobalDefinition
                                       link drawn here */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Makes each types[i] of vobhs[i] (count of them) a local copy of global_type in admin_vobh:
 * a global one made ordinary, an existing local copy unlinked, then the GlobalDefinition
 * hyperlink drawn to the global type and the global type's creation comment copied onto the
 * copy's creation event. Without take_over_locks a locked ordinary copy fails; with it a
 * locked copy is unlocked first, the global type locked for everybody but the caller
 * meanwhile, and at the end the global type gets the kept lock description (its own, else the
 * first copy's). A copy that fails prints "Unable to acquire" and the others go on. 0; 1001
 * after "Failed to acquire %d of %d ..." when any copy failed; after "Type acquire aborted",
 * the status of a failed read of the global type. 1072 for a null handle, type or array. */
tbs_status_t type_acquire_locals(vob_vob_h_t admin_vobh, tbs_dbid_t global_type, int count, vob_vob_h_t *vobhs,
                                 tbs_dbid_t *types, int take_over_locks, const vob_event_info_t *event);
/* type_acquire_locals behind the call barrier of admin_vobh. */
tbs_status_t vob_type_acquire_locals(vob_vob_h_t admin_vobh, tbs_dbid_t global_type, int count, vob_vob_h_t *vobhs,
                                     tbs_dbid_t *types, int take_over_locks, const vob_event_info_t *event);

/* Copies the definition of source_type of source_vobh into dest_vobh under name, by
 * TYPE_COPY_* flags, under event with the source's creation comment joined before event's. A
 * transaction open on one of the two handles is committed first and started again at its
 * levels before the call returns; one open on both, or on the one handle both name, is an
 * internal error and 1001. An existing type of the name: 0 when identical and
 * TYPE_COPY_SAME_OK, redefined with TYPE_COPY_REDEFINE, else 1067; an eclipse in the
 * destination's hierarchy: 1067 after its messages. The copy under another name is ordinary;
 * a new copy of a global type (or of a local copy) whose definition lies in one of the
 * destination's administrative VOBs is linked to it by a GlobalDefinition hyperlink. Trigger
 * types (restrictions translated by name: "Cannot copy trigger type ..." and 1001 for one
 * missing), label types, attribute types, branch types (their occurrence rule), hyperlink
 * types (the occurrence rules of both ends and the master kind, no attribute types), policies
 * and role maps are copied (rolemap: the copy's governing role map; 0 the source's own within
 * one VOB, else the default); replica, activity and state
 * types print "Can't duplicate" and give 1001, other kinds the same and 1072. *created 1 when
 * a type was made; *dest_type the destination's type. A copy that fails half-way keeps what
 * it made. 1062 without memory; 1072 for a null argument. An element type is copied under its
 * same-named supertype, which a destination lacking it gets first (TYPE_COPY_AUTO: from its
 * global definition; else copied, "Copied supertype"); the root type, which has none, counts
 * as copied with TYPE_COPY_SAME_OK and is refused otherwise (1001). */
tbs_status_t type_copy_type(vob_vob_h_t dest_vobh, vob_vob_h_t source_vobh, tbs_dbid_t source_type, const char *name,
                            int flags, const vob_event_info_t *event, tbs_dbid_t rolemap, int *created,
                            tbs_dbid_t *dest_type);

#ifdef __cplusplus
}
#endif

#endif
