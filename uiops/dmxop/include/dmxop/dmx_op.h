// The explorer-operations request protocol: one tagged request and one tagged reply per
// connection over the user's channel, and the service's process-identifier file.
#ifndef DMXOP_DMX_OP_H
#define DMXOP_DMX_OP_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dmxop {

// Operation numbers.
enum dmx_op_id_t : int {
    DMX_OP_NONE = 0,
    DMX_OP_DELIVER = 1,
    DMX_OP_FIND_MERGE = 2,
    DMX_OP_HISTORY = 3,
    DMX_OP_REBASE = 4,
    DMX_OP_UPDATE = 5,
    DMX_OP_VTREE = 6
};

// Longest request the service reads; a longer one is answered with 1.
constexpr size_t kMaxRequest = 64 * 1024;
// Longest reply the bridge reads.
constexpr size_t kMaxReply = 4095;

// The text between the first start tag and the first end tag of message, each searched from
// the beginning; none when a tag is missing or the end tag comes before the start tag's end.
std::optional<std::string_view> tag_value(std::string_view message, std::string_view start_tag,
                                          std::string_view end_tag);

// The request text; cwd null leaves the directory fields out.
std::string construct_request(int operation, std::string_view arguments, const char *cwd);
// The reply text of a result.
std::string construct_response(int result);

// A decimal number in the range of a 32-bit signed integer, written as "%d" writes it
// (optional "-", digits, nothing else); none otherwise.
std::optional<int> parse_decimal(std::string_view text);

// Pathname of "opsvcd.pid" in the temporary directory; none when it does not fit.
std::optional<std::string> pid_file_path();

// Pathname of this user's request channel; 0 or an errno value (ENOENT when the login name
// is unknown, EINVAL when it cannot be part of a file name).
int request_channel_path(std::string &path);

}  // namespace dmxop

#endif
