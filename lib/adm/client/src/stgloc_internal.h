// Helpers shared by the storage-location modules.
#ifndef ADMPROPLIB_STGLOC_INTERNAL_H
#define ADMPROPLIB_STGLOC_INTERNAL_H

#include <string>

#include "kssvclib/imsg.h"

namespace stglocx {

// The "stgloc" catalog.
const imsg_msg_table_t *catalog();

// The marker file's path in directory.
std::string marker_path(const char *directory);

}  // namespace stglocx

#endif
