// Decodes arbitrary bytes with one VOB-server record decoder, chosen by the first byte
// among every request and reply record of the protocol declaration, releasing what it got.
#include <cstddef>
#include <cstdint>

#include "hvtest/fuzz_decode.h"
#include "vobstorlib/vobsvr.h"

namespace {

template <class Record>
void decode(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size) {
    hvtest::fuzz_decode(decoder, data, size, [](xdrproc_t proc, void *record) { xdr_free(proc, record); });
}

using Decoder = void (*)(const uint8_t *, size_t);

#define VOBSVR_REQ_DECODER(record) \
    [](const uint8_t *data, size_t size) { decode(xdr_vobsvr_##record##_req_t, data, size); },
#define VOBSVR_REPLY_DECODER(record, rule) \
    [](const uint8_t *data, size_t size) { decode(xdr_vobsvr_##record##_reply_t, data, size); },
constexpr Decoder kDecoders[] = {VOBSVR_REQUESTS(VOBSVR_REQ_DECODER) VOBSVR_REPLIES(VOBSVR_REPLY_DECODER)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hvtest::fuzz_dispatch(kDecoders, data, size);
    return 0;
}
