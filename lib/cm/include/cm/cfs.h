/* Config specs: the compiled spec (cfs_t), its rules (cfs_rule_t) and the "cm/cfs" catalog.
 *
 * A spec and everything it owns live in the spec's storage area; cfs_free deletes the area.
 * Texts are zero-terminated multibyte strings of the process's locale. */
#ifndef CM_CFS_H
#define CM_CFS_H

#include <stddef.h>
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

/* The checkout options of a rule (cfs_rule_info). */
typedef struct cfs_rule_info {
    int kind;                 /* cfs_rule_kind */
    int reserved;             /* always 0 */
    tbs_boolean_t nocheckout;
    tbs_boolean_t pfl;
    tbs_boolean_t own_mkbranch;
    char branch_type[256];    /* own or inherited; "" when none */
} cfs_rule_info_t;

/* Match classes of cfs_next_rule (bits). */
enum {
    CFS_MATCH_SELECTIVE = 0x2,   /* the pattern does not take every element, or -config */
    CFS_MATCH_VERSION = 0x300,   /* version pattern, -none or -error */
    CFS_MATCH_CHECKEDOUT = 0x700 /* CHECKEDOUT */
};

/* Rule indexes that name no rule of the spec (cfs_format_rule). */
enum {
    CFS_RULE_INDEX_UNAVAILABLE = -2, /* the rule is not known */
    CFS_RULE_INDEX_CHECKOUT = -3     /* the element's checkout */
};

/* Indexes of the "cm/cfs" catalog printed by this library. */
enum {
    CFS_MSG_PARSE_FAILED = 0,
    CFS_MSG_INCLUDE_FAILED = 1,
    CFS_MSG_SYNTAX_ERROR = 2,
    CFS_MSG_INVALID_PATTERN = 3,
    CFS_MSG_INVALID_DATE = 4,
    CFS_MSG_SEMANTIC_FAILED = 5,
    CFS_MSG_NO_VOB_TAG = 6,
    CFS_MSG_SAVE_FAILED = 8,
    CFS_MSG_LOAD_FAILED = 9,
    CFS_MSG_ERROR_AT_BYTE = 10,
    CFS_MSG_FORMAT_NEWER = 11,
    CFS_MSG_FORMAT_OLDER = 12,
    CFS_MSG_STACK_LIMIT = 15,
    CFS_MSG_END_MKBRANCH_MISMATCH = 18,
    CFS_MSG_END_TIME_MISMATCH = 19,
    CFS_MSG_CONFIG_SKIPPED = 39,
    CFS_MSG_UNPUT_FAILED = 40,
    CFS_MSG_LINE_TOO_LONG = 41,
    CFS_MSG_SYNTAX_ERROR_EOL = 42,
    CFS_MSG_CONFIG_RECORD_GONE = 45,
    CFS_MSG_MULTIPLE_MKBRANCH = 47,
    CFS_MSG_MULTIPLE_TIME = 48,
    CFS_MSG_EXTRA_END_MKBRANCH = 53,
    CFS_MSG_EXTRA_END_TIME = 54,
    CFS_MSG_VOB_TAG_UNRESOLVED = 64,
    CFS_MSG_STRING_TOO_LONG = 65,
    CFS_MSG_SNAPSHOT_UNKNOWN = 66,
    CFS_MSG_SNAPSHOT_FIRST_RULE = 67,
    CFS_MSG_EXTRA_END_PFL = 68,
    CFS_MSG_MULTIPLE_IDENTITY = 73,
    CFS_MSG_BAD_IDENTITY_VERSION = 75,
    CFS_MSG_BAD_IDENTITY_KIND = 76,
    CFS_MSG_BAD_IDENTITY_ID = 77,
    CFS_MSG_COUNT = 78
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "cm/cfs" catalog of library "cm_lib" (78 texts). */
const imsg_msg_table_t *_cfs_cm_msg_table_adr(void);

/* Compiles the config spec at path (with its include files) for the view: the rules are
 * numbered and checked, absolute element patterns tied to their VOBs, and the time, mkbranch
 * and pfl blocks resolved into each rule. 0 with *spec set; 1025 after the messages of
 * every fault found; the input layer's status (1001) when the file cannot be read; 1062 when
 * memory runs out. On failure *spec is null and nothing is left allocated. */
tbs_status_t cfs_parse(const char *path, const tbs_uuid_t *view_uuid, cfs_t **spec);

/* Writes the spec to path in the compiled form (format 12; -config rules with their
 * objects). 0; 1001 after its messages when the file cannot be written, or for a null spec. */
tbs_status_t cfs_save_compiled(const cfs_t *spec, const char *path);

/* Reads a compiled spec of format 9 to 12 from path. 0 with *spec set; 1001 after its
 * messages with *spec null; 1001 with *spec set (for the caller to free) when only the
 * closing of the file failed. */
tbs_status_t cfs_load_compiled(const char *path, cfs_t **spec);

/* Rule cursors: *cursor is 0 before the first call and after the last, else the number of
 * the rule last returned. cfs_next_rule steps to the next rule that is not a load rule:
 * its number (0 at the end, with *kind 0 and *match_class untouched), kind and match class
 * (CFS_MATCH_*; 0 for rules other than element rules). cfs_next_scope_rule steps to the next
 * load rule and gives its load paths (the spec's). 0; 1001 for a null argument or a rule the
 * spec cannot hold (outputs set all the same). */
tbs_status_t cfs_next_rule(const cfs_t *spec, unsigned int *cursor, unsigned int *rule_number, int *kind,
                           unsigned int *match_class);
tbs_status_t cfs_next_scope_rule(const cfs_t *spec, unsigned int *cursor, unsigned int *rule_number,
                                 cfs_list_t **load_paths);
/* Sets *cursor to 0. Always 0. */
tbs_status_t cfs_cursor_close(unsigned int *cursor);

/* The kind and, for an element rule, the checkout options of rule rule_number. 0; 1001 for a
 * null spec, a rule number out of range or a rule of no known kind. */
tbs_status_t cfs_rule_info(const cfs_t *spec, unsigned int rule_number, cfs_rule_info_t *info);

/* The first identity rule's kind and identity texts (copied when their size is not 0) and
 * version (when version is not null). 0; 1002 when the spec has none; 1001 for a null spec
 * or a text that does not fit. */
tbs_status_t cfs_get_identity(const cfs_t *spec, size_t kind_size, char *kind, size_t id_size, char *id,
                              int32_t *version);

/* The rule at index in config-spec syntax, its parts separated by single blanks, into buffer
 * (size bytes). brief leaves out the kind word, element kinds and pattern. With link set a
 * rule linked to another formats that one. CFS_RULE_INDEX_UNAVAILABLE and
 * CFS_RULE_INDEX_CHECKOUT give their fixed texts (1084 when they do not fit). 0; 1001 for a
 * null spec, an index naming no rule, a rule of no known kind or a text that does not fit. */
tbs_status_t cfs_format_rule(const cfs_t *spec, int index, int link, int brief, size_t size, char *buffer);
/* Prints one rule with its anchor, relative pattern and resolved values; cfs_dump prints the
 * spec's area, view and rule count, then every rule. 0; 1001 for a null spec, a rule number
 * out of range or a rule that cannot be formatted. */
tbs_status_t cfs_dump_rule(const cfs_t *spec, unsigned int rule_number);
tbs_status_t cfs_dump(const cfs_t *spec);

/* Frees the spec *spec (null does nothing) with everything it owns, and clears *spec.
 * Always 0. */
tbs_status_t cfs_free(cfs_t **spec);

#ifdef __cplusplus
}
#endif

#endif
