// Decodes arbitrary bytes with one of the view library's decoders of outside input, chosen
// by the first byte: every record of the view-server protocol, in both directions, the four
// encoded view records, and the entries of a streamed directory reply with the check a load
// makes of their names; what was decoded is released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "hvtest/fuzz_decode.h"
#include "kssvclib/fileutl.h"
#include "viewclilib/view_proc_table.h"
#include "viewclilib/view_rview.h"
#include "viewclilib/view_wire.h"
#include "viewclilib/view_ws_disk.h"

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

// The entries of a readdir reply as a load walks them: a name it accepts, joined to a
// directory, must stay that directory's one last name whatever "." and ".." resolve.
void readdir_names(const uint8_t *data, size_t size) {
    const char *buffer = reinterpret_cast<const char *>(data);
    for (u_int at = 0; at < size;) {
        view_stream_entry_t entry{};
        const u_int length =
            view_stream_unpack(VIEW_STREAM_READDIR, buffer + at, static_cast<u_int>(size - at), &entry);
        if (length == 0) break;
        at += length;
        const std::string name(entry.name, entry.name_length);
        if (ws_wso_leaf_ok(name.data(), name.size()) == 0) continue;
        const std::string joined = "\\dir\\" + name;
        std::string resolved = joined;
        std::string dir(joined.size() + 1, '\0');
        std::string leaf(joined.size() + 1, '\0');
        if (fileutl_remove_embedded_dots(resolved.data()) != TBS_ST_OK || resolved.c_str() != joined ||
            fileutl_strip_leaf(joined.c_str(), dir.size(), dir.data(), leaf.size(), leaf.data()) != TBS_ST_OK ||
            std::strcmp(dir.c_str(), "\\dir") != 0 || name != leaf.c_str()) {
            __builtin_trap();
        }
    }
}

using Decoder = void (*)(const uint8_t *, size_t);

#define VIEW_RECORD_DECODER(record) [](const uint8_t *data, size_t size) { decode(xdr_##record, data, size); },

// Each seed of the corpus starts with its decoder's index: the encoded view records, the
// records of view_wire.h, the declared records in declared order, then the readdir names. A
// new record moves the seeds after it.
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
    VIEW_RECORDS(VIEW_RECORD_DECODER)
    readdir_names};
static_assert(sizeof kDecoders / sizeof kDecoders[0] <= 256, "one byte chooses the decoder");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hvtest::fuzz_dispatch(kDecoders, data, size);
    return 0;
}
