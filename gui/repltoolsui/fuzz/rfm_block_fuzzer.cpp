// Feeds arbitrary bytes to the readers of the blocks another process sends to the mastership
// dialogs: the status record (first byte even) and the request block (first byte odd).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hvtest/fuzz_decode.h"
#include "repltoolsui/repltoolsui.h"

namespace {

void status_record(const uint8_t *data, size_t size) {
    rfm_status_view view{};
    if (!rfm_read_status_record(data, size, &view)) return;
    // Every text the reader hands out ends inside the block.
    for (const char *text : {view.replica, view.object, view.message, view.result_text}) {
        const auto *start = reinterpret_cast<const uint8_t *>(text);
        if (start < data || start >= data + size || std::memchr(start, '\0', size - (start - data)) == nullptr) {
            __builtin_trap();
        }
    }
}

void request_block(const uint8_t *data, size_t size) {
    rfm_request request;
    if (rfm_read_request_block(data, size, &request) && rfm_build_request_block(request).size() > size + 32) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static void (*const decoders[])(const uint8_t *, size_t) = {status_record, request_block};
    hvtest::fuzz_dispatch(decoders, data, size);
    return 0;
}
