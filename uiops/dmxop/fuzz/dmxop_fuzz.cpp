// Fuzzes the request and reply decoders: the first byte picks one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dmxop/dmx_op.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        // A request as the service takes it apart.
        if (const auto request = dmxop::tag_value(text, "<request_start>", "<request_end>")) {
            if (const auto op = dmxop::tag_value(*request, "<op_id_start>", "<op_id_end>")) {
                (void)dmxop::parse_decimal(*op);
            }
            (void)dmxop::tag_value(*request, "<args_start>", "<args_end>");
            (void)dmxop::tag_value(*request, "<cwd_start>", "<cwd_end>");
        }
    } else if (const auto value = dmxop::tag_value(text, "<response_start>", "<response_end>")) {
        (void)dmxop::parse_decimal(*value);
    }
    return 0;
}
