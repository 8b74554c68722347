// Hands the input, after its first byte, to one decoder of the statistics protocol chosen by
// that byte; what decodes is encoded again and released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "srvstatslib/svrstats_proto.h"

namespace {

template <class Record>
void decode_one(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size) {
    std::vector<char> bytes(data, data + size);
    // Zero-initialising lets the final xdr_free see null pointers in any field the decoder never
    // reached.
    Record record{};
    XDR *xdrs = ks_xdr_new();
    ks_xdrmem_create(xdrs, bytes.data(), static_cast<u_int>(bytes.size()), KS_XDR_DECODE);
    const bool decoded = decoder(xdrs, &record) != 0;
    ks_xdr_destroy(xdrs);
    if (decoded) {
        // Only a successfully decoded record is encoded again, into a storage stream starting at
        // 64 bytes on the same handle.
        xdrstg_create(xdrs, 64);
        (void)decoder(xdrs, &record);
        xdrstg_destroy(xdrs);
    }
    ks_xdr_delete(xdrs);
    // This runs even when decoding failed, so memory from a partial decode is released too.
    xdr_free(reinterpret_cast<xdrproc_t>(decoder), &record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An empty input has no selector byte, so nothing is decoded.
    if (size == 0) return 0;
    const uint8_t *rest = data + 1;
    const size_t length = size - 1;
    // The first byte chooses the decoder modulo 9; for example, byte 17 gives 8 and falls to the
    // client record decoder.
    switch (data[0] % 9) {
    case 0:
        decode_one(xdr_svrstats_contact_reply_t, rest, length);
        break;
    case 1:
        decode_one(xdr_svrstats_get_stats_reply, rest, length);
        break;
    case 2:
        decode_one(xdr_svrstats_get_db_stats_reply, rest, length);
        break;
    case 3:
        decode_one(xdr_svrstats_get_connections_reply, rest, length);
        break;
    case 4:
        decode_one(xdr_svrstats_get_db_debug_reply, rest, length);
        break;
    case 5:
        decode_one(ks_xdr_u_long, rest, length);
        break;
    case 6:
        decode_one(xdr_ks_sockaddr_storage_t, rest, length);
        break;
    case 7:
        decode_one(xdr_svrstats_db_stats_t, rest, length);
        break;
    default:
        decode_one(xdr_svrstats_client_t, rest, length);
        break;
    }
    return 0;
}
