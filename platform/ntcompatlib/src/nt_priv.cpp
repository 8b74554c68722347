// Administrative rights of the calling process on this host.
#include "ntcompatlib/nt_priv.h"

#include "kssvclib/credutl.h"

extern "C" int nt_is_privileged(void) { return credutl_is_privileged(nullptr); }

extern "C" int nt_is_administrators(void) { return credutl_is_administrator(nullptr); }
