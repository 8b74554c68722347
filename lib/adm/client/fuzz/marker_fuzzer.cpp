// Feeds each input to the reader of a storage location's ".stgloc" marker: the input is
// written as the marker of a scratch directory, which stgloc_is_stgloc then reads.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "admproplib/stgloc.h"
#include "kssvclib/imsg.h"

namespace {

void discard(void *, const char *) {}

const std::string &scratch() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/hv_marker_fuzz_XXXXXX";
        const char *made = mkdtemp(pattern);
        imsg_redirect_output(&discard, nullptr, &discard, nullptr);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string marker = scratch() + "/" STGLOC_MARKER;
    std::FILE *file = std::fopen(marker.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    tbs_uuid_t uuid;
    char kind[16];
    stgloc_is_stgloc(scratch().c_str(), &uuid, sizeof kind, kind);
    return 0;
}
