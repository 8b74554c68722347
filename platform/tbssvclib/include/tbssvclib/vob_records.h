/* Records of the object model that travel in the database protocol and in operation-log
 * bodies, with their encoders.
 *
 * Every encoder takes the stream and the record and returns non-zero on success. Fields
 * travel in the order of the record. Strings are present flag + XDR string (null allowed),
 * optional values present flag + value, arrays a u_int count then the elements; each string
 * and array has a bound (below), and decoding refuses a longer one before allocating.
 *
 * Decode clears the record first and always allocates what it points to (strings, arrays,
 * optional values, opaque bytes); on failure it frees whatever it had allocated and leaves
 * the record cleared. The free operation (xdr_free, or the tbs_free_* helper of the record)
 * frees what the record points to, never the record itself, and clears the pointers and
 * counts. Records built by callers for encoding are never modified by encoding. */
#ifndef TBSSVCLIB_VOB_RECORDS_H
#define TBSSVCLIB_VOB_RECORDS_H

#include <stdint.h>
#include <sys/time.h>

#include "kssvclib/ks_xdr.h"
#include "kssvclib/stg.h"
#include "tbssvclib/tbs_names.h"
#include "vob_types.h"
#include <tbs_ids.h>

/* Bounds of strings (bytes, without the terminator). Free texts (comments, titles, config
 * specs, commands, descriptions, help texts, trigger actions) name no bound and are capped
 * at KS_XDR_UNBOUNDED_CAP. */
#define VOB_REC_NAME_MAX TBS_NAME_MAX   /* login, group, full, host, view, domain names; e-mail */
#define VOB_REC_PNAME_MAX TBS_PNAME_MAX /* host identities, name templates, version selectors */

/* Bounds of arrays (elements). */
#define VOB_REC_USERS_MAX 4096u         /* user-name and user-dbid lists */
#define VOB_REC_FILTER_MAX 65536u       /* replica-type filter entries */
#define VOB_REC_TRIGGER_LIST_MAX 4096u  /* trigger actions and restrictions */
#define VOB_REC_DOMAINS_MAX 1024u       /* domain entries of a user */
#define VOB_REC_PROCDEF_LIST_MAX 65536u /* every list of a process definition */
#define VOB_REC_ENUM_VALUES_MAX 65536u  /* enumerated values of an attribute type */

/* Operation vector: bit k-1 (word (k-1)/32, bit (k-1)%32) stands for operation kind k.
 * Eight u_int on the wire; the legacy form is the first four words. */
typedef struct vob_opvec {
    uint32_t words[8];
} vob_opvec_t;

typedef struct vob_opvec_legacy {
    uint32_t words[4];
} vob_opvec_legacy_t;

/* Event record. area is not sent: 0 when the strings belong to the database layer (as
 * decoded), 1 when each string was allocated on its own, else the area holding them.
 * Wire: kind, time (two 32-bit words), five strings, further dbid, operation. */
typedef struct vob_event_info {
    stg_area_t area;
    vob_evkind_t kind;
    struct timeval time;
    char *login_name;
    char *group_name;
    char *full_name;
    char *host_name;
    char *comment;
    tbs_dbid_t further_dbid; /* a type, pool, replica or the like the event names; 0 none */
    vob_op_t op;
} vob_event_info_t;

/* The event record of VOBs below feature level 7: whole seconds as a hyper, no
 * micro-seconds; otherwise as vob_event_info_t. */
typedef struct vob_event_legacy_info {
    stg_area_t area;
    vob_evkind_t kind;
    int64_t time; /* seconds */
    char *login_name;
    char *group_name;
    char *full_name;
    char *host_name;
    char *comment;
    tbs_dbid_t further_dbid;
    vob_op_t op;
} vob_event_legacy_info_t;

/* An event of a history: the event, the object it is recorded on and its meta type, then
 * the event's fields. The legacy form ends with two further words that readers ignore. */
typedef struct vob_event_long_info {
    tbs_dbid_t event_dbid;
    tbs_dbid_t obj_dbid;
    vob_mtype_t mtype;
    vob_event_info_t event;
} vob_event_long_info_t;

typedef struct vob_event_legacy_long_info {
    tbs_dbid_t event_dbid;
    tbs_dbid_t obj_dbid;
    vob_mtype_t mtype;
    vob_event_legacy_info_t event;
    uint32_t spare[2];
} vob_event_legacy_long_info_t;

/* A position in a VOB's event history (32 bits, passed by value). */
typedef uint32_t vob_event_order_key_t;

/* Lock of an object: the users excluded from it, and the obsolete word (sent; readers take
 * the obsolete state from object flag 0x2). */
typedef struct vob_lock_info {
    u_int nusers_count;
    char **nusers; /* VOB_REC_USERS_MAX names of VOB_REC_NAME_MAX */
    tbs_boolean_t obsolete;
} vob_lock_info_t;

/* Pool parameters. */
typedef struct vob_pool_info {
    vob_poolkind_t kind;
    int32_t size_max;
    int32_t size_reclaim;
    int32_t age;
    char *alert_cmd; /* may be null */
} vob_pool_info_t;

/* Identity of a replica: host identity string and incarnation (seconds, hyper); the older
 * form is the string alone. */
typedef struct vob_replica_info {
    char *host_id_str; /* VOB_REC_PNAME_MAX */
    int64_t incarnation;
} vob_replica_info_t;

typedef struct vob_replica_info_v2 {
    char *host_id_str;
} vob_replica_info_v2_t;

/* Replica type: gateway replica and filter. */
typedef struct vob_rptype_filter_entry_db {
    vob_filter_entry_kind_t kind;
    tbs_dbid_t obj_dbid;
} vob_rptype_filter_entry_db_t;

typedef struct vob_rptype_info {
    tbs_dbid_t gateway_dbid;
    u_int filter_count;
    vob_rptype_filter_entry_db_t *filter; /* VOB_REC_FILTER_MAX */
} vob_rptype_info_t;

/* The same filter row with the object named by oid (log bodies). */
typedef struct vob_rptype_filter_entry {
    vob_filter_entry_kind_t kind;
    tbs_oid_t obj_oid;
} vob_rptype_filter_entry_t;

/* How far the log of one replica is held: replica dbid, highest log id. */
typedef struct vob_epoch_row_entry {
    tbs_dbid_t replica_dbid;
    vob_oplog_id_t oplog_id;
} vob_epoch_row_entry_t;

/* How far the log of one replica had been seen, the replica named by oid (log bodies). */
typedef struct vob_oplog_replica_id {
    tbs_oid_t replica_oid;
    vob_oplog_id_t oplog_id;
} vob_oplog_replica_id_t;

/* Trigger types. */
typedef uint32_t vob_traction_kind_t; /* 1 execute, 2 make label, 3 make attribute, 4 make
                                         hyperlink, 5/6 execute on one platform only */
typedef struct vob_trtype_action {
    vob_traction_kind_t kind;
    char *text;
} vob_trtype_action_t;

typedef struct vob_trtype_restriction {
    vob_mtype_t mtype;
    tbs_dbid_t dbid; /* 0: any object of the meta type */
} vob_trtype_restriction_t;

typedef struct vob_trtype_info {
    tbs_boolean_t all;   /* all-element trigger type */
    tbs_boolean_t debug;
    uint32_t kind;       /* 1 pre-operation, 2 post-operation */
    uint32_t trclass;    /* 1 type, 2 element, 3 process layer */
    vob_opvec_t opvec;
    u_int action_count;
    vob_trtype_action_t *actions; /* VOB_REC_TRIGGER_LIST_MAX */
    u_int nusers_count;
    char **nusers;                /* VOB_REC_USERS_MAX */
    u_int restriction_count;
    vob_trtype_restriction_t *restrictions; /* VOB_REC_TRIGGER_LIST_MAX */
} vob_trtype_info_t;

/* Below feature level 7: a 4-word mask whose fourth word is below 0x20000 (encoding and
 * decoding refuse more). */
#define VOB_TRTYPE_LEGACY_WORD3_LIMIT 0x20000u
typedef struct vob_trtype_legacy_info {
    tbs_boolean_t all;
    tbs_boolean_t debug;
    uint32_t kind;
    uint32_t trclass;
    vob_opvec_legacy_t opvec;
    u_int action_count;
    vob_trtype_action_t *actions;
    u_int nusers_count;
    char **nusers;
    u_int restriction_count;
    vob_trtype_restriction_t *restrictions;
} vob_trtype_legacy_info_t;

/* Activity type. */
typedef struct vob_actype_info {
    vob_namegen_rule_t namegen_rule;
    char *namegen_format;       /* VOB_REC_PNAME_MAX */
    uint32_t namegen_seq;
    tbs_dbid_t process_elem;
    char *process_ver_selector; /* VOB_REC_PNAME_MAX */
} vob_actype_info_t;

/* Activity. Times are seconds (hypers), 0 for none; efforts seconds, -1 for none. */
typedef struct vob_activity_info {
    char *title;
    tbs_dbid_t parent;
    tbs_uuid_t procdef_uuid;
    int32_t planned_effort;
    int64_t planned_start;
    int64_t planned_end;
    int32_t actual_effort;
    int64_t actual_start;
    int64_t actual_end;
    vob_sched_priority_t priority;
    u_int users_count;
    tbs_dbid_t *users; /* VOB_REC_USERS_MAX */
    tbs_dbid_t role;
    tbs_dbid_t state;
    char *config_spec;
    char *view;        /* VOB_REC_NAME_MAX */
    uint32_t flags;    /* 0x1 dependencies, 0x2 children, 0x4 set work, 0x8 timeline, 0x10 isolated */
} vob_activity_info_t;

/* User: names, and one entry per domain. */
typedef struct vob_user_domain_entry {
    tbs_dbid_t domain;
    char *login_name; /* VOB_REC_NAME_MAX */
    char *identity;   /* VOB_REC_NAME_MAX */
} vob_user_domain_entry_t;

typedef struct vob_user_info {
    char *full_name;  /* VOB_REC_NAME_MAX */
    char *email;      /* VOB_REC_NAME_MAX */
    u_int domain_count;
    vob_user_domain_entry_t *domains; /* VOB_REC_DOMAINS_MAX */
} vob_user_info_t;

/* One identity of a user, the domain named by oid (log bodies). */
typedef struct vob_user_identity {
    tbs_oid_t domain_oid;
    char *login_name;
    char *identity;
} vob_user_identity_t;

typedef struct vob_domain_info {
    char *domain_id; /* VOB_REC_NAME_MAX */
} vob_domain_info_t;

/* Work item: binds a user's current activity to a view. */
typedef struct vob_work_item {
    tbs_dbid_t user;
    tbs_uuid_t view_uuid;
    tbs_dbid_t activity;
} vob_work_item_t;

/* Process definition. Words named spare are carried as received. Every list is bounded by
 * VOB_REC_PROCDEF_LIST_MAX; names by VOB_REC_NAME_MAX. */
typedef struct vob_procdef_pvar {
    uint32_t spare;
    vob_procdef_pvar_type_t type; /* 1 text, 2 object reference */
    vob_mtype_t mtype;            /* of the referenced object, type 2 */
    char *name;
    char *initial_value;          /* null: none */
    uint32_t flags;               /* 0x2: may stay without a value */
} vob_procdef_pvar_t;

typedef struct vob_procdef_state {
    uint32_t spare;
    tbs_oid_t state_oid;
    int32_t x;
    int32_t y;
    u_int successor_count;
    tbs_oid_t *successors;
} vob_procdef_state_t;

typedef struct vob_procdef_rule_action {
    uint32_t spare[4];
    u_int obj_count;
    tbs_oid_t *objs;
    uint32_t spare2[2];
} vob_procdef_rule_action_t;

typedef struct vob_procdef_rule {
    uint32_t spare[9];
    u_int first_count;
    tbs_oid_t *first_objs;
    uint32_t spare2[2];
    u_int second_count;
    tbs_oid_t *second_objs;
    u_int action_count;
    vob_procdef_rule_action_t *actions;
} vob_procdef_rule_t;

typedef struct vob_procdef_rec {
    uint32_t format_version;
    tbs_uuid_t id;
    char *help_text;
    uint32_t spare;
    u_int pvar_count;
    vob_procdef_pvar_t *pvars;
    u_int state_count;
    vob_procdef_state_t *states;
    uint32_t process_flags; /* 0x1 isolated */
    uint32_t spare2[2];
    u_int rule_count;
    vob_procdef_rule_t *rules;
} vob_procdef_rec_t;

/* Item selector of a process rule: kind 0..8, meta type (kind 1), text. */
typedef struct vob_procdef_item_sel {
    uint32_t kind;
    vob_mtype_t mtype;
    char *text;
} vob_procdef_item_sel_t;

/* Subroutine library of a process definition. */
typedef struct vob_procdef_subr_library {
    uint32_t kind;
    char *text;
} vob_procdef_subr_library_t;

/* Checkpoint and its change-set list entry. */
typedef struct vob_checkpoint_info {
    tbs_dbid_t activity;
    char *title;
    vob_config_kind_t config_kind;
    char *config_string;
} vob_checkpoint_info_t;

typedef struct vob_checkpoint_cset_list {
    tbs_dbid_t activity;
    uint32_t modcnt;
} vob_checkpoint_cset_list_t;

/* Timeline entry; in change sets time holds the sign-extended 32-bit hash of the component
 * root's oid and kind a vob_cset_ent_kind_t. dbid 0: the entry's hyperlink was deleted. */
typedef struct vob_timeline {
    int64_t time;
    vob_timeline_kind_t kind;
    tbs_dbid_t dbid;
} vob_timeline_t;

/* Entry of a component's baseline list. */
typedef struct vob_baseline {
    int64_t time;
    tbs_dbid_t baseline;
} vob_baseline_t;

/* Process-layer info records. */
typedef struct vob_pfl_activity_info {
    char *headline; /* may be null */
    tbs_dbid_t parent_stream;
    uint32_t mod_count;
    tbs_dbid_t state;
} vob_pfl_activity_info_t;

typedef struct vob_pfl_activity_modcount {
    tbs_dbid_t activity;
    uint32_t count;
} vob_pfl_activity_modcount_t;

typedef struct vob_pfl_stream_info {
    char *config_spec; /* may be null */
    tbs_dbid_t parent;
    vob_mtype_t parent_type;
    uint32_t is_template;
} vob_pfl_stream_info_t;

typedef struct vob_pfl_baseline_info {
    tbs_dbid_t parent;
    vob_mtype_t parent_type;
    char *dependencies; /* may be null */
    char *description;  /* may be null */
} vob_pfl_baseline_info_t;

typedef struct vob_pfl_project_info {
    tbs_dbid_t parent_folder;
    uint32_t spare;
    uint32_t has_children;
} vob_pfl_project_info_t;

typedef struct vob_pfl_folder_info {
    tbs_dbid_t parent_folder; /* 0 none */
} vob_pfl_folder_info_t;

typedef struct vob_pfl_timeline_info {
    tbs_dbid_t stream;
} vob_pfl_timeline_info_t;

typedef struct vob_pfl_view_assoc {
    tbs_dbid_t view_entity;
    tbs_dbid_t obj;
} vob_pfl_view_assoc_t;

/* Task link. */
typedef struct vob_task_info {
    vob_task_type_t kind;
    uint32_t second_word;
    char *text; /* task identifier; may be null */
} vob_task_info_t;

/* Evil-twin settings of a VOB. */
typedef struct vob_evil_twin_info {
    vob_evil_twin_enforcement_t enforcement;
    tbs_boolean_t case_sensitive;
} vob_evil_twin_info_t;

/* Container of one derived object in a bulk container read: index of its oid in the
 * request, and its text as offset and length in the reply's byte buffer. */
typedef struct vob_do_container_info {
    uint32_t oid_index;
    uint32_t offset;
    uint32_t length;
} vob_do_container_info_t;

/* Attribute value: kind, then by kind an int, a double, a timeval, a string (may be null)
 * or bytes (u_int count + opaque). Kinds other than 1..5 do not encode or decode. */
typedef struct vob_value {
    vob_vtype_t vtype;
    union {
        int32_t integer;
        double real;
        struct timeval time;
        char *string;
        struct {
            char *bytes;
            u_int length;
        } opaque;
    } value;
} vob_value_t;

/* Value info of an attribute type; the bounds and the default are optional values. */
typedef struct vob_attype_vinfo {
    vob_vtype_t vtype;
    vob_value_t *default_value;
    vob_value_t *lower_bound;
    tbs_boolean_t lower_exclusive;
    vob_value_t *upper_bound;
    tbs_boolean_t upper_exclusive;
    vob_value_t *enum_values; /* VOB_REC_ENUM_VALUES_MAX */
    int32_t enum_count;       /* a negative count does not encode */
} vob_attype_vinfo_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Scalars: one u_int each. */
bool_t xdr_vob_poolkind_t(XDR *xdrs, vob_poolkind_t *value);
bool_t xdr_vob_sched_priority_t(XDR *xdrs, vob_sched_priority_t *value);
bool_t xdr_vob_act_fetch_t(XDR *xdrs, vob_act_fetch_t *value);
bool_t xdr_vob_act_update_t(XDR *xdrs, vob_act_update_t *value);
bool_t xdr_vob_user_update_t(XDR *xdrs, vob_user_update_t *value);
bool_t xdr_vob_cset_ent_kind_t(XDR *xdrs, vob_cset_ent_kind_t *value);
bool_t xdr_vob_timeline_kind_t(XDR *xdrs, vob_timeline_kind_t *value);
bool_t xdr_vob_config_kind_t(XDR *xdrs, vob_config_kind_t *value);
bool_t xdr_vob_chkpnt_update_t(XDR *xdrs, vob_chkpnt_update_t *value);
bool_t xdr_vob_stg_path_status_t(XDR *xdrs, vob_stg_path_status_t *value);
bool_t xdr_vob_procdef_pvar_type_t(XDR *xdrs, vob_procdef_pvar_type_t *value);
bool_t xdr_vob_procdef_exec_type_t(XDR *xdrs, vob_procdef_exec_type_t *value);
bool_t xdr_vob_procdef_op_t(XDR *xdrs, vob_procdef_op_t *value);
bool_t xdr_vob_procdef_action_t(XDR *xdrs, vob_procdef_action_t *value);
bool_t xdr_vob_procdef_orig_act_flags_t(XDR *xdrs, vob_procdef_orig_act_flags_t *value);
bool_t xdr_vob_event_order_key_t(XDR *xdrs, vob_event_order_key_t *value);

/* Records. */
bool_t xdr_vob_opvec_t(XDR *xdrs, vob_opvec_t *opvec);
bool_t xdr_vob_opvec_legacy_t(XDR *xdrs, vob_opvec_legacy_t *opvec);
bool_t xdr_vob_event_info_t(XDR *xdrs, vob_event_info_t *info);
bool_t xdr_vob_event_legacy_info_t(XDR *xdrs, vob_event_legacy_info_t *info);
bool_t xdr_vob_event_long_info_t(XDR *xdrs, vob_event_long_info_t *info);
bool_t xdr_vob_event_legacy_long_info_t(XDR *xdrs, vob_event_legacy_long_info_t *info);
bool_t xdr_vob_lock_info_t(XDR *xdrs, vob_lock_info_t *info);
bool_t xdr_vob_pool_info_t(XDR *xdrs, vob_pool_info_t *info);
bool_t xdr_vob_replica_info_t(XDR *xdrs, vob_replica_info_t *info);
bool_t xdr_vob_replica_info_v2_t(XDR *xdrs, vob_replica_info_v2_t *info);
bool_t xdr_vob_rptype_filter_entry_db_t(XDR *xdrs, vob_rptype_filter_entry_db_t *entry);
bool_t xdr_vob_rptype_info_t(XDR *xdrs, vob_rptype_info_t *info);
bool_t xdr_vob_rptype_filter_entry_t(XDR *xdrs, vob_rptype_filter_entry_t *entry);
bool_t xdr_vob_epoch_row_entry_t(XDR *xdrs, vob_epoch_row_entry_t *entry);
bool_t xdr_vob_oplog_replica_id_t(XDR *xdrs, vob_oplog_replica_id_t *id);
bool_t xdr_vob_trtype_info_t(XDR *xdrs, vob_trtype_info_t *info);
bool_t xdr_vob_trtype_legacy_info_t(XDR *xdrs, vob_trtype_legacy_info_t *info);
bool_t xdr_vob_actype_info_t(XDR *xdrs, vob_actype_info_t *info);
bool_t xdr_vob_activity_info_t(XDR *xdrs, vob_activity_info_t *info);
bool_t xdr_vob_user_info_t(XDR *xdrs, vob_user_info_t *info);
bool_t xdr_vob_user_identity_t(XDR *xdrs, vob_user_identity_t *identity);
bool_t xdr_vob_domain_info_t(XDR *xdrs, vob_domain_info_t *info);
bool_t xdr_vob_work_item_t(XDR *xdrs, vob_work_item_t *item);
bool_t xdr_vob_procdef_rec_t(XDR *xdrs, vob_procdef_rec_t *record);
bool_t xdr_vob_procdef_item_sel_t(XDR *xdrs, vob_procdef_item_sel_t *selector);
bool_t xdr_vob_procdef_subr_library_t(XDR *xdrs, vob_procdef_subr_library_t *library);
bool_t xdr_vob_checkpoint_info_t(XDR *xdrs, vob_checkpoint_info_t *info);
bool_t xdr_vob_checkpoint_cset_list_t(XDR *xdrs, vob_checkpoint_cset_list_t *entry);
bool_t xdr_vob_timeline_t(XDR *xdrs, vob_timeline_t *entry);
bool_t xdr_vob_baseline_t(XDR *xdrs, vob_baseline_t *entry);
bool_t xdr_vob_pfl_activity_info_t(XDR *xdrs, vob_pfl_activity_info_t *info);
bool_t xdr_vob_pfl_activity_modcount_t(XDR *xdrs, vob_pfl_activity_modcount_t *entry);
bool_t xdr_vob_pfl_stream_info_t(XDR *xdrs, vob_pfl_stream_info_t *info);
bool_t xdr_vob_pfl_baseline_info_t(XDR *xdrs, vob_pfl_baseline_info_t *info);
bool_t xdr_vob_pfl_project_info_t(XDR *xdrs, vob_pfl_project_info_t *info);
bool_t xdr_vob_pfl_folder_info_t(XDR *xdrs, vob_pfl_folder_info_t *info);
bool_t xdr_vob_pfl_timeline_info_t(XDR *xdrs, vob_pfl_timeline_info_t *info);
bool_t xdr_vob_pfl_view_assoc_t(XDR *xdrs, vob_pfl_view_assoc_t *assoc);
bool_t xdr_vob_task_info_t(XDR *xdrs, vob_task_info_t *info);
bool_t xdr_vob_evil_twin_info_t(XDR *xdrs, vob_evil_twin_info_t *info);
bool_t xdr_vob_do_container_info_t(XDR *xdrs, vob_do_container_info_t *info);
bool_t xdr_vob_value_t(XDR *xdrs, vob_value_t *value);
bool_t xdr_vob_attype_vinfo_t(XDR *xdrs, vob_attype_vinfo_t *vinfo);

/* The event record of a legacy one: every field as it is, the seconds from the 64-bit time,
 * micro-seconds 0, area 0. The strings are shared, not copied. */
void tbs_vob_event_info_from_legacy(const vob_event_legacy_info_t *legacy, vob_event_info_t *info);

/* Release what a decoded record points to (strings, arrays, optional values, bytes) and
 * clear those fields; the record itself stays the caller's. Only for memory the decoder
 * allocated; a null record does nothing. */
void tbs_free_vob_event_info(vob_event_info_t *info);
void tbs_free_vob_event_legacy_info(vob_event_legacy_info_t *info);
void tbs_free_vob_event_long_info(vob_event_long_info_t *info);
void tbs_free_vob_event_legacy_long_info(vob_event_legacy_long_info_t *info);
void tbs_free_vob_lock_info(vob_lock_info_t *info);
void tbs_free_vob_pool_info(vob_pool_info_t *info);
void tbs_free_vob_replica_info(vob_replica_info_t *info);
void tbs_free_vob_replica_info_v2(vob_replica_info_v2_t *info);
void tbs_free_vob_rptype_info(vob_rptype_info_t *info);
void tbs_free_vob_trtype_info(vob_trtype_info_t *info);
void tbs_free_vob_trtype_legacy_info(vob_trtype_legacy_info_t *info);
void tbs_free_vob_actype_info(vob_actype_info_t *info);
void tbs_free_vob_activity_info(vob_activity_info_t *info);
void tbs_free_vob_user_info(vob_user_info_t *info);
void tbs_free_vob_user_identity(vob_user_identity_t *identity);
void tbs_free_vob_domain_info(vob_domain_info_t *info);
void tbs_free_vob_procdef_rec(vob_procdef_rec_t *record);
void tbs_free_vob_procdef_item_sel(vob_procdef_item_sel_t *selector);
void tbs_free_vob_procdef_subr_library(vob_procdef_subr_library_t *library);
void tbs_free_vob_checkpoint_info(vob_checkpoint_info_t *info);
void tbs_free_vob_pfl_activity_info(vob_pfl_activity_info_t *info);
void tbs_free_vob_pfl_stream_info(vob_pfl_stream_info_t *info);
void tbs_free_vob_pfl_baseline_info(vob_pfl_baseline_info_t *info);
void tbs_free_vob_task_info(vob_task_info_t *info);
void tbs_free_vob_value(vob_value_t *value);
void tbs_free_vob_attype_vinfo(vob_attype_vinfo_t *vinfo);

#ifdef __cplusplus
}
#endif

#endif
