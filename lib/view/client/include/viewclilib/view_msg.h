/* The message catalogs of the view library. Texts are printed by index (imsg_print); the
 * indexes the library itself prints from are named here. */
#ifndef VIEWCLILIB_VIEW_MSG_H
#define VIEWCLILIB_VIEW_MSG_H

#include "kssvclib/imsg.h"

/* Indexes of the view catalog. */
enum {
    VIEW_MSG_FIND_IN_LOCD = 35,
    VIEW_MSG_NO_MEMORY = 53,
    VIEW_MSG_WRONG_SERVER = 89,
    VIEW_MSG_SEE_SERVER_LOG = 92,
    VIEW_MSG_START_TIMED_OUT = 93,
    VIEW_MSG_TAG_RGY_INFO = 126,
    VIEW_MSG_UUID_NOT_FOUND = 167,
    VIEW_MSG_SEE_VIEW_LOG = 198,
    VIEW_MSG_TAG = 335,
    VIEW_MSG_CONTACT_ERROR = 336,
    VIEW_MSG_SOCKET = 421,
    /* Name cache, driver control. */
    VIEW_MSG_SET_VIEW_FAILED = 56,
    VIEW_MSG_UNSET_VIEW_FAILED = 172,
    VIEW_MSG_NO_VIEW_ROOT = 330,
    VIEW_MSG_NOBODY_CREDENTIALS = 332,
    VIEW_MSG_CANT_REGISTER_CRED = 334,
    VIEW_MSG_CANT_REGISTER_ALL_VIEWS = 338,
    VIEW_MSG_NAME_CACHE_ALREADY_INITIALIZED = 392,
    VIEW_MSG_NAME_CACHE_CREATION_FAILED = 393
};

#ifdef __cplusplus
extern "C" {
#endif

/* The view catalog (module "view", facility 48): every message this library prints. */
const imsg_msg_table_t *_view_view_msg_table_adr(void);
/* The view database's catalog (module "view/raima", facility 49), carried for other programs. */
const imsg_msg_table_t *_raima_db_view_msg_table_adr(void);
/* The replica-switching tool's catalog (module "view_sr", facility 20), carried for other
 * programs. */
const imsg_msg_table_t *_view_sr_view_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif
