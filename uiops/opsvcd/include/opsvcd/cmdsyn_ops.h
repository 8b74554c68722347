/* Option parsers of the explorer operations, exported by opsvcd.
 *
 * Each parses an operation's argument text with the operation's option table and fills a
 * record whose texts and lists live in area (which must not be the heap area). Each answers
 * 0, or 1001 after an error message when the text does not parse. */
#ifndef OPSVCD_CMDSYN_OPS_H
#define OPSVCD_CMDSYN_OPS_H

#include "kssvclib/stg.h"
#include "tbs_status.h"

/* Kind words at the head of each record. */
enum {
    CMDSYN_KIND_VTREE = 1,
    CMDSYN_KIND_REBASE = 2,
    CMDSYN_KIND_DELIVER = 4,
    CMDSYN_KIND_UPDATE = 5,
    CMDSYN_KIND_HISTORY = 5
};

/* Query modes: none, "-q[uery]", "-qal[l]". */
enum { CMDSYN_QUERY_NONE = 0, CMDSYN_QUERY = 1, CMDSYN_QUERY_ALL = 2 };

/* Options absent from the text are null (texts) or 0 (flags). */
typedef struct cmdsyn_deliver_rec {
    int kind;
    stg_area_t area;
    const char *stream; /* -str[eam] */
    const char *to;     /* -to */
    const char *target; /* -tar[get] */
    int query_mode;
} cmdsyn_deliver_rec_t;

typedef struct cmdsyn_rebase_rec {
    int kind;
    stg_area_t area;
    const char *view;   /* -vie[w] */
    const char *stream; /* -str[eam] */
    int query_mode;
} cmdsyn_rebase_rec_t;

typedef struct cmdsyn_update_rec {
    int kind;
    stg_area_t area;
    int count;
    char **pathnames;
} cmdsyn_update_rec_t;

typedef struct cmdsyn_vtree_rec {
    int kind;
    stg_area_t area;
    int all;    /* -a[ll] */
    int nmerge; /* -nme[rge] */
    int nco;    /* -nco */
    int count;
    char **pathnames;
} cmdsyn_vtree_rec_t;

typedef struct cmdsyn_history_rec {
    int kind;
    stg_area_t area;
    /* one of: */
    int recurse, directory, all, nopreferences, avobs, local;
    int eltype, attype, hltype, lbtype, brtype, trtype, acttype, sttype, rpttype, pool, hlink, vreplica;
    /* and: */
    int help, minor, nco, pname;
    const char *user;   /* -use[r] */
    const char *branch; /* -bra[nch], excludes -vob */
    const char *vob;    /* -vob */
    int count;
    char **arguments; /* pathnames, or object selectors when an object kind was chosen */
} cmdsyn_history_rec_t;

#ifdef __cplusplus
extern "C" {
#endif

tbs_status_t cmdsyn_deliver(const char *text, stg_area_t area, cmdsyn_deliver_rec_t *record);
tbs_status_t cmdsyn_rebase(const char *text, stg_area_t area, cmdsyn_rebase_rec_t *record);
/* Every word is a pathname. */
tbs_status_t cmdsyn_update(const char *text, stg_area_t area, cmdsyn_update_rec_t *record);
/* Flags, then pathnames. */
tbs_status_t cmdsyn_vtree(const char *text, stg_area_t area, cmdsyn_vtree_rec_t *record);
/* *object_kind becomes the meta type the arguments name (0: pathnames; 1: the -vob value is
 * the one argument). With an object kind or -vob the arguments become object selectors
 * (cmdsyn_argv_to_objsels), whose failure status is returned. */
tbs_status_t cmdsyn_history(const char *text, stg_area_t area, cmdsyn_history_rec_t *record, int *object_kind);

/* The version line "opsvcd 9.0.1.5 (<build date>)": printed as plain output, or written into
 * buffer (at least 128 bytes); the latter returns the length written. */
void opsvcd_print_verid(void);
int opsvcd_sprint_verid(char *buffer);

#ifdef __cplusplus
}
#endif

#endif
