// The checker's catalogs and the indexes of the texts its modules print.
#ifndef VOBSTORLIB_SRC_CK_CK_MSG_H
#define VOBSTORLIB_SRC_CK_CK_MSG_H

#include "kssvclib/imsg.h"

extern "C" {
const imsg_msg_table_t *_ck_cmsg_vob_msg_table_adr(void);
const imsg_msg_table_t *_ck_elem_vob_msg_table_adr(void);
const imsg_msg_table_t *_ck_do_vob_msg_table_adr(void);
const imsg_msg_table_t *_ck_pool_vob_msg_table_adr(void);
const imsg_msg_table_t *_ck_pool_roots_vob_msg_table_adr(void);
}

// "vob/ck_cmsg"
enum {
    CK_CMSG_FIXING_PROTECTIONS = 0,
    CK_CMSG_FIXING_ONE = 1,
    CK_CMSG_SKIP_PROTECTIONS = 2,
    CK_CMSG_SKIP_MISSING = 3,
    CK_CMSG_SERVER_CANT_PROTECT = 4,
    CK_CMSG_CANT_PROTECT = 5,
    CK_CMSG_FIX_DISABLED = 6,
    CK_CMSG_CONT_LINE = 8,
    CK_CMSG_INITIAL_STATUS = 9,
    CK_CMSG_FINAL_STATUS = 10,
    CK_CMSG_CANT_PROCEED = 12,
    CK_CMSG_CALL_SUPPORT = 13,
    CK_CMSG_MALFORMED_PNAME = 15,
    CK_CMSG_BANNER_OPEN = 16,
    CK_CMSG_BANNER_CLOSE = 17,
    CK_CMSG_NO_LOG_SET = 18,
    CK_CMSG_NO_LOG = 19,
    CK_CMSG_VERSION_MISMATCH = 20,
    CK_CMSG_PROBLEM_REPORT = 21,
    CK_CMSG_ROOTS_LACK_IDENTITY = 22,
    CK_CMSG_USE_SETUP = 23,
    CK_CMSG_NOT_ON_HOST = 26,
    CK_CMSG_VOB_NOT_LOCKED = 29,
};

// "vob/ck_do"
enum {
    CK_DO_DELETE_QUESTION = 0,
    CK_DO_NO_SUCH_DO = 1,
    CK_DO_NOT_A_DO = 2,
    CK_DO_PROCESSING = 3,
    CK_DO_DELETING = 4,
    CK_DO_CANT_DELETE = 5,
    CK_DO_NOT_SHARED = 6,
    CK_DO_CHECKING = 7,
};

// "vob/ck_pool"
enum {
    CK_POOL_PROT_TABLE_FULL = 40,
    CK_POOL_WORD_MISPROTECTED = 87,
    CK_POOL_WORD_MISSING = 88,
    CK_POOL_WORD_UNRECOGNIZED = 89,
};

#endif
