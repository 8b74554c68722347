// Steps shared by the pool check session and the setup run.
#ifndef VOBSTORLIB_SRC_CK_CK_POOL_INT_H
#define VOBSTORLIB_SRC_CK_CK_POOL_INT_H

#include "tbs_status.h"

namespace ck_pool {

// The installed type managers other than "whole_copy" and "directory" must offer
// "get_cont_info"; each that does not is named (ck_pool 95) and counted in *lacking, and any
// such prints ck_pool 103. A listing that fails is returned without further message.
tbs_status_t mgr_support(int *lacking);

}  // namespace ck_pool

#endif
