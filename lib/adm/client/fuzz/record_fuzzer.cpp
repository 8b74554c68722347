// Feeds each input to one decoder of the administration protocol: the first byte chooses the
// procedure (by its place in the table), its low bit the argument or the result record; the
// rest of the input is the record's bytes. A decoded record is freed with its encoder.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "admproplib/adm_proc_table.h"

namespace {

using Decoder = bool (*)(const char *bytes, u_int length);

template <class Record>
bool run(bool_t (*encoder)(XDR *, Record *), const char *bytes, u_int length) {
    Record record;
    std::memset(&record, 0, sizeof record);
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, bytes, length);
    const bool decoded = encoder(xdrs, &record) != 0;
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
    xdr_free(reinterpret_cast<xdrproc_t>(encoder), &record);
    return decoded;
}

#define ADM_FUZZ_DECODERS(number, name)                                                                     \
    [](const char *bytes, u_int length) { return run(xdr_##name##_V1_over, bytes, length); },               \
        [](const char *bytes, u_int length) { return run(xdr_##name##_V1_back, bytes, length); },

const Decoder kDecoders[] = {ADM_PROCEDURES(ADM_FUZZ_DECODERS)};
#undef ADM_FUZZ_DECODERS

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t choice = data[0] % (sizeof kDecoders / sizeof kDecoders[0]);
    kDecoders[choice](reinterpret_cast<const char *>(data + 1), static_cast<u_int>(size - 1));
    return 0;
}
