// Feeds arbitrary text to the recognition of container pathnames met while scanning a pool.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vobstorlib/pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string pathname(reinterpret_cast<const char *>(data), size);
    int is_container = -1;
    int is_source = -1;
    if (pool_check_source_container_pname(nullptr, 0, pathname.c_str(), &is_container, &is_source) != TBS_ST_OK ||
        is_container < is_source || is_container > 1 || is_source < 0) {
        __builtin_trap();
    }
    return 0;
}
