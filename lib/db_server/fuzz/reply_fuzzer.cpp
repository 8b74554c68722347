// Decodes arbitrary bytes with one of the declared result decoders or the argument decoders a
// server runs, releasing what it got. The first two bytes (big-endian, modulo the number of
// decoders) choose it: the procedure's place in the declaration times two, plus 1 for its
// arguments.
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

using Decoder = void (*)(const uint8_t *, size_t);

#define DB_FUZZ_DECODERS(number, name)                                                   \
    [](const uint8_t *data, size_t size) { decode(xdr_##name##_V3_back, data, size); }, \
        [](const uint8_t *data, size_t size) { decode(xdr_##name##_V3_over, data, size); },
constexpr Decoder kDecoders[] = {DB_PROCEDURES(DB_FUZZ_DECODERS)};
#undef DB_FUZZ_DECODERS

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hvtest::fuzz_dispatch<2>(kDecoders, data, size);
    return 0;
}
