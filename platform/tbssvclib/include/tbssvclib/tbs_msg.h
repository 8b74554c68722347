/* Status texts, the common message catalog and internal-error logging. */
#ifndef TBSSVCLIB_TBS_MSG_H
#define TBSSVCLIB_TBS_MSG_H

#include "kssvclib/imsg.h"
#include "tbs_status.h"

/* Indexes of the common catalog that callers print by name. The index -> text
 * mapping is an interface; an index never changes its meaning. */
enum {
    TBS_MSG_TEXT = 0,              /* "%s" */
    TBS_MSG_LINE_END = 1,          /* "\n" */
    TBS_MSG_TEXT_LINE = 2,         /* "%s\n" */
    TBS_MSG_GAP = 4,
    TBS_MSG_SEPARATOR = 6,
    TBS_MSG_CANT_OPEN = 18,        /* path, error text */
    TBS_MSG_CANT_CLOSE = 19,       /* path, error text */
    TBS_MSG_CANT_READ = 20,        /* path, error text */
    TBS_MSG_CANT_WRITE = 21,       /* path, error text */
    TBS_MSG_CANT_REMOVE = 23,      /* path, error text */
    TBS_MSG_CANT_COPY = 24,        /* from, to, error text */
    TBS_MSG_CANT_ACCESS = 25,      /* path, error text */
    TBS_MSG_CANT_MKDIR = 26,       /* path, error text */
    TBS_MSG_CANT_SYMLINK = 27,     /* link text, path, error text */
    TBS_MSG_CANT_RUN = 29,         /* command line, error text */
    TBS_MSG_INTERNAL = 35,
    TBS_MSG_FAILED_AT = 36,        /* source path, line */
    TBS_MSG_TREE_ELEM = 37,
    TBS_MSG_INVALID_ARG = 38,      /* operation name */
    TBS_MSG_NO_MEMORY = 39,
    TBS_MSG_NO_AREA = 40,
    TBS_MSG_NO_LIST = 41,
    TBS_MSG_NO_MEMORY_2 = 42,
    TBS_MSG_TOO_LONG = 45,
    TBS_MSG_CALL_FAILED = 46,      /* call name, status text */
    TBS_MSG_CALL_FAILED_PATH = 47, /* call name, path, status text */
    TBS_MSG_CR_FORMAT = 48,        /* supported format, record format */
    TBS_MSG_CANT_RENAME = 49,      /* from, to, error text */
    TBS_MSG_CANT_CHMOD = 50,       /* path, error text */
    TBS_MSG_CANT_OPENDIR = 73,     /* path, error text */
    TBS_MSG_SPACER = 78,
    TBS_MSG_CANT_GETCWD = 83,      /* error text */
    TBS_MSG_MNTTAB = 89,           /* error text */
    TBS_MSG_CANT_CHDIR = 92,       /* path, error text */
    TBS_MSG_CANT_CREATE = 93,      /* path, error text */
    TBS_MSG_UNEXPECTED_ARG = 99,   /* argument */
    TBS_MSG_BAD_OPTION = 100,      /* option */
    TBS_MSG_BAD_NUMBER = 101,      /* text */
    TBS_MSG_TOO_FEW_ARGS = 112,    /* operation */
    TBS_MSG_UNKNOWN_OP = 113,      /* operation */
    TBS_MSG_OP_NOT_DONE = 114,
    TBS_MSG_CANT_REPLACE = 116,    /* target, source, error text */
    TBS_MSG_CANT_TMPFILE = 127,    /* error text */
    TBS_MSG_SOFT_MOUNT = 135,      /* parent path */
    TBS_MSG_REPLICA_OFFLINE = 137, /* replica name, status text */
    TBS_MSG_NO_CR = 142,
    TBS_MSG_INTERNAL_AT = 143      /* tag, source path, line, text: tbs_log_int_error */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Text of a status; "Unrecognized error" for a code this layer does not know.
 * Static storage. */
const char *tbs_strerror(tbs_status_t status);

/* Status for a system error number (0 and unknown numbers give TBS_ST_FAILED). */
tbs_status_t tbs_errno2status(int error_number);

/* The common catalog (static). */
const imsg_msg_table_t *_tbs_cmsg_tbs_msg_table_adr(void);

/* Logs an internal error: prints the catalog text at index, formatted with the
 * arguments, as an error naming the tag, the source path and the line, and traces
 * the same line at level 1 under the tag. reserved must be 0. */
void tbs_log_int_error(const char *tag, const imsg_msg_table_t *catalog, int index, const char *source,
                       int line, int reserved, ...);

/* Prints the library's version line as plain output. */
void tbssvclib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
