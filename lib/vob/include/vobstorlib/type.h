/* Type objects: lookup by name, occurrence rule, supertypes, the manager names of types and
 * the element meta type of element types.
 * Each read runs in a read transaction level of its own, nested in any transaction the
 * caller holds. */
#ifndef VOBSTORLIB_TYPE_H
#define VOBSTORLIB_TYPE_H

#include <stddef.h>

#include "tbs_ids.h"
#include "tbs_status.h"
#include "vob_types.h"
#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbssvclib/vob_records.h"
#include "vobstorlib/map.h"
#include "vobstorlib/ob_cursor.h"

/* Occurrence rules of a type's instances. */
enum { TYPE_OCCURS_NONE = 0, TYPE_OCCURS_PER_ELEMENT = 1, TYPE_OCCURS_PER_BRANCH = 2, TYPE_OCCURS_PER_VERSION = 3 };

/* Indexes of the "vob/type" catalog. */
enum {
    TYPE_MSG_OBSOLETE = 0, /* type name */
    TYPE_MSG_CIRCULAR_SUPERTYPES = 1,
    TYPE_MSG_SHARED_TO_UNSHARED = 2,
    TYPE_MSG_NAME_ALWAYS_GENERATED = 3, /* supplied name, meta-type word, type name */
    TYPE_MSG_NAME_ALWAYS_SUPPLIED = 4,  /* meta-type word, type name */
    TYPE_MSG_GEN_NAME_TROUBLE = 5,      /* template */
    TYPE_MSG_COMPARE_UNSUPPORTED = 18,
    TYPE_MSG_MODMASTER_TO_SHARED = 23
};

/* Flags of type_auto_mktype. */
enum {
    TYPE_AUTO_GO_ON_IF_EXISTS = 0x2, /* a type of the name that exists is not taken */
    TYPE_AUTO_ANNOUNCE = 0x10,       /* tell that a type was made from its global definition */
    TYPE_AUTO_QUIET = 0x20,          /* vob_type_auto_mktype: no not-found message */
    TYPE_AUTO_CALLER_HOLDS = 0x40    /* the caller holds the transaction and trigger session */
};

/* Globalness of a type. */
enum { TYPE_ORDINARY = 0, TYPE_GLOBAL = 1, TYPE_LOCAL_COPY = 2 };

/* A type definition not yet in the database, compared with stored ones by
 * type_compare_type_data. Which fields count depends on the meta type. */
typedef struct type_data {
    char name[256];
    vob_mtype_t mtype;
    vob_vob_h_t vobh;          /* where the type is to be made; the supertype's VOB */
    int occurs;                /* branch, label, attribute types; a hyperlink type's to end */
    int second_occurs;         /* a hyperlink type's from end */
    tbs_dbid_t supertype;      /* element types; 0 for none */
    int preserve;              /* element types: the preserve-time flag */
    vob_mtype_t elem_mtype;    /* element types: the meta type of their elements */
    char mgr_name[256];        /* element types; "" for none */
    int merge_type;            /* element types */
    vob_attype_vinfo_t vinfo;  /* attribute types */
    int master_kind;           /* TYPE_MASTER_* */
} type_data_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/type" catalog (library "vob_lib", facility 34, 25 texts). */
const imsg_msg_table_t *_type_vob_msg_table_adr(void);

/* The type of a type meta type (13-18, 20, 27, 29, 43, 44; any other is an internal error and
 * 1001) by name; 1002 without a message when there is none. With refuse_obsolete, a type
 * locked obsolete prints "Type is obsolete" and answers 1001. */
tbs_status_t type_lookup(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int refuse_obsolete,
                         tbs_dbid_t *type);
/* The occurrence rule of the type's instances (TYPE_OCCURS_*). */
tbs_status_t type_get_occurs(vob_vob_h_t vobh, tbs_dbid_t type, int *occurs);
/* Batch iterators (ob_cursor_t protocol) over the database's lists of a type: its instances,
 * its supertypes and the attribute types attached to it. A null handle, type, cursor slot or
 * output is an internal error and 1072 (count 0); while tracing of "vob/type" is at level 1,
 * an object that is not a type object is one and 1001. */
tbs_status_t type_next_objs(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max, tbs_dbid_t *objects,
                            int *count);
tbs_status_t type_next_supertypes(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *supertypes, int *count);
tbs_status_t type_next_attr_types(vob_vob_h_t vobh, tbs_dbid_t type, ob_cursor_t **cursor, int max,
                                  tbs_dbid_t *attr_types, int *count);
/* *flag 1 when the type has at least one instance; no cursor stays open. */
tbs_status_t type_objs_exist(vob_vob_h_t vobh, tbs_dbid_t type, int *flag);
/* The type's supertype, 0 when it has none; more than one is an internal error and 1001. */
tbs_status_t type_get_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *supertype);
/* The top of the type's supertype chain: the type itself when it has none. A null handle,
 * type or output is an internal error and 1072; while tracing of "vob/type" is at level 1,
 * one that is not a type object is an internal error and 1001. */
tbs_status_t type_get_root_type(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *root);
/* *flag 1 when candidate is anywhere up the type's chain of supertypes; a null type gives 0.
 * A chain that comes round to a type again, or longer than 1000 links, is an internal error
 * and 1001 (so in type_get_root_type and type_get_subtypes). */
tbs_status_t type_has_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t candidate, int *flag);
/* *flag 1 when some type of the type's own meta type has it as its supertype. A type of
 * another meta type than the type meta types is an internal error and 1001, traced or not. */
tbs_status_t type_has_subtype(vob_vob_h_t vobh, tbs_dbid_t type, int *flag);
/* Every type of the type's own meta type that has it anywhere up its chain of supertypes
 * (never the type itself), as an array of *count dbids allocated in area (area 1: release it
 * with stg_free). On failure *subtypes is null and nothing stays allocated in area 1. 1072 for
 * a null handle, type or output or area 0; meta types as type_has_subtype. */
tbs_status_t type_get_subtypes(vob_vob_h_t vobh, tbs_dbid_t type, stg_area_t area, int *count, tbs_dbid_t **subtypes);

/* The type's own manager name into the buffer; 1002 when the type names none, 1084 after
 * an internal error when it does not fit. */
tbs_status_t type_get_mgr_name(vob_vob_h_t vobh, tbs_dbid_t type, size_t size, char *buffer);
/* The manager name of the type, else of the nearest supertype (depth first) that names
 * one, into the buffer, and in *carrier (may be null) the type that names it; 1002 when
 * none does. A null type is an internal error and 1072; while tracing of "vob/type" is at
 * level 1, one that is not a type object is an internal error and 1001. */
tbs_status_t type_find_mgr_name(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t *carrier, size_t size,
                                char *buffer);
/* The meta type of the element type's elements (2 directory element, 5 file element, 0 for
 * the root type); 0 on failure. A null type is an internal error and 1072; while tracing of
 * "vob/eltype" is at level 1, one that is not an element type is an internal error and 1001. */
tbs_status_t eltype_get_elem_mtype(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype);
/* The element meta type (as eltype_get_elem_mtype) and the preserve-time flag (0 or 1) of
 * the element type; both 0 on failure. */
tbs_status_t eltype_get_info(vob_vob_h_t vobh, tbs_dbid_t eltype, vob_mtype_t *elem_mtype, int *preserve);
/* The merge type of the element type (obj_get_mergetype: an unknown one is refused). */
tbs_status_t eltype_get_mergetype(vob_vob_h_t vobh, tbs_dbid_t eltype, int *merge_type);
/* 0 when the attribute type is in the element type's list of attribute types; else "Attribute
 * of type ... is not allowed on element of type ..." and 1001. A null handle or type is an
 * internal error and 1072; while "vob/eltype" traces at level 1, types of other meta types
 * are one and 1001 (so for the element-type reads above). */
tbs_status_t eltype_check_attype(vob_vob_h_t vobh, tbs_dbid_t eltype, tbs_dbid_t attr_type);

/* The "vob/eltype" catalog (library "vob_lib", 36 texts). */
const imsg_msg_table_t *_eltype_vob_msg_table_adr(void);
/* Indexes of the "vob/eltype" catalog printed by the reads. */
enum { ELTYPE_MSG_ATTYPE_NOT_ALLOWED = 1 /* attribute type name, element type name */ };

/* Mastership kinds of a type's instances. */
enum { TYPE_MASTER_NONE = 0, TYPE_MASTER_SHARED = 1, TYPE_MASTER_UNSHARED = 2 };

/* The mastership kind of an attribute, hyperlink, label, activity or state type's instances
 * (shared when the type's flag 0x80 is set); TYPE_MASTER_NONE for any other object. */
tbs_status_t type_get_master_kind(vob_vob_h_t vobh, tbs_dbid_t type, int *kind);

/* Writes, each in a write transaction level nested in the caller's; a failure aborts that
 * level, so nothing of the change survives when it is the outermost. None writes a log entry:
 * the caller's logged operation carries the change. */
/* The type's attached attribute types become exactly the count given ones, in order (count 0
 * detaches all). 1072 for a null handle or type, a negative count or a null array with a
 * positive count; while tracing of "vob/type" is at level 1, a type that is not a type object,
 * or a null entry or one that is not an attribute type, is an internal error and 1001. */
tbs_status_t type_set_attr_types(vob_vob_h_t vobh, tbs_dbid_t type, const tbs_dbid_t *attr_types, int count);
/* Detaches the one attribute type from the type (the database's status when it is not
 * attached). 1072 for a null argument; type objects checked as type_set_attr_types. */
tbs_status_t type_remove_attr_type(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t attr_type);
/* Clears the supertype of a version map's label type (another meta type is an internal error
 * and 1001, traced or not). 1072 for a null handle or type, before any transaction. */
tbs_status_t type_clear_vermap_supertype(vob_vob_h_t vobh, tbs_dbid_t lbtype);
/* The type's single supertype becomes supertype (procedure 106). A null handle, type or
 * supertype is an internal error and 1072; a type that is not a type object, or (while
 * tracing of "vob/type" is at level 1) a supertype of another meta type, an internal error
 * and 1001; a supertype that has the type up its own chain prints "circular supertypes" and
 * gives 1001. */
tbs_status_t type_set_supertype(vob_vob_h_t vobh, tbs_dbid_t type, tbs_dbid_t supertype);
/* The mastership kind of the type's instances (TYPE_MASTER_SHARED or _UNSHARED; another
 * value is an internal error and 1072), kept as object flag 0x80 (set for shared). A change
 * from shared to unshared prints its refusal and gives 1001. */
tbs_status_t type_set_master_kind(vob_vob_h_t vobh, tbs_dbid_t type, int kind);
/* Adds 1 to the sequence number of the activity type (another meta type is an internal error
 * and 1001) after the modify-type access check, and gives the new value. 1072 for a null
 * argument. Undone with the caller's transaction. */
tbs_status_t type_incr_seq(vob_vob_h_t vobh, tbs_dbid_t type, uint32_t *number);
/* The name of a new object of the activity type (another meta type is an internal error and
 * 1001, traced or not) into buffer, by the type's naming rule: a non-empty name under "always
 * generated", or none or an empty one under "always supplied", prints its refusal and gives
 * 1001; otherwise a non-empty name as it stands (1084 after an internal error when it does not
 * fit), else the expansion of the type's template (conversions "dinru"); one that does not
 * expand prints "Trouble generating name from format" and gives 1001. A template with "%i"
 * advances the type's sequence number in a write level (refused inside a caller's read
 * transaction), undone with the caller's transaction. 1072 for a null handle, type or buffer
 * or a zero size. */
tbs_status_t type_gen_name(vob_vob_h_t vobh, tbs_dbid_t type, const char *name, size_t size, char *buffer);
/* The name of a new process-layer object of meta type mtype (35 to 40 and 42; another gives
 * 1001 without a message) into buffer: a non-empty name as it stands (1084 when it does not
 * fit), else the expansion of the naming template of the kind's predefined activity type
 * (conversions "dinru"); a template that does not expand prints "Trouble generating name
 * from format" and gives 1001; no naming rule applies, "%i" as for type_gen_name. 1072 for a
 * null handle or buffer or a zero size. */
tbs_status_t type_pfl_gen_name(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, size_t size, char *buffer);

/* The context in which utl_get_obj_name_callback expands a naming template: the VOB and the
 * object whose name "%n" gives and whose sequence number "%i" advances (an activity type). */
typedef struct utl_obj_name_context {
    vob_vob_h_t vobh;
    tbs_dbid_t object;
} utl_obj_name_context_t;
/* The expander of naming templates handed to strfmt_gsprintf with a utl_obj_name_context_t:
 * "%n" the object's name; "%d" the present time: modifier "S" the date-time token up to its
 * first ".", "N" numeric style 0, an argument "yymmdd.hhmmss", "yyyymmdd.hhmmss",
 * "yymmdd.hhmm", "yyyymmdd.hhmm", "yymmdd" or "yyyymmdd" that numeric style, "T" style 6,
 * "XT" style 7, otherwise the whole date-time token; "%i" the object's next sequence number,
 * zero-padded to the width; "%(replica)r" the local replica's name (another argument: empty);
 * "%u" the login name, "%Gu" the group name. A precision, a width on another conversion than
 * "i", a modifier the conversion does not take, an unknown letter or a text that does not fit
 * print their message (error) and give 1; 0 when out is filled. */
int utl_get_obj_name_callback(void *context, char *out, size_t size, int width, int precision, const char *argument,
                              const char *modifiers, const char *conversion);

/* Globalness of a type (flag 0x4000 global, else 0x8000 local copy, else ordinary). While
 * tracing of "vob/type" is at level 1, a null type or one that is not a type object is an
 * internal error and 1001. */
tbs_status_t type_get_globalness(vob_vob_h_t vobh, tbs_dbid_t type, int *globalness);
/* Changes the globalness of a type to globalness: TYPE_ORDINARY or TYPE_GLOBAL; 3 changes
 * nothing; 2 (a type becomes a local copy only by its GlobalDefinition hyperlink) is an
 * internal error and 1072 before any transaction. A global type losing its globalness loses
 * the GlobalDefinition hyperlinks that arrive at it, a local copy its own outgoing ones (each
 * removed with event, in this VOB only); then flag 0x4000 is set as asked and 0x8000 cleared,
 * all in one write transaction. */
tbs_status_t type_mod_globalness(vob_vob_h_t vobh, tbs_dbid_t type, int globalness, const vob_event_info_t *event);
/* The global definition of a local copy of a global element, branch, attribute, hyperlink or
 * label type, through its GlobalDefinition hyperlink: the administrative VOB's handle and the
 * definition's dbid; both null for any other type. A local copy whose definition cannot be
 * found or reached answers 1002 after a warning; two different definitions answer 1001 after
 * an error. Failed reads print the trouble message and are returned. */
tbs_status_t type_find_gtype(vob_vob_h_t vobh, tbs_dbid_t type, vob_vob_h_t *global_vobh, tbs_dbid_t *global_type);
/* The type of mtype (13-18, 20, 27, 29, 43, 44) named name in this VOB, into *type with
 * *existed 1. A name the VOB lacks is copied (type_copy_type) from the global type of that
 * name in the nearest administrative VOB, its supertype first, linked to it by a
 * GlobalDefinition hyperlink and given its owner, group and protection (a label type also its
 * modmaster property); *existed 0. No global definition: 1002 without a message; an obsolete
 * one: a warning and 1002. flags: TYPE_AUTO_* (0x2: a type that exists is not taken); the
 * others go to type_copy_type with 0x4 and 0x8. Without TYPE_AUTO_CALLER_HOLDS a transaction
 * in progress is an internal error and 1001, and the making runs in a trigger session of its
 * own. A null handle, name or output, or another meta type: an internal error and 1072.
 * view_tag names the view whose caches are invalidated for a made type. */
tbs_status_t type_auto_mktype(vob_vob_h_t vobh, const char *name, vob_mtype_t mtype, int flags, const char *view_tag,
                              int *existed, tbs_dbid_t *type);

/* Whether two type definitions agree: type_a in vob_a against type_b in vob_b, or, when
 * type_b is 0, against the description data (vob_b is then read only for an element type's
 * supertype). Names, meta types, mastership kinds and the definition of element, branch,
 * attribute, hyperlink and label types are compared, never identifiers, owners or events.
 * *equal 1 when they agree (also when both types and data are absent), else 0. 0; 1001
 * after an error for another meta type; a failed read (with *equal 0). */
tbs_status_t type_compare_type_data(vob_vob_h_t vob_a, tbs_dbid_t type_a, vob_vob_h_t vob_b, tbs_dbid_t type_b,
                                    const type_data_t *data, int *equal);
/* *referenced 1 when a trigger type of the VOB names the object in its restriction list.
 * The object must be of meta type 2, 5, 13-18, 20, 27-29, 33, 35-39 or 41-44 (else an
 * internal error and 1001). 0, or a failed read. */
tbs_status_t type_refd_by_trtype(vob_vob_h_t vobh, tbs_dbid_t object, int *referenced);

/* Records host as the host of the VOB storage directory stg_pname through the administration
 * client. 0; 1001 when that fails (the client reports why) or the process has not loaded the
 * administration client (an internal error). */
tbs_status_t utl_set_hostname(const char *stg_pname, const char *host);

#ifdef __cplusplus
}
#endif

#endif
