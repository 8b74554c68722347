/* The library's vocabulary: codes to the words users see and back, and the kind maps.
 * Code-to-word functions answer a buffer of their own, valid until their next call (two
 * functions never share one); a code without a word gives its family's "unknown" text with
 * the code. Word-to-code functions compare exactly (case-sensitive) in their table order,
 * the first match winning, and give 0 for an unknown word. */
#ifndef VOBSTORLIB_UTL_H
#define VOBSTORLIB_UTL_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/credutl.h"
#include "kssvclib/imsg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "tbssvclib/vob_records.h"
#include "vob_types.h"
#include "vobstorlib/map.h"
#include "vobstorlib/policy.h"
#include "vobstorlib/type.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The vocabulary catalog "vob/utl" (library "vob_lib", facility 33, 1132 texts). */
const imsg_msg_table_t *_utl_vob_msg_table_adr(void);

/* The word of a meta type ("file element", ...); unknown: "**unknown meta type (<code>)**". */
const char *utl_mtype_to_str(vob_mtype_t mtype);
const char *utl_objsel_kind_to_str(int kind);
const char *utl_property_to_str(int property);
const char *utl_stg_item_to_str(int item);
const char *utl_evkind_to_str(int evkind);
const char *utl_poolkind_to_str(int poolkind);
/* The pool-kind word of names and directory names ("source", ...). */
const char *utl_poolkind_to_name(int poolkind);
const char *utl_occurs_to_str(int occurs);
const char *utl_globalness_to_str(int globalness);
const char *utl_mergetype_to_str(int mergetype);
const char *utl_trkind_to_str(int trkind);
const char *utl_traction_kind_to_str(int kind);
const char *utl_master_kind_to_str(int kind);
const char *utl_replica_preserve_to_str(int preserve);
const char *utl_process_strerror(int status);
/* Short word of an operation kind ("mklabel") and its long word ("make label"). */
const char *utl_op_to_str(vob_op_t op);
const char *utl_op_to_long_str(vob_op_t op);
const char *utl_mtype_class_to_str(int mtype_class);
const char *utl_procdef_op_to_str(int op);
/* Replication-log operation: its word, with its record version mark ("mklbtype (V3)"). */
const char *utl_oplog_op_to_str(int op);
const char *utl_namegen_rule_to_str(int rule);
const char *utl_sched_priority_to_str(int priority);
/* "vob", "element", "policy" or "rolemap"; a meta type without a policy ACL kind prints its
 * unknown-meta-type text as an error and answers that text. */
const char *utl_policy_acl_type_to_str(vob_mtype_t mtype);
const char *utl_acl_enforced_to_str(int enforced);

int utl_str_to_mtype(const char *word);
int utl_str_to_objsel_kind(const char *word);
/* Short words only; "modactivity" is 63; 121, 122 and 132 to 134 cannot be parsed. */
int utl_str_to_op(const char *word);
int utl_str_to_procdef_action_type(const char *word);
int utl_str_to_procdef_exec_type(const char *word);
int utl_str_to_mtype_class(const char *word);
int utl_str_to_procdef_op(const char *word);
int utl_str_to_sched_priority(const char *word);
int utl_str_to_policy_acl_type(const char *word);
/* Through a hash of the 99 property words, built on first use. */
int utl_str_to_property(const char *word);
/* Process-variable type of a word: 1 for "none"; 2 with *mtype set for a selector keyword
 * whose kind has a meta type; else 0. *mtype is 0 unless the answer is 2. */
int utl_str_to_pvar_type(const char *word, vob_mtype_t *mtype);

/* Level-independent kind maps; 0 for codes without a row. */
int utl_mtype_to_objsel_kind(vob_mtype_t mtype);
int utl_objsel_kind_to_mtype(int kind);

/* The text of a process rule's item selector ("%control_object(lbtype:REL1)", ...). */
const char *utl_item_sel_to_str(const vob_procdef_item_sel_t *selector);
/* 1 when the vector names MODIFY_TYPE, mktype, rmtype, rntype, lock or unlock; else 0. */
int utl_is_type_op_type(const vob_opvec_t *opvec);

/* Public forms, same arguments and results. */
const char *vob_utl_mtype_to_str(vob_mtype_t mtype);
int vob_utl_str_to_mtype(const char *word);
int vob_utl_mtype_to_objsel_kind(vob_mtype_t mtype);
int vob_utl_objsel_kind_to_mtype(int kind);
const char *vob_utl_objsel_kind_to_str(int kind);
int vob_utl_str_to_objsel_kind(const char *word);
int vob_utl_str_to_property(const char *word);
const char *vob_utl_evkind_to_str(int evkind);
const char *vob_utl_globalness_to_str(int globalness);
const char *vob_utl_mergetype_to_str(int mergetype);
const char *vob_utl_occurs_to_str(int occurs);
const char *vob_utl_poolkind_to_str(int poolkind);
const char *vob_utl_trkind_to_str(int trkind);
const char *vob_utl_traction_kind_to_str(int kind);
const char *vob_utl_master_kind_to_str(int kind);
const char *vob_utl_replica_preserve_to_str(int preserve);
const char *vob_utl_op_to_str(vob_op_t op);
int vob_utl_str_to_op(const char *word);
const char *vob_utl_stg_item_to_str(int item);
const char *vob_utl_namegen_rule_to_str(int rule);
int vob_utl_str_to_policy_acl_type(const char *word);
const char *vob_utl_policy_acl_type_to_str(vob_mtype_t mtype);
const char *vob_utl_sched_priority_to_str(int priority);

/* Splits a selector "keyword:name@vob" (Data model of selectors): *kind the keyword's kind,
 * or default_kind when the text before the first colon is no keyword (the whole text is then
 * name and VOB). Kinds 0, 1 and 4 have no VOB part; a hyperlink's name is all of the rest,
 * its VOB what follows its second at sign. 0, or 1084 when a part does not fit (buffers may
 * hold partial results). */
tbs_status_t utl_parse_objsel(const char *selector, int default_kind, int *kind, size_t name_size, char *name,
                              size_t vob_size, char *vob);
/* Builds "keyword:name@vob" (no keyword for kind 0, no VOB part for kind 4 or a null VOB).
 * 0, or non-zero when it does not fit. */
int utl_create_objsel(int kind, const char *name, const char *vob, size_t size, char *buffer);
/* The meta type of a selector kind in a VOB (activities, projects, checkpoints, ... by its
 * feature level). The status of the read transaction or the feature-level read; *mtype 0
 * on failure. */
tbs_status_t utl_objsel_kind_to_mtype_in_vob(vob_vob_h_t vobh, int kind, vob_mtype_t *mtype);
/* The first available of: tag, "host:path", path, uuid text, "". 0, or 1084 (internal error)
 * when it does not fit. */
tbs_status_t utl_view_info_to_view_id(const char *tag, const char *host, const char *path, const tbs_uuid_t *uuid,
                                      size_t size, char *buffer);
/* The uuid of a view tag in the default region. 0, or 1001 after a message. */
tbs_status_t utl_view_tag_to_viewuuid(const char *tag, tbs_uuid_t *uuid);
/* The tag of a view uuid in the default region; "<no-tag-in-region>" (and 0) when the region
 * has none. 0; 1001 after a message when the region is unknown; else the registry's status. */
tbs_status_t utl_view_uuid_to_tag(const tbs_uuid_t *uuid, int ignored, size_t size, char *buffer);
/* "directory\leaf" into buffer. 0, or 1084 (internal error) when it does not fit. */
tbs_status_t utl_concat_pname(const char *directory, const char *leaf, size_t size, char *buffer);
/* The manager id of a type-manager name: one base-36 digit for the seven built-in managers
 * ("text_file_delta" 0, "z_text_file_delta" 1, "whole_copy" 2, "z_whole_copy" 3,
 * "directory" 4, "binary_delta" 5, "tree_manager" 6) unless force_hash is set; else the
 * name's hash in lower-case base 36, zero-padded to 2 digits for a name beginning with "_"
 * and to 3 for any other. The _buf form writes into buffer: 0; 1001 after an internal
 * error for a null or empty name; 1084 when it does not fit. utl_mgr_to_mgrid answers in a
 * 4-byte buffer of the calling thread, the next call's to overwrite; "" on failure. */
tbs_status_t utl_mgr_to_mgrid_buf(const char *manager, int force_hash, size_t size, char *buffer);
const char *utl_mgr_to_mgrid(const char *manager, int force_hash);

/* --- Object names, type eclipsing and type managers. These checks run before the caller's
 * write transaction and print their refusals themselves (errors; 1001). --- */

/* Option of utl_check_obj_name: only letters, digits and "_-." in the name, not "-" first. */
#define UTL_NAME_CHECK_CHARS 0x1

/* Whether name is acceptable and free for a new object of mtype (12-18, 20, 24, 27-44; any
 * other is an internal error and 1001). Names have 1 to 255 characters; without a naming
 * object ".", "..", "..." and decimal integers are refused, and with UTL_NAME_CHECK_CHARS
 * the characters are checked. A name taken in its name space (utl_check_obj_name_conflict)
 * is refused, unless: with a naming object (dbid) the first free one of its name + "" /
 * ".1" / ".2"... + the separator (HVANE_NAME_SEP, read once, default "_") + name is taken
 * and announced as a warning; or with generate the first free one of name + ".1" / ".2"...
 * is taken silently. The chosen name goes into buffer when one is given (a naming object
 * requires one). 0; 1001 after a message; 1072 for a null name or a naming object without a
 * buffer; 1084 when a candidate or the result does not fit; a lookup failure. */
tbs_status_t utl_check_obj_name(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, tbs_dbid_t naming_object,
                                int generate, int options, size_t size, char *buffer);
/* *conflict 1 when name is taken in the name space of mtype: from feature level 7 meta types
 * 35 to 40 and 42 are looked up as activities (28), 41 as checkpoints (33); branch and label
 * types also clash with each other. Quiet: 0 either way; else a conflict prints its message
 * and gives 1001. A lookup failure other than not-found is returned. */
tbs_status_t utl_check_obj_name_conflict(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, int quiet,
                                         int *conflict);

/* Flags of the eclipse check. */
enum {
    UTL_ECLIPSE_ADMIN = 0x02,             /* global types above in the administrative VOBs */
    UTL_ECLIPSE_CLIENTS = 0x04,           /* types in the client VOBs below and the VOB itself */
    UTL_ECLIPSE_SKIP_FROM_GLOBAL = 0x08,  /* not a type tied by a GlobalDefinition link from global to local */
    UTL_ECLIPSE_SKIP_SELF = 0x10,         /* not the tested type itself among the client VOBs' types */
    UTL_ECLIPSE_EXISTING = 0x20,          /* word the messages for an existing definition */
    UTL_ECLIPSE_INCLUDE_SELF = 0x40,      /* the search for global types starts at the VOB itself */
    UTL_ECLIPSE_SKIP_TO_GLOBAL = 0x80     /* not a global type the tested type links to; may acquire */
};

/* The global type (globalness 1) of name and mtype (13-16, 20; others 1002) in the VOB (with
 * include_self) or the nearest administrative VOB above it that has one. 0, 1002, or the
 * failure of a lookup or of the hierarchy read. */
tbs_status_t utl_find_global_type(const char *name, vob_mtype_t mtype, vob_vob_h_t vobh, int include_self,
                                  vob_vob_h_t *global_vobh, tbs_dbid_t *type);
/* Every type of name and mtype (13-16, 20) in the VOB and its client VOBs, whatever its
 * globalness: *count entries of two growable arrays made in area (free with
 * grow_array_free for the heap). 0; 1002 (arrays null) when there is none; a failure. */
tbs_status_t utl_find_local_types(const char *name, vob_mtype_t mtype, vob_vob_h_t vobh, stg_area_t area, int *count,
                                  vob_vob_h_t **vobhs, tbs_dbid_t **types);
/* Whether a definition of the type name (mtype 13-16, 20; others pass) in vobh would eclipse
 * or be eclipsed by a type of the same name in the administrative hierarchy seen from
 * start_vobh (null: vobh), by the UTL_ECLIPSE_ flags. type is the tested type (0: looked up
 * by name when the flags need it). *eclipse 1 when an eclipse is found: quiet, 0 at once and
 * nothing printed; else every eclipse is printed and the result is 1001. Inside a transaction
 * on vobh: internal error and 1001; while vobh replays log entries: 0. A failed read is
 * returned. */
tbs_status_t utl_check_type_eclipse(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name, vob_vob_h_t start_vobh,
                                    uint32_t flags, tbs_dbid_t type, int quiet, int *eclipse);
/* The same, loud, for a new definition described by data: an identical global definition
 * above (with UTL_ECLIPSE_SKIP_TO_GLOBAL) or identical types below are not eclipses but may
 * be acquired; without an eclipse they are returned as *count entries of two heap growable
 * arrays (the caller frees them with grow_array_free), else the arrays are null. */
tbs_status_t utl_check_type_eclipse_acquire(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name,
                                            vob_vob_h_t start_vobh, uint32_t flags, tbs_dbid_t type,
                                            const type_data_t *data, int *eclipse, int *count, vob_vob_h_t **vobhs,
                                            tbs_dbid_t **types);

/* The name to use for a new type manager: manager itself unless an element type of the VOB
 * uses another manager with the same id (utl_mgr_to_mgrid_buf); then an error, and without
 * generate 1001, with it the first free of manager + ".1" ... ".100" (announced as notes).
 * 0; 1001; 1084 when it does not fit buffer. */
tbs_status_t utl_check_mgr_name(vob_vob_h_t vobh, const char *manager, int generate, size_t size, char *buffer);
/* The manager name of a manager id: the built-in manager of a digit 0-6; for longer ids the
 * first manager of the VOB's element types, then (unless skip_installed) of this host's
 * installed managers, whose id matches (built-ins by digit, then everything hashed). 0; 1002
 * when quiet and nothing matches; 1001 after messages (a malformed id is printed even when
 * quiet); 1084 when it does not fit buffer; a failed read. */
tbs_status_t utl_mgrid_to_mgr(vob_vob_h_t vobh, const char *id, int skip_installed, int quiet, size_t size,
                              char *buffer);

/* Public forms of the hierarchy searches, same arguments and results. */
tbs_status_t vob_utl_find_global_type(const char *name, vob_mtype_t mtype, vob_vob_h_t vobh, int include_self,
                                      vob_vob_h_t *global_vobh, tbs_dbid_t *type);
tbs_status_t vob_utl_check_type_eclipse(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name,
                                        vob_vob_h_t start_vobh, uint32_t flags, tbs_dbid_t type, int quiet,
                                        int *eclipse);
tbs_status_t vob_utl_check_type_eclipse_acquire(vob_vob_h_t vobh, vob_mtype_t mtype, const char *name,
                                                vob_vob_h_t start_vobh, uint32_t flags, tbs_dbid_t type,
                                                const type_data_t *data, int *eclipse, int *count,
                                                vob_vob_h_t **vobhs, tbs_dbid_t **types);
/* "-" and a base-36 number of the time and seed. 0, or 1084 (internal error). */
tbs_status_t utl_make_unique_tag(uint32_t seed, size_t size, char *buffer);
/* Days of effort (28800 seconds a day) to seconds and back; -1 (not set) is not special. */
uint32_t utl_days_to_duration(double days);
double utl_duration_to_days(uint32_t seconds);
/* 1 when the credentials' user (the caller's when null) is one of the count user names. */
int utl_user_in_nuser_list(const credutl_whole_credentials_t *credentials, char *const *users, int count);
/* The same over a lock's exception list. */
int utl_lock_excludes_user(const vob_lock_info_t *lock, const credutl_whole_credentials_t *credentials);
/* The entry of a meta type in a policy record (2 finds the kind-5 entry). 0, or 1002. */
tbs_status_t utl_get_obj_acl_from_policy_info(vob_mtype_t mtype, const policy_info_t *info,
                                              const policy_info_entry_t **entry);
/* The group of a new object: the caller's primary group when the VOB knows it, else the one
 * further group of the caller the VOB knows. 0; 1033 with a candidate when several fit;
 * 1002 when none does. */
tbs_status_t utl_pick_group_for_object(const credutl_whole_credentials_t *caller,
                                       const credutl_whole_credentials_t *vob, credutl_sid_t *group);

tbs_status_t vob_utl_parse_objsel(const char *selector, int default_kind, int *kind, size_t name_size, char *name,
                                  size_t vob_size, char *vob);
int vob_utl_create_objsel(int kind, const char *name, const char *vob, size_t size, char *buffer);
/* The meta type, 0 on failure. */
vob_mtype_t vob_utl_objsel_kind_to_mtype_in_vob(vob_vob_h_t vobh, int kind);
uint32_t vob_utl_days_to_duration(double days);
double vob_utl_duration_to_days(uint32_t seconds);
int vob_utl_lock_excludes_user(const vob_lock_info_t *lock, const credutl_whole_credentials_t *credentials);
tbs_status_t vob_utl_get_obj_acl_from_policy_info(vob_mtype_t mtype, const policy_info_t *info,
                                                  const policy_info_entry_t **entry);

#ifdef __cplusplus
}
#endif

#endif
