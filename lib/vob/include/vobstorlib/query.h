/* The query language of version-id strings and element queries: parse records, the
 * operator table, the split of a trailing query from a version-id string, and the evaluation
 * of a parsed query against an element. */
#ifndef VOBSTORLIB_QUERY_H
#define VOBSTORLIB_QUERY_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/imsg.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/map.h"

/* Operator codes (fixed: the evaluator dispatches on them). */
enum {
    QUERY_OP_ELTYPE = 1,
    QUERY_OP_POOL = 2,
    QUERY_OP_NEEDS_MERGE = 3,
    QUERY_OP_TRTYPE = 4,
    QUERY_OP_BRTYPE = 5,
    QUERY_OP_VERSION = 6,
    QUERY_OP_LBTYPE = 7,
    QUERY_OP_LBTYPE_SUB = 8,
    QUERY_OP_CREATED_SINCE = 9,
    QUERY_OP_ATTYPE_SUB = 10,
    QUERY_OP_ATTR_SUB = 11,
    QUERY_OP_EQ = 12,
    QUERY_OP_ATTYPE = 13,
    QUERY_OP_CREATED_BY = 14,
    QUERY_OP_NE = 15,
    QUERY_OP_LT = 16,
    QUERY_OP_LE = 17,
    QUERY_OP_GT = 18,
    QUERY_OP_GE = 19,
    QUERY_OP_HLTYPE = 20,
    QUERY_OP_MERGE = 21,
    QUERY_OP_AND = 22,
    QUERY_OP_OR = 23,
    QUERY_OP_NOT = 24,
    QUERY_OP_COUNT = 24
};

/* Tokens returned by query_yylex; 0 is the end of the input, QUERY_TOK_ERROR a scanner
 * failure that has already been reported. */
enum {
    QUERY_TOK_ERROR = -1,
    QUERY_TOK_END = 0,
    QUERY_TOK_OR = 257,
    QUERY_TOK_AND,
    QUERY_TOK_NOT,
    QUERY_TOK_COMMA,
    QUERY_TOK_LBRACE,
    QUERY_TOK_RBRACE,
    QUERY_TOK_LPAREN,
    QUERY_TOK_RPAREN,
    QUERY_TOK_EQ,
    QUERY_TOK_NE,
    QUERY_TOK_LT,
    QUERY_TOK_LE,
    QUERY_TOK_GT,
    QUERY_TOK_GE,
    QUERY_TOK_ARROW,
    QUERY_TOK_NUMBER,
    QUERY_TOK_DQSTRING,
    QUERY_TOK_TEXT
};

/* What an evaluation answers: the element itself, its branches, its versions (checked-out
 * ones included), or the one version a selection picks. */
enum {
    QUERY_KIND_ELEM = 1,
    QUERY_KIND_BRANCH = 2,
    QUERY_KIND_VERSION = 3,
    QUERY_KIND_SELECT = 4
};

struct vob_query_node;

/* One argument slot: a token text for operators 1 to 21, a subquery for 22 to 24. */
typedef union vob_query_arg {
    char *text;
    struct vob_query_node *sub;
} vob_query_arg_t;

typedef struct vob_query_node {
    int32_t op;
    int32_t argc;
    vob_query_arg_t *args; /* as many slots as the operator's maximum; unused slots null */
} vob_query_node_t;

/* The argument list the grammar builds for a function node (in the record's area). */
typedef struct vob_query_list {
    int32_t count;
    int32_t capacity;
    char **texts;
} vob_query_list_t;

/* A parsed query; everything it points to lives in area, deleted by query_free. */
typedef struct vob_query {
    stg_area_t area;
    char *expr;
    int32_t expr_ix;     /* byte offset of the next character the scanner reads */
    int32_t token_start; /* byte offset of the last token returned */
    int32_t error;       /* set by query_yyerror */
    vob_query_node_t *root;
} vob_query_t;

/* Row of the operator table. */
typedef struct vob_query_op_info {
    const char *name;
    int32_t min_args;
    int32_t max_args;
    int32_t subqueries; /* non-zero: the arguments are subquery nodes */
    const char *usage;
} vob_query_op_info_t;

/* Catalog indexes of "vob/query". */
enum {
    QUERY_MSG_INVALID = 0,       /* query text */
    QUERY_MSG_MANY_VERSIONS = 1, /* element */
    QUERY_MSG_SYNTAX = 2,        /* 1-based byte position */
    QUERY_MSG_UNKNOWN_OP = 3,    /* name */
    QUERY_MSG_TOO_MANY = 4,      /* operator */
    QUERY_MSG_NOT_SUPPORTED = 5,
    QUERY_MSG_DUMP_TEXT = 6,
    QUERY_MSG_DUMP_QUOTED = 7,
    QUERY_MSG_DUMP_NUMBER = 8,
    QUERY_MSG_NOT_ENOUGH = 9, /* operator */
    QUERY_MSG_LEXICAL = 10,   /* character, 1-based byte position */
    QUERY_MSG_NEEDS_MERGE = 11
};

#ifdef __cplusplus
extern "C" {
#endif

/* The "vob/query" catalog (library "vob_lib", 12 texts). */
const imsg_msg_table_t *_query_vob_msg_table_adr(void);

/* The operator table row of op (0 to 24; row 0 has an empty name); null outside. */
const vob_query_op_info_t *query_op_info(int op);

/* Parses text into a new record stored in *query: 0. A text that is no query prints what
 * is wrong, then message 0 with the text, and returns 1001 (*query untouched). Null
 * arguments: 1072. The text is copied. */
tbs_status_t query_parse(const char *text, vob_query_t **query);
/* Deletes the record's area and clears *query: 0; a null record is an internal error, 1001. */
tbs_status_t query_free(vob_query_t **query);

/* Node builders of the grammar, allocating in the area of the record being parsed; null
 * when no parse is running or memory runs out. query_build_func_node prints message 3, 4 or
 * 9 and answers null for an unknown name or a wrong argument count.
 * query_build_add_to_list appends text to list (a new list when null). */
vob_query_node_t *query_build_node(int op, void *arg1, void *arg2);
vob_query_node_t *query_build_func_node(const char *name, vob_query_list_t *list);
vob_query_list_t *query_build_add_to_list(vob_query_list_t *list, char *text);

/* Lists the 24 operators in the collation order of their names. Start with *iterator null;
 * each call gives the next name and usage text; the call after the last frees the iterator
 * and sets it to null without writing the outputs. */
void query_next_op(void **iterator, const char **name, const char **usage);

/* Splits a version-id string ending in a query into the branch path before the last
 * separator (outside strings and braces) and what follows it. No separator: empty head and
 * the whole text as tail. A part that does not fit its buffer: internal error, 1084. */
tbs_status_t query_strip_query(const char *text, size_t head_size, char *head, size_t tail_size, char *tail);

/* Evaluates query against element (meta type 5 or 2) and stores the dbids of the matching
 * objects of kind (QUERY_KIND_*), at most max of them (negative: no limit), in slot order, in
 * a new array of area (area 1: the heap, freed with stg_free) with their count; nothing
 * matching leaves a null array and 0. object, when not 0, restricts the evaluation to a
 * branch of the element (kinds 2 to 4) or one of its versions (kinds 3 and 4). The whole
 * evaluation is one read transaction, restarted between batches of its long walks. Unknown
 * type, pool or other names satisfy nothing. Statuses: 1001 after message 0 (an invalid date
 * of "created_since", with the accepted forms), 1 (a selection without a branch finding two
 * versions not checked out) or 3 (an unknown hyperlink direction or comparison word), and
 * after an internal error (null query or element, kind out of range, an element or object
 * of the wrong meta type, an object of another element); 1072 for null outputs or area 0;
 * any read failure of a predicate. The query is not changed. */
tbs_status_t query_eval(const vob_query_t *query, vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t object, int kind,
                        int max, stg_area_t area, tbs_dbid_t **array, int *count);

/* The parser over the current record: 0 when the text is a query (the record's root set),
 * non-zero otherwise. */
int query_yyparse(void);
/* The next token of the current record; its text (tokens from "==" on) in query_yylval. */
int query_yylex(void);
/* Prints the syntax-error message at the last token read and sets the record's error flag. */
void query_yyerror(const char *message, int ignored);
extern char *query_yylval;

#ifdef __cplusplus
}
#endif

#endif
