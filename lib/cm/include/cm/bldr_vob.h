/* Config records and derived objects written after a build. */
#ifndef CM_BLDR_VOB_H
#define CM_BLDR_VOB_H

#include "kssvclib/imsg.h"
#include "kssvclib/list.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/map.h"

struct cr_utl_nametable;
struct view_handle;

/* Slots of the "cm/bldr_vob" catalog. */
enum {
    BLDR_VOB_MSG_MISSING_CR = 0,        /* VOB, oid */
    BLDR_VOB_MSG_NO_CR_ACCESS = 1,      /* VOB, status text */
    BLDR_VOB_MSG_MISSING_SUBDO = 2,     /* VOB, oid */
    BLDR_VOB_MSG_NOT_IN_NAMESPACE = 3,
    BLDR_VOB_MSG_CREATING_DO = 4,
    BLDR_VOB_MSG_DO_NOT_CREATED = 5,    /* name, status text */
    BLDR_VOB_MSG_DO_CREATED = 6,
    BLDR_VOB_MSG_NO_PNAME = 7,
    BLDR_VOB_MSG_NO_FS_INFO = 8,        /* name, status text */
    BLDR_VOB_MSG_NOT_CONVERTED = 9,
    BLDR_VOB_MSG_SAME_DO = 10,
    BLDR_VOB_MSG_NOT_INVALIDATED = 11,  /* name, status text */
    BLDR_VOB_MSG_DO_MODIFIED = 12,
    BLDR_VOB_MSG_INTERFERENCE = 13,
    BLDR_VOB_MSG_NO_MTYPE_CHANGE = 14,  /* name, status text */
    BLDR_VOB_MSG_MIGRATING_CR = 15,
    BLDR_VOB_MSG_MIGRATING_FROM_TO = 16,
    BLDR_VOB_MSG_HASHES = 17,
    BLDR_VOB_MSG_CREATING_CR = 18,
    BLDR_VOB_MSG_SUBCR_COUNT = 19,
    BLDR_VOB_MSG_SUBCR_COLLAPSED = 20,
    BLDR_VOB_MSG_DO_NOT_FOUND = 21,
    BLDR_VOB_MSG_NAMED_DO_MODIFIED = 22,
    BLDR_VOB_MSG_SUB_NOT_ADVERTISED = 23,
    BLDR_VOB_MSG_CR_GONE = 24,
    BLDR_VOB_MSG_MAKEFILE_DEPS = 27,
    BLDR_VOB_MSG_CR_USED = 28,          /* name */
    BLDR_VOB_MSG_CR_USED_NONAME = 29,
    BLDR_VOB_MSG_CR_NOT_EXACT = 30,     /* name */
    BLDR_VOB_MSG_CR_NOT_EXACT_NONAME = 31,
    BLDR_VOB_MSG_SLEEPY_WAIT = 32,
    BLDR_VOB_MSG_SLEEPY_WAIT_DONE = 33,
    BLDR_VOB_MSG_SLEEPY_WAIT_TIMED_OUT = 34,
    BLDR_VOB_MSG_DO_EXISTS = 35,
    BLDR_VOB_MSG_VOB_NOT_RECORDED = 36,
    BLDR_VOB_MSG_SUBDO_COUNT = 37,
    BLDR_VOB_MSG_SUBCR_NOT_IN_PARENT = 39,
    BLDR_VOB_MSG_LOOKING_IN_VOB = 40,
    BLDR_VOB_MSG_SUBCR_SAME_VOB = 41,
    BLDR_VOB_MSG_SUBCR_IN_VOB = 42,
    BLDR_VOB_MSG_SUBCR_IN_VIEW = 43,
    BLDR_VOB_MSG_SUBCR_OTHER_VIEW = 44,
    BLDR_VOB_MSG_SUBCR_NO_VIEW = 45,
    BLDR_VOB_MSG_COUNT = 46
};

#ifdef __cplusplus
extern "C" {
#endif

const imsg_msg_table_t *_bldr_vob_cm_msg_table_adr(void);

/* A derived object of a record: its object, its pathname in the view, and flag 1 for one to
 * be made shareable, 0 for one that is missing and only reported. */
typedef struct bldr_vob_do_desc {
    cr_obj_t *obj;
    char *pname;
    int flag;
} bldr_vob_do_desc_t;

/* A descriptor in area, the pathname copied there; null when it cannot be allocated. */
bldr_vob_do_desc_t *bldr_vob_new_do_desc(stg_area_t area, cr_obj_t *obj, const char *pname, int flag);

/* Groups descs (a list of count bldr_vob_do_desc_t pointers) by derived object: descriptors
 * whose objects have the same version identifier share one group, the first one met standing
 * for it. *groups receives a list of groups, each a list of descriptors, in the order their
 * first descriptors were met; free it with bldr_vob_free_do_group_list. 0; 1001 after an error
 * message when a list cannot be created (nothing is returned then). */
tbs_status_t bldr_vob_get_do_group_list(stg_area_t area, list_t *descs, int count, list_t **groups, int *group_count);
/* Frees a group list and its groups (not the descriptors); null does nothing. */
void bldr_vob_free_do_group_list(list_t *groups);

/* In a list of VOB indexes ended by -1: the position after index when it is listed; else
 * index is appended (a new -1 after it) and its position returned. The list must have room. */
int bldr_vob_require_vob_index_in_array(int *list, int index);

/* vob_cr_copy_cr; a destination locked against writes (1020) is waited for once and the copy
 * made again, unless "HVANE_BLD_NOWAIT" is set ("HVANE_BLD_WAIT_NUSERS": wait only for a lock
 * that excludes the caller). */
tbs_status_t bldr_vob_cr_copy_cr_checklock(vob_vob_h_t source, tbs_dbid_t cr, vob_vob_h_t dest, tbs_dbid_t *new_cr);

/* Finds the directory element holding a derived object from the identifier of its parent
 * directory's version; the caller's replacement for resolving the version in the VOB. */
typedef tbs_status_t (*bldr_vob_dir_resolver_t)(vob_vob_h_t vobh, const tbs_oid_t *dir_ver_oid, tbs_dbid_t *dir);

/* After a build: stores cr in the view for its derived objects (descs: do_count
 * bldr_vob_do_desc_t pointers; sub_dos: sub_do_count cr_obj_t pointers of the record's
 * referenced DOs), then either gives the objects the non-shareable meta type
 * (keep_non_shareable) or makes them and their non-shareable sub-DOs shareable in the VOBs
 * that hold them. nametable may be null; view_tag names the view for driver invalidations;
 * resolver may be null. 0; 1001 after a message. */
tbs_status_t bldr_vob_write_crs_dos(cr_t *cr, struct cr_utl_nametable *nametable, int keep_non_shareable,
                                    list_t *descs, int do_count, list_t *sub_dos, int sub_do_count,
                                    const tbs_oid_t *pdep_oid, uint32_t script_hash, const tbs_cr_dep_hash_t *deps,
                                    int dep_count, const char *view_tag, struct view_handle *view,
                                    bldr_vob_dir_resolver_t resolver);

/* Creates cr and the derived objects of its groups in each VOB of vob_indexes (record VOB
 * indexes ended by -1; vobhs: a handle per record VOB). dos: do_count identifiers the record
 * is for; groups: the group list of bldr_vob_get_do_group_list. 0; 1001 after a message. */
tbs_status_t bldr_vob_advertise_crs_dos(cr_t *cr, const int *vob_indexes, vob_vob_h_t *vobhs, int sub_do_count,
                                        list_t *sub_dos, stg_area_t area, const tbs_oid_t *pdep_oid,
                                        uint32_t script_hash, const tbs_oid_t *dos, int do_count, list_t *groups,
                                        const tbs_cr_dep_hash_t *deps, int dep_count, const char *view_tag,
                                        bldr_vob_dir_resolver_t resolver);

/* Makes shareable every non-shareable derived object of the record's hierarchy (with
 * include_new_dos, also the record's own new ones) through advertising walks. nametable may
 * be null. 0, or the failing walk's status. */
tbs_status_t bldr_vob_require_shareable_crs_dos(cr_t *cr, struct cr_utl_nametable *nametable, int include_new_dos,
                                                stg_area_t area, const tbs_uuid_t *view_uuid);

#ifdef __cplusplus
}
#endif

#endif
