/* Fork server of the host program: started once per test process ("hvstandins --zygote FD"),
 * it forks each stand-in from an already loaded and initialised host instead of a fresh exec.
 *
 * One request is one message on a unix SOCK_SEQPACKET socket, NUL-separated words:
 *   descriptor-limit  umask  working-directory  argc  argv...  environment...
 * with the ready pipe's write end attached (SCM_RIGHTS). The answer is one int32: the
 * stand-in's pid, or a negated errno. The stand-in is a grandchild of the server; the
 * requester, a child subreaper, receives it as its own child. */
#ifndef STANDIN_FORK_SERVER_H
#define STANDIN_FORK_SERVER_H

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace standin {

/* Largest request; a larger one is not sent (the caller execs instead). */
constexpr std::size_t kForkRequestMax = 128 * 1024;

struct ForkRequest {
    rlim_t descriptor_limit = 0;  // 0 keeps the server's
    mode_t umask = 022;
    std::string directory;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
};

std::string encode_fork_request(const ForkRequest &request);
/* nullopt when the message is not a whole, well-formed request. */
std::optional<ForkRequest> decode_fork_request(const char *data, std::size_t size);

/* Puts `fd` on `target` without close-on-exec (async-signal-safe); false on failure. */
bool put_descriptor_on(int fd, int target);

using HostMain = int (*)(int argc, char **argv);

/* Serves requests on `socket` until the requester closes its end; returns the exit status
 * for the server. Each stand-in waits until it is the requester's child, dies with the
 * requester, puts the ready pipe on `ready_fd` and ends with exit(host_main(argv)). */
int serve_fork_requests(int socket, int ready_fd, HostMain host_main);

}  // namespace standin

#endif
