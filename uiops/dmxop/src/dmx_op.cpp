// The explorer-operations request protocol.
#include "dmxop/dmx_op.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "kssvclib/fileutl.h"
#include "kssvclib/sysutl.h"
#include "ntcompatlib/nt_pipe.h"

namespace dmxop {

namespace {

// Last component of the system's pipe prefix "\\.\pipe\corvane\quoril\helvane\opsvcd_pipe_request".
constexpr const char *kChannelPrefix = "opsvcd_pipe_request";
// The channel directory in the temporary directory: "opsvcd-<uid>".
constexpr const char *kChannelDirectory = "opsvcd";
// Longest temporary directory the pid file path is made from.
constexpr size_t kMaxTmpdir = 1023;

}  // namespace

// Both tags are searched from the beginning independently: "<a>x<b>" with tags "<a>" and "<b>"
// gives "x", but an end tag that first appears before the start tag, or overlaps it, gives none
// even if another follows.
std::optional<std::string_view> tag_value(std::string_view message, std::string_view start_tag,
                                          std::string_view end_tag) {
    const size_t start = message.find(start_tag);
    const size_t end = message.find(end_tag);
    if (start == std::string_view::npos || end == std::string_view::npos || end < start + start_tag.size()) {
        return std::nullopt;
    }
    return message.substr(start + start_tag.size(), end - start - start_tag.size());
}

// construct_request(3, "a b", nullptr) gives
// "<request_start><op_id_start>3<op_id_end><args_start>a b<args_end><request_end>"; arguments and
// cwd are inserted as they are.
std::string construct_request(int operation, std::string_view arguments, const char *cwd) {
    std::string request = "<request_start><op_id_start>";
    request += std::to_string(operation);
    request += "<op_id_end><args_start>";
    request += arguments;
    request += "<args_end>";
    if (cwd != nullptr) {
        request += "<cwd_start>";
        request += cwd;
        request += "<cwd_end>";
    }
    request += "<request_end>";
    return request;
}

std::string construct_response(int result) {
    return "<response_start>" + std::to_string(result) + "<response_end>";
}

// from_chars reads an optional "-" and digits, reports out-of-range values as an error, and the
// end check rejects trailing text: "12" gives 12, "12x", "-" and "2147483648" give none.
std::optional<int> parse_decimal(std::string_view text) {
    if (text.empty() || text[0] == '+') {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A temporary directory that fileutl_get_tmpdir cannot fit into kMaxTmpdir + 1 bytes, or any other
// failure of it, gives none.
std::optional<std::string> pid_file_path() {
    char tmpdir[kMaxTmpdir + 1];
    if (fileutl_get_tmpdir(tmpdir, sizeof tmpdir) != TBS_ST_OK) {
        return std::nullopt;
    }
    return std::string(tmpdir) + "/opsvcd.pid";
}

// The login name is appended directly to kChannelPrefix; errors from nt_pipe_path are returned as
// they are, and path is set only on success.
int request_channel_path(std::string &path) {
    const char *login = sysutl_myloginname();
    if (login == nullptr || *login == '\0') {
        return ENOENT;
    }
    const std::string name = std::string(kChannelPrefix) + login;
    char buffer[FILEUTL_MAX_PNAME];
    if (const int error = nt_pipe_path(kChannelDirectory, name.c_str(), buffer, sizeof buffer); error != 0) {
        return error;
    }
    path = buffer;
    return 0;
}

}  // namespace dmxop
