/* Resource libraries of the user's language. */
#ifndef NTCOMPATLIB_NT_RESOURCE_H
#define NTCOMPATLIB_NT_RESOURCE_H

#include "ntcompatlib/win_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The resource library of module for the user's language, or null when the module's own
 * resources serve (always: one language is shipped). flags: pass 0. */
HINSTANCE nt_load_resource_dll(HINSTANCE module, int flags);

#ifdef __cplusplus
}
#endif

#endif
