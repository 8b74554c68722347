// Decodes arbitrary bytes with every declared result decoder, and with every argument decoder
// a server runs, releasing what each got.
#include <cstddef>
#include <cstdint>

#include "dbwirelib/db_proc_table.h"
#include "hvtest/fuzz_decode.h"
#include "rpcrtlib/xdr_ez.h"

namespace {

template <class Record>
void decode(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size) {
    hvtest::fuzz_decode(decoder, data, size, [](xdrproc_t proc, void *record) { xdr_ez_free(proc, record, 0); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
#define DECODE_REPLY(number, name) \
    decode(xdr_##name##_V3_back, data, size); \
    decode(xdr_##name##_V3_over, data, size);
    DB_PROCEDURES(DECODE_REPLY)
#undef DECODE_REPLY
    return 0;
}
