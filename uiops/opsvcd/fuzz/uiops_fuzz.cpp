// Fuzzes what arrives over the explorer-operations channel; the first byte picks the decoder:
// 0 a request, 1 a reply, 2 to 6 the argument parsers of deliver, rebase, update, vtree and
// history.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dmxop/dmx_op.h"
#include "kssvclib/imsg.h"
#include "opsvcd/cmdsyn_ops.h"

namespace {

// Swallows every message so parse errors print nothing while fuzzing.
void discard(void *, const char *) {}

// Each call gets a fresh 4096-byte area and deletes it afterwards, so the records' copies do not
// pile up across inputs. Codes 2 to 5 pick deliver, rebase, update and vtree; any other code, in
// practice 6, picks history.
void parse_arguments(uint8_t parser, const std::string &text) {
    stg_area_t area = stg_create_area(4096);
    switch (parser) {
    case 2: {
        cmdsyn_deliver_rec_t record;
        cmdsyn_deliver(text.c_str(), area, &record);
        break;
    }
    case 3: {
        cmdsyn_rebase_rec_t record;
        cmdsyn_rebase(text.c_str(), area, &record);
        break;
    }
    case 4: {
        cmdsyn_update_rec_t record;
        cmdsyn_update(text.c_str(), area, &record);
        break;
    }
    case 5: {
        cmdsyn_vtree_rec_t record;
        cmdsyn_vtree(text.c_str(), area, &record);
        break;
    }
    default: {
        cmdsyn_history_rec_t record;
        int kind = 0;
        // kind receives the object kind that history derives; the value is not inspected.
        cmdsyn_history(text.c_str(), area, &record, &kind);
        break;
    }
    }
    stg_delete_area(area);
}

}  // namespace

// An empty input has no selector byte and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The static initializer redirects output once per process, on the first input.
    static const bool quiet = [] {
        imsg_redirect_output(discard, nullptr, discard, nullptr);
        return true;
    }();
    (void)quiet;
    // For example, the bytes 8, 'a' give decoder 8 % 7 = 1 and the text "a".
    const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
    const uint8_t decoder = data[0] % 7;
    if (decoder == 0) {
        // Follows the service's own decoding order: the outer request pair first, then the op id,
        // args and cwd inside it.
        if (const auto request = dmxop::tag_value(text, "<request_start>", "<request_end>")) {
            if (const auto op = dmxop::tag_value(*request, "<op_id_start>", "<op_id_end>")) {
                (void)dmxop::parse_decimal(*op);
            }
            (void)dmxop::tag_value(*request, "<args_start>", "<args_end>");
            (void)dmxop::tag_value(*request, "<cwd_start>", "<cwd_end>");
        }
    } else if (decoder == 1) {
        if (const auto value = dmxop::tag_value(text, "<response_start>", "<response_end>")) {
            (void)dmxop::parse_decimal(*value);
        }
    } else {
        // The service hands arguments on as terminated texts.
        parse_arguments(decoder, std::string(text.substr(0, text.find('\0'))));
    }
    // Every input answers 0.
    return 0;
}
