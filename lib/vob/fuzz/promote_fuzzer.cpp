// Decodes arbitrary bytes with one of the promote protocol's decoders, chosen by the first
// byte: the requests in the order of the protocol's list, then the replies; what was decoded
// is released.
#include <cstddef>
#include <cstdint>

#include "hvtest/fuzz_decode.h"
#include "vobstorlib/promote.h"

namespace {

template <class Record>
void decode(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size) {
    hvtest::fuzz_decode(decoder, data, size, [](xdrproc_t proc, void *record) { xdr_free(proc, record); });
}

using Decoder = void (*)(const uint8_t *, size_t);

#define PROMOTE_REQ_DECODER(record) \
    [](const uint8_t *data, size_t size) { decode(xdr_promote_##record##_req_t, data, size); },
#define PROMOTE_REPLY_DECODER(record) \
    [](const uint8_t *data, size_t size) { decode(xdr_promote_##record##_reply_t, data, size); },

constexpr Decoder kDecoders[] = {PROMOTE_REQUESTS(PROMOTE_REQ_DECODER) PROMOTE_REPLIES(PROMOTE_REPLY_DECODER)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hvtest::fuzz_dispatch(kDecoders, data, size);
    return 0;
}
