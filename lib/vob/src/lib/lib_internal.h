// Routines of the library's own housekeeping that are not exported.
#ifndef VOBSTORLIB_LIB_INTERNAL_H
#define VOBSTORLIB_LIB_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "kssvclib/ks_xdr.h"

/* The version line into buffer (size bytes); the length the whole line needs. */
int lib_sprint_verid(char *buffer, size_t size);
/* The notice lines, null-terminated. */
const char *const *lib_notice_lines(void);
/* Non-zero once any thread's block has been made. */
int tls_block_allocated(void);
/* An optional 32-bit value: 0 on the wire is a null pointer; a decoded non-zero value lands
 * in a fresh heap cell (stg_malloc) handed to the caller. 1 on success; 0 also when the
 * cell or the thread's block cannot be had. */
bool_t xdr_u_long_ptr(XDR *xdrs, uint32_t **value);

#endif
