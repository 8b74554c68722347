/* Evaluating the rules of a compiled config spec against an element of a VOB. */
#ifndef CM_CFS_EVAL_H
#define CM_CFS_EVAL_H

#include <stdint.h>

#include "cm/cfs.h"
#include "vob_types.h"
#include "vobstorlib/map.h"

/* What a rule selects (cfs_eval_result_t.kind). */
enum {
    CFS_EVAL_NOTHING = 0,
    CFS_EVAL_VERSION = 1,     /* the version in .version */
    CFS_EVAL_CHECKED_OUT = 2, /* the file element is checked out to this view */
    CFS_EVAL_NONE = 4,        /* -none */
    CFS_EVAL_ERROR = 5        /* -error */
};

typedef struct cfs_eval_result {
    int32_t kind;                /* CFS_EVAL_* */
    int32_t reserved;            /* always 0 */
    tbs_boolean_t checked_out;   /* the answer is the element's checkout in this view */
    tbs_boolean_t nocheckout;    /* the rule's -nocheckout */
    tbs_boolean_t pfl;           /* the rule's pfl flag */
    tbs_boolean_t mkbranch;      /* the rule has a branch type */
    tbs_boolean_t time_limited;  /* the caller's time decided the version */
    tbs_dbid_t version;
} cfs_eval_result_t;

#ifdef __cplusplus
extern "C" {
#endif

/* Whether rule rule_number of the spec selects a version of the element (pname: its path
 * inside the VOB vob_oid; element: its dbid, 0 to test the pattern only; mtype: its meta type;
 * checked_out: a file element is checked out to this view; time: the caller's time limit,
 * used when positive and the rule has none). *applied and *result are cleared first.
 * Patterns are compiled on first use and kept in the spec. 0 (with *applied set when the
 * rule applies); 1025 for a pattern that does not compile or a failed version lookup; a VOB
 * call's status; 1001 for a null spec or result, a rule number out of range or a selector
 * this library does not build. cfs_frz_eval_rule is the same for a frozen view, where
 * CHECKEDOUT never applies. */
tbs_status_t cfs_eval_rule(cfs_t *spec, unsigned int rule_number, vob_vob_h_t vobh, const tbs_oid_t *vob_oid,
                           const char *pname, tbs_dbid_t element, vob_mtype_t mtype, int ignored, int checked_out,
                           int64_t time, int *applied, cfs_eval_result_t *result);
tbs_status_t cfs_frz_eval_rule(cfs_t *spec, unsigned int rule_number, vob_vob_h_t vobh, const tbs_oid_t *vob_oid,
                               const char *pname, tbs_dbid_t element, vob_mtype_t mtype, int ignored,
                               int checked_out, int64_t time, int *applied, cfs_eval_result_t *result);

/* The answer of a rule matched earlier in a frozen view: index is a rule number, 0 (an element
 * rule without options) or CFS_RULE_INDEX_UNAVAILABLE (one with -nocheckout); version the
 * version it selected. *out_index is the index, or CFS_RULE_INDEX_CHECKOUT when the answer is
 * the element's checkout in the spec's view. 0; a VOB call's status; 1001 for a null spec or
 * result or an index naming no rule. */
tbs_status_t cfs_frz_matched_rule_ref_info(const cfs_t *spec, int index, vob_vob_h_t vobh, tbs_dbid_t element,
                                           vob_mtype_t mtype, tbs_dbid_t version, int ignored,
                                           int checked_out_here, int *out_index, cfs_eval_result_t *result);

#ifdef __cplusplus
}
#endif

#endif
