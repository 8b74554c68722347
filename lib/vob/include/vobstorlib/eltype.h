/* Element types: the logged writes (create, redefine, delete, removal of all elements of a
 * type) and the predefined element types of a VOB. The reads are in vobstorlib/type.h. */
#ifndef VOBSTORLIB_ELTYPE_H
#define VOBSTORLIB_ELTYPE_H

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"
#include "vobstorlib/oplog.h"

/* Indexes of the "vob/eltype" catalog printed by the writes (1 is in vobstorlib/type.h). */
enum {
    ELTYPE_MSG_ELEMS_EXIST = 0,            /* element type name */
    ELTYPE_MSG_NEED_MANAGER = 2,
    ELTYPE_MSG_DESTROYED = 3,              /* element type name (comment) */
    ELTYPE_MSG_FSO_COMMENT = 4,
    ELTYPE_MSG_FILE_COMMENT = 5,
    ELTYPE_MSG_DIRECTORY_COMMENT = 7,
    ELTYPE_MSG_TEXT_FILE_COMMENT = 8,
    ELTYPE_MSG_COMPRESSED_FILE_COMMENT = 9,
    ELTYPE_MSG_COMPRESSED_TEXT_COMMENT = 10,
    ELTYPE_MSG_CHANGED = 11,               /* comment */
    ELTYPE_MSG_MANAGER_WITH_ELEMS = 12,
    ELTYPE_MSG_HAS_SUBTYPES = 13,          /* element type name */
    ELTYPE_MSG_TRTYPE_REFERENCES = 14,     /* element type name */
    ELTYPE_MSG_DELETE_REPLICATED = 15,
    ELTYPE_MSG_BINARY_DELTA_COMMENT = 17,
    ELTYPE_MSG_PROCESS_DEF_COMMENT = 18,
    ELTYPE_MSG_XML_COMMENT = 19,
    ELTYPE_MSG_HTML_COMMENT = 20,
    ELTYPE_MSG_MS_WORD_COMMENT = 21,
    ELTYPE_MSG_MIRTH_COMMENT = 22,
    ELTYPE_MSG_REDEFINE_REPLICATED = 23,
    ELTYPE_MSG_MANAGER_WITH_SUBTYPE_ELEMS = 24, /* subtype name */
    ELTYPE_MSG_XML_DEPRECATED = 25,
    ELTYPE_MSG_HTML_DEPRECATED = 26,
    ELTYPE_MSG_MIRTH_DEPRECATED = 27,
    ELTYPE_MSG_QDM_COMMENT = 28,
    ELTYPE_MSG_MIRTHRT_COMMENT = 29,
    ELTYPE_MSG_RENAMING = 30,              /* old name, new name */
    ELTYPE_MSG_UTF8_COMMENT = 31,
    ELTYPE_MSG_UTF16LE_COMMENT = 32,
    ELTYPE_MSG_UTF16BE_COMMENT = 33,
    ELTYPE_MSG_UTF32LE_COMMENT = 34,
    ELTYPE_MSG_UTF32BE_COMMENT = 35
};

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the element type name in one write transaction (nested in the caller's): its
 * elements of elem_mtype (2 directory, else file), manager (null or empty: inherited from the
 * supertype chain, which must then name one unless elem_mtype is 2: "Type manager must be
 * supplied.", 1001), the supertype, globalness (2 stored as 0; 1 and 2 need feature level 1),
 * the count attribute types, the preserve-time flag and the merge type (0 auto; another needs
 * feature level 2). A supertype "binary_delta_file" needs feature level 1. A manager whose id
 * clashes with another manager of the VOB is refused. A replicated VOB logs the creation when
 * log is set (13 below feature level 1, 83 at 1, 160 above). Given a received entry (13, 83,
 * 143, 160) it replays it instead: a clashing manager is renamed, attribute types the VOB
 * lacks are remembered and left out. The new type into *eltype. */
tbs_status_t eltype_create_int(vob_vob_h_t vobh, const char *name, vob_mtype_t elem_mtype, tbs_dbid_t supertype,
                               int globalness, int count, int preserve, int merge_type,
                               const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log,
                               tbs_dbid_t *eltype, const char *manager, const tbs_dbid_t *attr_types);
/* eltype_create_int with log set; the element meta type is the supertype's (0 counts as 5).
 * Without an entry a null supertype is an internal error and 1001. acquire is not used. */
tbs_status_t eltype_create(vob_vob_h_t vobh, const char *name, const char *manager, tbs_dbid_t supertype,
                           int globalness, int acquire, const tbs_dbid_t *attr_types, int count, int preserve,
                           int merge_type, const vob_event_info_t *event, const vob_oplog_entry_t *entry,
                           tbs_dbid_t *eltype);
/* Redefines the element type (manager, supertype, globalness: 3 leaves it, attribute types,
 * preserve-time flag, merge type) in one write transaction. A replicated VOB refuses a local
 * redefinition ("Can't redefine element types when VOB is replicated.", 1001) and applies and
 * appends a received entry (16, 89, 161). A change of the effective manager is refused while
 * elements of the type exist or, for a local call, of any of its subtypes. A type without an
 * effective manager: 1002. mastership goes to the modify check. */
tbs_status_t eltype_redefine(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *manager, tbs_dbid_t supertype,
                             int globalness, const tbs_dbid_t *attr_types, int count, int preserve, int merge_type,
                             const vob_event_info_t *event, const vob_oplog_entry_t *entry, int mastership);
/* Deletes the element type. A replicated VOB always refuses ("Can't delete element types when
 * VOB is replicated.", 1001), a received entry (14) too. With remove_all its elements go first
 * (eltype_delete_elems, outside the delete's transaction, each element deleted through view).
 * Elements left, subtypes and trigger-type references are refused. */
tbs_status_t eltype_delete(vob_vob_h_t vobh, tbs_dbid_t eltype, int remove_all, const vob_event_info_t *event,
                           const char *view, const vob_oplog_entry_t *entry, int mastership);
/* Deletes every element of the type, outside any transaction: batches of 32, each element by
 * elem_delete (logged when log_elems is set) in its own transactions; a failure stops there,
 * the earlier deletions staying. Then, with log_all on a replicated VOB, entry 15. Given a
 * received entry (15) it replays it. */
tbs_status_t eltype_delete_elems(vob_vob_h_t vobh, tbs_dbid_t eltype, const char *view,
                                 const vob_event_info_t *event, const vob_oplog_entry_t *entry, int log_elems,
                                 int log_all);
/* Makes the predefined element types a VOB gets between current_level (-1: being created) and
 * target_level, each recorded as its well-known object before the next is made; superseded
 * predefined types and user types of a new predefined name are renamed first. */
tbs_status_t eltype_define_default(vob_vob_h_t vobh, int current_level, int target_level,
                                   const vob_event_info_t *event);

#ifdef __cplusplus
}
#endif

#endif
