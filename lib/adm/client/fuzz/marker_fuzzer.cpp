// Feeds each input to the reader of a storage location's ".stgloc" marker: the input is
// written as the marker of a scratch directory (in memory where the host allows), which
// stgloc_is_stgloc then reads.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "admproplib/stgloc.h"
#include "hvtest/fuzz_scratch.h"
#include "kssvclib/imsg.h"

namespace {

void discard(void *, const char *) {}

std::string scratch_dir;

// Leaves the scratch place as it was found.
void remove_scratch() {
    const std::string marker = scratch_dir + "/" STGLOC_MARKER;
    unlink(marker.c_str());
    rmdir(scratch_dir.c_str());
}

const std::string &scratch() {
    static const std::string dir = [] {
        imsg_redirect_output(&discard, nullptr, &discard, nullptr);
        scratch_dir = hvtest::fuzz_scratch_dir("hv_marker_fuzz_");
        if (scratch_dir.empty()) return std::string("/tmp");
        std::atexit(&remove_scratch);
        return scratch_dir;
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
