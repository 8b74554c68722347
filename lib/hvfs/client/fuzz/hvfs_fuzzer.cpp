// Decodes arbitrary bytes with one file-server record decoder, chosen by the first byte
// among every request and reply record of the protocol declaration (the stand-in's request
// decoders and the client's reply decoders), releasing what it got.
#include <cstddef>
#include <cstdint>

#include "fsrvclilib/hvfs.h"
#include "hvtest/fuzz_decode.h"

namespace {

template <class Record>
void decode(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size) {
    hvtest::fuzz_decode(decoder, data, size, [](xdrproc_t proc, void *record) { xdr_free(proc, record); });
}

using Decoder = void (*)(const uint8_t *, size_t);

#define HVFS_REQ_DECODER(record) \
    [](const uint8_t *data, size_t size) { decode(xdr_hvfs_##record##_req_t, data, size); },
#define HVFS_REPLY_DECODER(record) \
    [](const uint8_t *data, size_t size) { decode(xdr_hvfs_##record##_reply_t, data, size); },
constexpr Decoder kDecoders[] = {HVFS_REQUESTS(HVFS_REQ_DECODER) HVFS_REPLIES(HVFS_REPLY_DECODER)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hvtest::fuzz_dispatch(kDecoders, data, size);
    return 0;
}
