/* Builders of compiled config specs, used by the parser, the compiled-form loader and
 * outside callers.
 *
 * cfs_build_init names the two storage areas of the next build: the spec's area, which
 * receives the spec, its rules, texts and lists, and a temporary area for the build records
 * (selectors, element kinds, rule options and their lists), which the caller deletes after
 * the build. Builders return null when memory runs out (logged as an internal error). One
 * build runs at a time in a process. */
#ifndef CM_CFS_BUILD_H
#define CM_CFS_BUILD_H

#include "cm/cfs.h"

/* Element kinds of an element rule (cfs_build_opt*). */
enum {
    CFS_KIND_FILE = 3,
    CFS_KIND_DIRECTORY = 4,
    CFS_KIND_ELTYPE = 5 /* argument: the element type name */
};

/* Rule options of an element rule (cfs_build_elem_opt*). */
enum {
    CFS_OPT_MKBRANCH = 1, /* argument: the branch type */
    CFS_OPT_NOCHECKOUT = 2,
    CFS_OPT_TIME = 3,     /* argument: the time text */
    CFS_OPT_SELECT = 4,   /* argument: the pattern */
    CFS_OPT_CI = 5,
    CFS_OPT_PFL = 6
};

/* A version selector. */
typedef struct cfs_build_sel {
    int kind; /* CFS_SEL_* */
    char *arg;
} cfs_build_sel_t;

/* An element kind or a rule option. */
typedef struct cfs_build_opt {
    int code; /* CFS_KIND_* or CFS_OPT_* */
    char *arg;
} cfs_build_opt_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Names the areas of the next build; returns spec_area. Texts of later builds are not
 * converted (see cfs_build_elem_rule). */
stg_area_t cfs_build_init(stg_area_t spec_area, stg_area_t temp_area);

/* A spec for the view (null: TBS_UUID_NULL) with no rules, in the spec area. */
cfs_t *cfs_build_cfs(const tbs_uuid_t *view_uuid);

/* Makes the rule array of rule_count + 1 slots and fills it from the spec's rule list,
 * numbering the rules 1, 2, ... in list order (slots beyond the list stay null).
 * 0, 1072 for a null spec, 1062 when memory runs out. */
tbs_status_t cfs_build_rules(cfs_t *spec, unsigned int rule_count);

/* An element rule. pattern: as written; sel: the selector; kinds and options: lists (may be
 * null) of cfs_build_opt_t. In a build from parsed text, backslashes in the pattern become
 * "/", and for a version pattern those before its first "{". Kinds and options apply in
 * order; a second -mkbranch or -time keeps the first and prints CFS_MSG_MULTIPLE_MKBRANCH
 * or CFS_MSG_MULTIPLE_TIME with the parse position, counting an error of the parse. Unknown
 * codes are logged as internal errors and skipped. */
cfs_rule_t *cfs_build_elem_rule(char *pattern, const cfs_build_sel_t *sel, const cfs_list_t *kinds,
                                const cfs_list_t *options);
cfs_rule_t *cfs_build_time_rule(char *time_text);
cfs_rule_t *cfs_build_end_time_rule(char *time_text);
cfs_rule_t *cfs_build_mkbranch_rule(char *branch_type, tbs_boolean_t override);
cfs_rule_t *cfs_build_end_mkbranch_rule(char *branch_type);
cfs_rule_t *cfs_build_scope_rule(cfs_list_t *load_paths, tbs_boolean_t nocopy);
cfs_rule_t *cfs_build_identity_rule(char *kind_text, char *id_text, char *version_text);
cfs_rule_t *cfs_build_pfl_rule(void);
cfs_rule_t *cfs_build_end_pfl_rule(void);

/* Build records in the temporary area. */
cfs_build_sel_t *cfs_build_sel0(int kind);
cfs_build_sel_t *cfs_build_sel1(int kind, char *arg);
cfs_build_opt_t *cfs_build_opt0(int code);
cfs_build_opt_t *cfs_build_opt1(int code, char *arg);
cfs_build_opt_t *cfs_build_elem_opt0(int code);
cfs_build_opt_t *cfs_build_elem_opt1(int code, char *arg);

/* Appends item to list; a null list is created first, in the spec area when in_spec is 1,
 * in the temporary area when 0. A null item leaves the list as it is. Returns the list;
 * null when memory runs out (or when both list and item are null). */
cfs_list_t *cfs_build_add_to_list(int in_spec, cfs_list_t *list, void *item);

/* Copies text into the spec area (in_spec 1) or the temporary area (0); with quoted set the
 * first and the last character are left out. Null when memory runs out or text is null. */
char *cfs_build_string(int in_spec, const char *text, int quoted);

/* Adds a config object at the head of the rule's object list and counts it. 0, 1072 for a
 * null rule or name, 1062 when memory runs out. */
tbs_status_t cfs_build_config_obj(cfs_rule_t *rule, const char *name, const tbs_oid_t *vob_oid,
                                  const tbs_oid_t *version_oid);
/* Moves the rule's objects into a bucket table (3, 11, 127 or 511 buckets for at most 5, 21,
 * 253 or more objects), chained through their next links. 0, 1072, 1062. */
tbs_status_t cfs_build_config_ht(cfs_rule_t *rule);
/* The bucket of text: the hash starts at 0 and, for each byte, rotates left by 5 bits and
 * adds the byte; the bucket is the hash modulo bucket_count (0 when bucket_count is 0). */
unsigned int cfs_build_string_hash(const char *text, unsigned int bucket_count);

#ifdef __cplusplus
}
#endif

#endif
