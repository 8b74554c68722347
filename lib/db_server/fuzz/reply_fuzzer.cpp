// Decodes arbitrary bytes with every declared result decoder, and with every argument decoder
// a server runs, releasing what each got.
#include <cstddef>
#include <cstdint>

#include "dbwirelib/db_proc_table.h"
#include "rpcrtlib/xdr_ez.h"

namespace {

template <class Record>
void decode(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size) {
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, reinterpret_cast<const char *>(data), static_cast<u_int>(size));
    Record record{};
    decoder(xdrs, &record);
    xdr_ez_free(reinterpret_cast<xdrproc_t>(decoder), &record, 0);
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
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
