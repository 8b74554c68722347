/* The command channel of a host that a test process may hand from one test to the next
 * (hvstandins --command-fd): a unix SOCK_SEQPACKET socket, one message per line below.
 *   host -> test  "ready port=N\n"  once serving: at start and after each start request
 *   test -> host  "park"            the host stops and drops its programs: every connection
 *                                   closed, every registration removed, nothing left of
 *                                   their state
 *   host -> test  "parked\n"
 *   test -> host  a start request   the programs of the command line made again, with its
 *                                   switches and limits, on a new $HELVANE_HOME
 *   end of file                     the host stops and exits with status 0 */
#ifndef STANDIN_COMMAND_CHANNEL_H
#define STANDIN_COMMAND_CHANNEL_H

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace standin {

constexpr const char *kParkRequest = "park";
constexpr const char *kParkedAnswer = "parked\n";
/* Largest request on the channel. */
constexpr std::size_t kCommandMax = 16 * 1024;

/* What a parked host starts again with: NUL-separated words "start", home, umask, working
 * directory (empty: left as it is). */
struct StartRequest {
    std::string home;
    mode_t umask = 022;
    std::string directory;
};

std::string encode_start_request(const StartRequest &request);
/* nullopt when the message is not a whole, well-formed start request. */
std::optional<StartRequest> decode_start_request(const char *data, std::size_t size);

}  // namespace standin

#endif
