// Decodes arbitrary bytes with one of the VOB library's decoders of outside input, chosen by
// the first byte: every request and reply record of the VOB-server protocol declaration and
// the operation-log entry body; what was decoded is released.
#include <cstddef>
#include <cstdint>

#include "hvtest/fuzz_decode.h"
#include "vobstorlib/oplog.h"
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
void discard(void *, const char *) {}

// A refused body prints why; the fuzzer runs without that output. A body that decodes is
// also printed by the text dump (identifiers not looked up).
void decode_oplog_body(const uint8_t *data, size_t size) {
    static const bool quiet = (imsg_redirect_output(discard, nullptr, discard, nullptr), true);
    (void)quiet;
    vob_oplog_data_t body;
    vob_oplog_data_t *decoded = nullptr;
    if (oplog_decode_data(reinterpret_cast<const char *>(data), static_cast<u_int>(size), &body, &decoded) ==
        TBS_ST_OK) {
        oplog_dump_data(nullptr, decoded, 0, nullptr);
        oplog_decode_free(&decoded);
    }
}

// Each seed of the corpus starts with its decoder's index: the requests in the order of the
// protocol lists, the log body (index 20), the encoder-only requests, the replies, the
// encoder-only replies. A new record moves the seeds after it.
constexpr Decoder kDecoders[] = {VOBSVR_REQUESTS(VOBSVR_REQ_DECODER) decode_oplog_body,
                                     VOBSVR_EXPORTED_REQUESTS(VOBSVR_REQ_DECODER) VOBSVR_REPLIES(VOBSVR_REPLY_DECODER)
                                         VOBSVR_EXPORTED_REPLIES(VOBSVR_REPLY_DECODER)};
#define VOBSVR_COUNT(...) +1
static_assert(0 VOBSVR_REQUESTS(VOBSVR_COUNT) == 20, "the log body's seeds begin with 20");
#undef VOBSVR_COUNT

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hvtest::fuzz_dispatch(kDecoders, data, size);
    return 0;
}
