/*
 * Turns a StartRequest into one message of four NUL-separated words (the word "start", the home,
 * the umask in decimal and the directory) and back again; decoding refuses any other shape.
 */
#include "standin/command_channel.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace standin {

namespace {

constexpr std::string_view kStartWord = "start";

}  // namespace

std::string encode_start_request(const StartRequest &request) {
    std::string out(kStartWord);
    // The umask goes out as decimal text: 022 is 18 and is sent as "18", which
    // decode_start_request reads back in base 10.
    for (const std::string &word : {request.home, std::to_string(request.umask), request.directory}) {
        out += '\0';
        out += word;
    }
    return out;
}

std::optional<StartRequest> decode_start_request(const char *data, std::size_t size) {
    const std::string_view message(data, size);
    std::vector<std::string_view> words;
    for (std::size_t start = 0;;) {
        const std::size_t end = message.find('\0', start);
        words.push_back(message.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    // Exactly four words: a NUL inside the home or the directory adds a word and is refused. An
    // empty directory passes, and at most four digits keep strtoul in range.
    if (words.size() != 4 || words[0] != kStartWord || words[1].empty() || words[2].empty() || words[2].size() > 4 ||
        words[2].find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const unsigned long mask = std::strtoul(std::string(words[2]).c_str(), nullptr, 10);
    // Four digits allow up to 9999, so this caps the mask at 0777 (511).
    if (mask > 0777) {
        return std::nullopt;
    }
    return StartRequest{std::string(words[1]), static_cast<mode_t>(mask), std::string(words[3])};
}

}  // namespace standin
