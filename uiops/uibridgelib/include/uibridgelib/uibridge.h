/* The bridge to the explorer operations service opsvcd. */
#ifndef UIBRIDGELIB_UIBRIDGE_H
#define UIBRIDGELIB_UIBRIDGE_H

#include "kssvclib/imsg.h"

#pragma GCC visibility push(default)
#ifdef __cplusplus
extern "C" {
#endif

/* Runs an explorer operation (0 none, 1 deliver, 2 find merge, 3 history, 4 rebase,
 * 5 update, 6 version tree) with the operation's argument text in the user's service,
 * starting the service hidden when it does not run (announced unless quiet is non-zero) and
 * waiting for it. The request carries this process's working directory. 0 when the operation
 * succeeded; 1 when it failed, the service could not be started or reached, or the reply was
 * unreadable; else the service's answer. */
int invoke_dmx_ui(int quiet, int operation, const char *arguments);

/* The library's catalog: index 0 "Initializing Dunmore Explorer...". */
const imsg_msg_table_t *_dmxbridge_bridge_msg_table_adr(void);

#ifdef __cplusplus
}
#endif
#pragma GCC visibility pop

#endif
