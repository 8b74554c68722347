// Decodes arbitrary bytes with one of the view library's decoders of outside input, chosen
// by the first byte: every record of the view-server protocol, in both directions, and the
// four encoded view records; what was decoded is released.
#include <cstddef>
#include <cstdint>

#include "hvtest/fuzz_decode.h"
#include "viewclilib/view_proc_table.h"
#include "viewclilib/view_rview.h"

namespace {

template <class Record>
void decode(bool_t (*decoder)(XDR *, Record *), const uint8_t *data, size_t size) {
    hvtest::fuzz_decode(decoder, data, size, [](xdrproc_t proc, void *record) { xdr_free(proc, record); });
}

template <class Record>
void rview(tbs_status_t (*decoder)(u_int, const char *, Record *), const uint8_t *data, size_t size) {
    Record record{};
    decoder(static_cast<u_int>(size), reinterpret_cast<const char *>(data), &record);
}

using Decoder = void (*)(const uint8_t *, size_t);

#define VIEW_RECORD_DECODER(record) [](const uint8_t *data, size_t size) { decode(xdr_##record, data, size); },

// Each seed of the corpus starts with its decoder's index: the encoded view records, the
// records of view_wire.h, then the declared records in declared order. A new record moves
// the seeds after it.
constexpr Decoder kDecoders[] = {
    [](const uint8_t *data, size_t size) { rview(rview_vstat_decode, data, size); },
    [](const uint8_t *data, size_t size) { rview(rview_dirent_decode, data, size); },
    [](const uint8_t *data, size_t size) { rview(rview_scope_decode, data, size); },
    [](const uint8_t *data, size_t size) { rview(rview_synceleminfo_decode, data, size); },
    VIEW_RECORD_DECODER(view_hdr_req_t)
    VIEW_RECORD_DECODER(view_hdr_reply_t)
    VIEW_RECORD_DECODER(view_set_attr_t)
    VIEW_RECORD_DECODER(view_bld_session_free_req_t)
    VIEW_RECORD_DECODER(view_readdir_reply_t)
    VIEW_RECORD_DECODER(view_readdir_ext_reply_t)
    VIEW_RECORD_DECODER(view_readdir_plus_reply_t)
    VIEW_RECORD_DECODER(view_inventory_reply_t)
    VIEW_RECORDS(VIEW_RECORD_DECODER)};
static_assert(sizeof kDecoders / sizeof kDecoders[0] <= 256, "one byte chooses the decoder");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hvtest::fuzz_dispatch(kDecoders, data, size);
    return 0;
}
