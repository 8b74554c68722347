/* Small scalar types of the object model. Each travels as one 32-bit XDR word
 * (encoders: tbssvclib/tbs_xdr.h). */
#ifndef HV_VOB_TYPES_H
#define HV_VOB_TYPES_H

#include <stdint.h>

/* Meta type of an object. Numbers without a name here belong to view-private,
 * view-database and legacy objects. */
typedef uint32_t vob_mtype_t;
enum {
    VOB_MTYPE_NONE = 0,
    VOB_MTYPE_VOB = 1,
    VOB_MTYPE_DIR_ELEM = 2,
    VOB_MTYPE_DIR_VERSION = 3,
    VOB_MTYPE_TREE_ELEM = 4,
    VOB_MTYPE_FILE_ELEM = 5,
    VOB_MTYPE_DO_VERSION = 6,
    VOB_MTYPE_SYMLINK = 7,
    VOB_MTYPE_VERSION = 8,
    VOB_MTYPE_DERIVED_OBJECT = 9,
    VOB_MTYPE_HLINK = 10,
    VOB_MTYPE_BRANCH = 11,
    VOB_MTYPE_POOL = 12,
    VOB_MTYPE_ELEM_TYPE = 13,
    VOB_MTYPE_BRANCH_TYPE = 14,
    VOB_MTYPE_ATTR_TYPE = 15,
    VOB_MTYPE_HLINK_TYPE = 16,
    VOB_MTYPE_TRIGGER_TYPE = 17,
    VOB_MTYPE_REPLICA_TYPE = 18,
    VOB_MTYPE_LABEL_TYPE = 20,
    VOB_MTYPE_REPLICA = 24,
    VOB_MTYPE_DERIVED_OBJECT_2 = 26,
    VOB_MTYPE_ACTIVITY_TYPE = 27,
    VOB_MTYPE_ACTIVITY = 28,
    VOB_MTYPE_STATE_TYPE = 29,
    VOB_MTYPE_STATE = 30,
    VOB_MTYPE_ROLE = 31,
    VOB_MTYPE_USER = 32,
    VOB_MTYPE_CHECKPOINT = 33,
    VOB_MTYPE_DOMAIN = 34,
    VOB_MTYPE_COMPONENT = 35,
    VOB_MTYPE_FOLDER = 36,
    VOB_MTYPE_PROJECT = 37,
    VOB_MTYPE_CSET_ACTIVITY = 38,
    VOB_MTYPE_STREAM = 39,
    VOB_MTYPE_TIMELINE = 40,
    VOB_MTYPE_BASELINE = 41,
    VOB_MTYPE_POLICY = 43,
    VOB_MTYPE_ROLEMAP = 44,
    VOB_MTYPE_MAX = 44
};

/* Class of meta types in process-model rules (bit values). */
typedef uint32_t vob_mtype_class_t;

/* Flag word of an object. */
typedef uint32_t vob_object_flags_t;
enum {
    VOB_OBJ_FLAG_PREDEFINED = 0x1,
    VOB_OBJ_FLAG_OBSOLETE = 0x2,
    VOB_OBJ_FLAG_TRIGGER_DEBUG = 0x20,
    VOB_OBJ_FLAG_REPLICATED = 0x40,
    VOB_OBJ_FLAG_PC_LINE_COUNT = 0x1000,
    VOB_OBJ_FLAG_PROCESS_VOB = 0x20000,
    VOB_OBJ_FLAG_PROJECT_VOB = 0x100000, /* with 0x20000: a project VOB */
    VOB_OBJ_FLAG_CLEANUP_LOCK = 0x1000000
};

/* Feature level of a VOB; -1 while the VOB is being created. */
typedef int32_t vob_feature_level_t;
enum {
    VOB_FEATURE_LEVEL_CREATION = -1,
    VOB_FEATURE_LEVEL_MIN = 1,
    VOB_FEATURE_LEVEL_MAX = 9,
    VOB_FEATURE_LEVEL_CLIENT = 9 /* the level this client offers */
};

typedef uint32_t vob_gen_num_t;
typedef uint32_t vob_ver_num_t;
typedef uint32_t vob_nsdir_offset_t;

/* Attribute value type. */
typedef uint32_t vob_vtype_t;
enum {
    VOB_VTYPE_NONE = 0,
    VOB_VTYPE_INTEGER = 1,
    VOB_VTYPE_REAL = 2,
    VOB_VTYPE_TIME = 3,
    VOB_VTYPE_STRING = 4,
    VOB_VTYPE_OPAQUE = 5
};

/* Occurrence rule of a type. */
typedef uint32_t vob_occurs_t;
enum {
    VOB_OCCURS_NONE = 0,
    VOB_OCCURS_PER_ELEM = 1,
    VOB_OCCURS_PER_BRANCH = 2,
    VOB_OCCURS_PER_VERSION = 3
};

/* Mastership kind of a type. */
typedef uint32_t vob_master_kind_t;
enum {
    VOB_MASTER_KIND_NONE = 0,
    VOB_MASTER_KIND_SHARED = 1,
    VOB_MASTER_KIND_UNSHARED = 2
};

/* Globalness of a type; "as is" only as an argument of writes. */
typedef uint32_t vob_globalness_t;
enum {
    VOB_GLOBALNESS_ORDINARY = 0,
    VOB_GLOBALNESS_GLOBAL = 1,
    VOB_GLOBALNESS_LOCAL_COPY = 2,
    VOB_GLOBALNESS_AS_IS = 3
};

/* Preserve mode of a replica. */
typedef uint32_t vob_fk_preserve_t;
enum {
    VOB_FK_PRESERVE_NONE = 0,
    VOB_FK_PRESERVE_IDENTITIES_PERMS = 1,
    VOB_FK_PRESERVE_NON_PRESERVING = 2,
    VOB_FK_PRESERVE_PERMS = 3
};

/* Merge type of an element type. */
typedef uint32_t vob_mergetype_t;
enum {
    VOB_MERGETYPE_AUTO = 0,
    VOB_MERGETYPE_USER = 1,
    VOB_MERGETYPE_NEVER = 2,
    VOB_MERGETYPE_COPY = 3
};

/* Kind of a replica-type filter entry. */
typedef uint32_t vob_filter_entry_kind_t;

/* Kind of an object lock. */
typedef uint32_t vob_lock_kind_t;
enum {
    VOB_LOCK_KIND_NONE = 0,
    VOB_LOCK_KIND_FULL = 1,
    VOB_LOCK_KIND_OBSOLETE = 2
};

/* Naming rule of a type. */
typedef uint32_t vob_namegen_rule_t;
enum {
    VOB_NAMEGEN_NONE = 0,
    VOB_NAMEGEN_ALWAYS_GENERATED = 1,
    VOB_NAMEGEN_ALWAYS_SUPPLIED = 2,
    VOB_NAMEGEN_GENERATED_IF_NONE = 3
};

/* Operation kind (0..134) of access checks, triggers, events and the process engine. */
typedef uint32_t vob_op_t;

/* Event kind. */
typedef uint32_t vob_evkind_t;
enum {
    VOB_EVKIND_NONE = 0,
    VOB_EVKIND_CREATE = 1,
    VOB_EVKIND_DESTROY_SUBOBJ = 2,
    VOB_EVKIND_CHECKOUT = 3,
    VOB_EVKIND_LOCK = 5,
    VOB_EVKIND_MODIFY = 6,
    VOB_EVKIND_MODIFY_MD = 7,
    VOB_EVKIND_UNLOCK = 8,
    VOB_EVKIND_IMPORT = 9
};

/* Operation-log code (1..218), entry id within the origin's sequence, place in the local log. */
typedef uint32_t vob_oplog_op_t;
enum { VOB_OPLOG_OP_MIN = 1, VOB_OPLOG_OP_MAX = 218 };
typedef uint32_t vob_oplog_id_t;
#define VOB_OPLOG_ID_UNNUMBERED ((vob_oplog_id_t)0)          /* numbered by the server */
#define VOB_OPLOG_ID_RESERVED ((vob_oplog_id_t)0xFFFFFFFFu)
typedef uint32_t vob_oplog_order_t;

/* Scheduling priority: 0, 10, ..., 100. */
typedef uint32_t vob_sched_priority_t;

/* Field masks of activity reads and writes. */
typedef uint32_t vob_act_fetch_t;
typedef uint32_t vob_act_update_t;

/* Change-set entry kind and timeline entry kind. */
typedef uint32_t vob_cset_ent_kind_t;
typedef uint32_t vob_timeline_kind_t;
enum { VOB_TIMELINE_ADD = 1, VOB_TIMELINE_REMOVE = 2 };

/* Kind of a checkpoint configuration. */
typedef uint32_t vob_config_kind_t;
enum {
    VOB_CONFIG_KIND_LABEL = 1,
    VOB_CONFIG_KIND_BRANCH_TIME = 2,
    VOB_CONFIG_KIND_CONFIG_RULES = 3,
    VOB_CONFIG_KIND_CONFIG_RECORD = 4
};

/* Checkpoint update mask. */
typedef uint32_t vob_chkpnt_update_t;
enum { VOB_CHKPNT_UPDATE_TITLE = 0x1, VOB_CHKPNT_UPDATE_CONFIG = 0x2 };

/* User update mask. */
typedef uint32_t vob_user_update_t;
enum {
    VOB_USER_UPDATE_EMAIL = 0x1,
    VOB_USER_UPDATE_FULL_NAME = 0x2,
    VOB_USER_UPDATE_DOMAIN_ADD = 0x4,
    VOB_USER_UPDATE_DOMAIN_REMOVE = 0x8
};

/* Well-known object index (0..86). */
typedef uint32_t vob_wkobj_t;
enum {
    VOB_WKOBJ_VOB = 1,
    VOB_WKOBJ_ROOT_DIR = 2,
    VOB_WKOBJ_LOCAL_REPLICA = 21,
    VOB_WKOBJ_MAX = 86
};

/* Evil-twin enforcement of a VOB. */
typedef uint32_t vob_evil_twin_enforcement_t;
enum {
    VOB_EVIL_TWIN_UNKNOWN = 0,
    VOB_EVIL_TWIN_ENABLED = 1,
    VOB_EVIL_TWIN_WARNING = 2,
    VOB_EVIL_TWIN_DISABLED = 3,
    VOB_EVIL_TWIN_NOT_SUPPORTED = 4
};

/* ACL enforcement of a VOB. */
typedef uint32_t vob_acl_enforced_t;
enum {
    VOB_ACL_ENFORCED_NONE = 0,
    VOB_ACL_ENFORCED_DISABLED = 1,
    VOB_ACL_ENFORCED_FL8 = 2,
    VOB_ACL_ENFORCED_FL10 = 3
};

/* Task link type and user image kind. */
typedef uint32_t vob_task_type_t;
typedef uint32_t vob_image_kind_t;

/* Process-model enumerations. */
typedef uint32_t vob_procdef_pvar_type_t;
enum { VOB_PVAR_TYPE_TEXT = 1, VOB_PVAR_TYPE_OBJREF = 2 };
typedef uint32_t vob_procdef_exec_type_t;
typedef uint32_t vob_procdef_op_t;
typedef uint32_t vob_procdef_action_t;
typedef uint32_t vob_procdef_orig_act_flags_t;

/* Pool kind. */
typedef uint32_t vob_poolkind_t;
typedef vob_poolkind_t vob_pool_kind_t;
enum {
    VOB_POOLKIND_SOURCE = 1,   /* "s" */
    VOB_POOLKIND_DERIVED = 2,  /* "d" */
    VOB_POOLKIND_CLEARTEXT = 3 /* "c" */
};

/* Verdict of a storage path check. */
typedef uint32_t vob_stg_path_status_t;
enum {
    VOB_STG_PATH_VALID = 0,
    VOB_STG_PATH_NOT_VOB = 1,
    VOB_STG_PATH_OTHER_VOB = 2
};

#endif
