// Feeds arbitrary bytes to the config-record decoder as a format-1 record; what it accepts must
// compress back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tbssvclib/tbs_cr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tbs_cr_compressed_t in{TBS_CR_FORMAT, static_cast<uint32_t>(size),
                           const_cast<char *>(reinterpret_cast<const char *>(data))};
    cr_t *cr = nullptr;
    if (tbs_cr_compressed_to_cr(&in, STG_AREA_HEAP, &cr) != 0) return 0;
    tbs_cr_compressed_t *out = nullptr;
    if (tbs_cr_to_compressed(cr, STG_AREA_HEAP, &out) != 0 || out->length != size ||
        (size != 0 && std::memcmp(out->bytes, data, size) != 0)) {
        __builtin_trap();
    }
    tbs_cr_free_compressed_stg(STG_AREA_HEAP, out);
    tbs_cr_free_cr_xdr(cr);
    return 0;
}
