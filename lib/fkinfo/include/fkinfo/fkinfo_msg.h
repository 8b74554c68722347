/* The library's shared catalog "fkinfo" and its version line. */
#ifndef FKINFO_FKINFO_MSG_H
#define FKINFO_FKINFO_MSG_H

#include "kssvclib/imsg.h"

/* Indexes of the catalog "fkinfo" (library "fkinfo_lib", facility 1). */
enum {
    FKINFO_MSG_NAME_TOO_LONG = 0,       /* name component */
    FKINFO_MSG_DCT_FREAD = 1,
    FKINFO_MSG_PKT_TOO_NEW = 2,         /* path */
    FKINFO_MSG_CANT_ACCESS = 3,         /* path, error text */
    FKINFO_MSG_NOT_A_FILE = 4,          /* path */
    FKINFO_MSG_CANT_OPEN_PKT = 5,       /* path, error text */
    FKINFO_MSG_CANT_CHECK_DCT = 6,      /* path */
    FKINFO_MSG_NO_READ_STREAM = 7,
    FKINFO_MSG_NO_WRITE_STREAM = 8,
    FKINFO_MSG_BAD_FILE_TYPE = 9,
    FKINFO_MSG_ENV_NOT_ALLOWED = 10,    /* variable name */
    FKINFO_MSG_BAD_JOB_ID = 11,         /* text */
    FKINFO_MSG_NO_ATTRIBUTE_KEY = 12,   /* replica */
    FKINFO_MSG_NOT_REPLICATED = 13,     /* replica */
    FKINFO_MSG_UNRECOGNIZABLE = 14      /* text */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The catalog "fkinfo" (static). */
const imsg_msg_table_t *_fkinfo_fkinfo_msg_table_adr(void);

/* Prints "replinfolib", its version and its build date as one plain line. */
void replinfolib_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
