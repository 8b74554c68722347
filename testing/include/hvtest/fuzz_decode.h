// Fuzz helper: decodes bytes into a zeroed record with a decoder and releases the record.
#ifndef HVTEST_FUZZ_DECODE_H
#define HVTEST_FUZZ_DECODE_H

#include <cstddef>
#include <cstdint>

#include "kssvclib/ks_xdr.h"

namespace hvtest {

/* release runs the decoder in free mode over the record (xdr_free or xdr_ez_free form). */
template <class Record, class Release>
void fuzz_decode(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size, Release release) {
    XDR *xdrs = ks_xdr_new();
    xdrstg_create_decode_buf(xdrs, reinterpret_cast<const char *>(data), static_cast<u_int>(size));
    Record record{};
    decoder(xdrs, &record);
    release(reinterpret_cast<xdrproc_t>(decoder), &record);
    ks_xdr_destroy(xdrs);
    ks_xdr_delete(xdrs);
}

/* Hands the input after its first Width bytes to one of the decoders, chosen by those bytes
 * read as a big-endian number, modulo the number of decoders. */
template <std::size_t Width = 1, class Decoder, std::size_t N>
void fuzz_dispatch(const Decoder (&decoders)[N], const uint8_t *data, std::size_t size) {
    if (size < Width) return;
    std::size_t selector = 0;
    for (std::size_t i = 0; i < Width; ++i) selector = selector << 8 | data[i];
    decoders[selector % N](data + Width, size - Width);
}

}  // namespace hvtest

#endif
