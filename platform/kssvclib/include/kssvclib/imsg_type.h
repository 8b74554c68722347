/* Formatting a message with the prefix of its kind. */
#ifndef KSSVCLIB_IMSG_TYPE_H
#define KSSVCLIB_IMSG_TYPE_H

#include <stddef.h>

#include "kssvclib/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As imsg_snprintf, with the prefix imsg_print gives the kind ("<app>: Warning: " for 4,
 * "<app>: Error: " for 6, none for the others) in front of the text. Returns the length the
 * whole line needed; negative for an unknown index, a slot without a text or a null literal
 * format (buffer then holds ""). */
int imsg_snprintf_type(int kind, char *buffer, size_t size, const imsg_msg_table_t *catalog, int index, ...);

#ifdef __cplusplus
}
#endif

#endif
