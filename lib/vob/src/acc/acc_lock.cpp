// Access control's per-transaction cache of locked types.
#include <vector>

#include "vobstorlib/acc.h"

namespace {

// Types found locked during the open transaction; kept only while flushing is on.
bool flush_lock_cache = true;
std::vector<tbs_dbid_t> locked_types;

}  // namespace

extern "C" void acc_clear_type_locked(void) {
    if (flush_lock_cache) {
        locked_types.clear();
    }
}
