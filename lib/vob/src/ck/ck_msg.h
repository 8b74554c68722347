// The checker's catalogs and the indexes of the texts its modules print.
#ifndef VOBSTORLIB_SRC_CK_CK_MSG_H
#define VOBSTORLIB_SRC_CK_CK_MSG_H

#include "kssvclib/imsg.h"

extern "C" {
// Declares the accessors for the checker's message tables and the numeric indexes of the texts
// printed from them. Each enum block pairs with one table, as in imsg_print(IMSG_PLAIN,
// _ck_elem_vob_msg_table_adr(), CK_ELEM_PROCESSING, name).
const imsg_msg_table_t *_ck_cmsg_vob_msg_table_adr(void);
const imsg_msg_table_t *_ck_elem_vob_msg_table_adr(void);
const imsg_msg_table_t *_ck_do_vob_msg_table_adr(void);
const imsg_msg_table_t *_ck_pool_vob_msg_table_adr(void);
const imsg_msg_table_t *_ck_pool_roots_vob_msg_table_adr(void);
}

// "vob/ck_cmsg"
enum {
    // The values are catalog indexes with gaps, so a new entry must use the index its catalog text
    // actually has, not the next free number.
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

// "vob/ck_elem"
enum {
    // CK_ELEM_LOCK_COMMENT and CK_ELEM_COMPLETED are read with ck_session::catalog_text to build
    // the lock and unlock comments rather than printed.
    CK_ELEM_LOCK_COMMENT = 0,
    CK_ELEM_COMPLETED = 1,
    CK_ELEM_CANT_UNLOCK = 30,
    CK_ELEM_UNLOCKED = 31,
    CK_ELEM_LOCKED = 32,
    CK_ELEM_GETTING_INFO = 33,
    CK_ELEM_NO_MANAGER = 34,
    CK_ELEM_CHECKING = 35,
    CK_ELEM_MALFORMED_COUNT = 36,
    CK_ELEM_FIX_DISABLED = 37,
    CK_ELEM_FORCE_REBIND = 38,
    CK_ELEM_NO_OPT_REBIND = 39,
    CK_ELEM_NO_SIZE_CHECK = 40,
    CK_ELEM_NO_SUCH_ELEM = 41,
    CK_ELEM_NOT_FILE_ELEM = 42,
    CK_ELEM_PROCESSING = 43,
    CK_ELEM_NEW_NDATA = 44,
    CK_ELEM_HEALTHY = 52,
    CK_ELEM_FIXED_PROTECTIONS = 53,
    CK_ELEM_NO_MODIFICATIONS = 56,
    CK_ELEM_ROOT_NO_DATA = 57,
    CK_ELEM_WRONG_DIR = 59,
    CK_ELEM_ALREADY_LOCKED = 69,
    CK_ELEM_CANT_LOCK = 70,
    CK_ELEM_BYPASS_LOCK = 78,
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
