/* Config specs: the compiled spec (cfs_t), its rules (cfs_rule_t) and the "cm/cfs" catalog.
 *
 * A spec and everything it owns live in the spec's storage area; cfs_free deletes the area.
 * Texts are zero-terminated multibyte strings of the process's locale. */
#ifndef CM_CFS_H
#define CM_CFS_H

#include <stdint.h>

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"

/* Rule kinds; the numbers are stored in the compiled form. */
typedef enum cfs_rule_kind {
    CFS_RULE_NONE = 0,
    CFS_RULE_ELEMENT = 1,
    CFS_RULE_TIME = 7,
    CFS_RULE_END_TIME = 8,
    CFS_RULE_MKBRANCH = 9,
    CFS_RULE_END_MKBRANCH = 10,
    CFS_RULE_SCOPE = 11, /* load rule */
    CFS_RULE_IDENTITY = 12,
    CFS_RULE_PFL = 13,
    CFS_RULE_END_PFL = 14
} cfs_rule_kind;

/* Version selector kinds of an element rule. */
enum {
    CFS_SEL_VERSION = 1,       /* argument: the version pattern */
    CFS_SEL_TIMED_VERSION = 2, /* compiled format 9 only */
    CFS_SEL_CHECKEDOUT = 5,    /* argument "" when parsed */
    CFS_SEL_CONFIG = 7,        /* argument: the derived object's path name */
    CFS_SEL_NONE = 14,
    CFS_SEL_ERROR = 15
};

/* A list of pointers whose nodes live in one storage area. */
typedef struct cfs_list_node {
    struct cfs_list_node *next;
    void *item;
} cfs_list_node_t;

typedef struct cfs_list {
    cfs_list_node_t *head;
    cfs_list_node_t *tail;
    unsigned int count;
    stg_area_t area;
} cfs_list_t;

/* A version recorded for a -config rule. */
typedef struct cfs_config_obj {
    struct cfs_config_obj *next;
    char *name; /* element path relative to its VOB */
    tbs_oid_t version_oid;
    tbs_oid_t vob_oid;
} cfs_config_obj_t;

typedef struct cfs_rule {
    unsigned int rule_number; /* 1-based position in the spec */
    struct cfs_rule *link;    /* reserved: never set by this library */
    cfs_rule_kind kind;
    char *pattern;            /* element rules: as written */
    char *rel_pattern;        /* the pattern relative to its VOB (points into pattern) */
    tbs_oid_t vob_anchor;     /* TBS_OID_NULL for a relative pattern */
    int32_t rel_offset;       /* rel_pattern - pattern */
    void *compiled_pattern;   /* cached by rule evaluation, in the spec's area */
    tbs_boolean_t wild;       /* the compiled pattern holds wild cards */
    union {
        struct {
            int sel_kind;     /* CFS_SEL_* */
            char *sel_arg;
            int64_t time;     /* time limit, seconds since 1970; 0 for none */
        } element;
        struct {              /* time and end time rules */
            char *text;       /* end time: may be null */
            int64_t time;
        } time;
        struct {              /* mkbranch and end mkbranch rules */
            char *branch_type; /* end mkbranch: may be null */
            tbs_boolean_t override;
        } mkbranch;
        struct {
            struct cfs_list *paths; /* load paths (char *) */
            tbs_boolean_t nocopy;
        } scope;
        struct {
            char *kind_text;
            char *id_text;
            char *version_text;
            int32_t version;
        } identity;
    } u;
    tbs_boolean_t file;        /* -file */
    tbs_boolean_t directory;   /* -directory */
    tbs_boolean_t eltype;      /* -eltype */
    tbs_boolean_t nocheckout;  /* -nocheckout */
    tbs_boolean_t own_mkbranch; /* the rule has its own -mkbranch */
    tbs_boolean_t select;      /* -select */
    tbs_boolean_t ci;          /* -ci */
    tbs_boolean_t pfl;         /* -pfl, or inside a pfl block */
    char *branch_type;         /* to create at checkout: own or inherited */
    char *eltype_name;
    char *select_pattern;
    char *own_time_text;
    unsigned int config_obj_count;
    cfs_config_obj_t *config_objs;     /* list, newest first */
    unsigned int bucket_count;         /* after cfs_build_config_ht */
    cfs_config_obj_t **config_buckets; /* after cfs_build_config_ht */
} cfs_rule_t;

typedef struct cfs {
    stg_area_t area;        /* holds the spec and everything it owns */
    tbs_uuid_t view_uuid;   /* the view the spec was compiled for */
    cfs_list_t *rule_list;  /* rules (cfs_rule_t *) in spec order */
    unsigned int rule_count;
    cfs_rule_t **rules;     /* rule_count + 1 slots; rules[i] is rule i, rules[0] null */
} cfs_t;

/* Indexes of the "cm/cfs" catalog printed by this library. */
enum {
    CFS_MSG_PARSE_FAILED = 0,
    CFS_MSG_INCLUDE_FAILED = 1,
    CFS_MSG_SYNTAX_ERROR = 2,
    CFS_MSG_INVALID_PATTERN = 3,
    CFS_MSG_INVALID_DATE = 4,
    CFS_MSG_SEMANTIC_FAILED = 5,
    CFS_MSG_UNPUT_FAILED = 40,
    CFS_MSG_LINE_TOO_LONG = 41,
    CFS_MSG_SYNTAX_ERROR_EOL = 42,
    CFS_MSG_MULTIPLE_MKBRANCH = 47,
    CFS_MSG_MULTIPLE_TIME = 48,
    CFS_MSG_COUNT = 78
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "cm/cfs" catalog of library "cm_lib" (78 texts). */
const imsg_msg_table_t *_cfs_cm_msg_table_adr(void);

/* Frees the spec *spec (null does nothing) with everything it owns, and clears *spec.
 * Always 0. */
tbs_status_t cfs_free(cfs_t **spec);

#ifdef __cplusplus
}
#endif

#endif
