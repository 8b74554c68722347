// Reads arbitrary bytes as a sync-packet header.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fkinfo/fkinfo_hv_pkt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // fmemopen refuses an empty buffer; an empty file reads the same.
    static const uint8_t empty = 0;
    FILE *file = fmemopen(const_cast<uint8_t *>(size > 0 ? data : &empty), size > 0 ? size : 1, "rb");
    if (file == nullptr) {
        return 0;
    }
    if (size == 0) {
        std::fgetc(file);
    }
    fkinfo_hv_pkt_header_t header{};
    int major = 0;
    if (fkinfo_hv_pkt_read_import_header_no_xdr(file, 1, &major, &header) == 0) {
        fkinfo_hv_pkt_finish_import_header_no_xdr(file, &header);
    }
    std::fclose(file);
    return 0;
}
