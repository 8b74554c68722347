/* Fork server of the host program: started once per test process ("hvstandins --zygote FD"),
 * it forks each stand-in from an already loaded and initialised host instead of a fresh exec.
 *
 * One request is one message on a unix SOCK_SEQPACKET socket, NUL-separated words:
 *   descriptor-limit  umask  working-directory  argc  argv...  environment...
 * with the ready pipe's write end attached (SCM_RIGHTS). The answer is one int32: the
 * stand-in's pid, or a negated errno. The stand-in is forked as the server's sibling: the
 * requester's own child, which it reaps. */
#ifndef STANDIN_FORK_SERVER_H
#define STANDIN_FORK_SERVER_H

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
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

/* One message on a SOCK_SEQPACKET socket over the caller's bytes, with room for one
 * attached descriptor (SCM_RIGHTS). */
class DescriptorMessage {
public:
    DescriptorMessage(void *data, std::size_t size);
    DescriptorMessage(const DescriptorMessage &) = delete;
    DescriptorMessage &operator=(const DescriptorMessage &) = delete;

    /* Sends all the bytes with `fd` attached; false otherwise (errno). */
    bool send(int socket, int fd);
    /* Receives one message into the bytes: its size, 0 at end of file, -1 on error (errno).
     * `*fd` is the attached descriptor (close-on-exec) or -1; `*whole` is false when the
     * message or its descriptors did not fit. */
    ssize_t receive(int socket, int *fd, bool *whole);

private:
    struct iovec data_;
    alignas(struct cmsghdr) char control_[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr header_ {};
};

/* Puts `fd` on `target` without close-on-exec (async-signal-safe); false on failure. */
bool put_descriptor_on(int fd, int target);

using HostMain = int (*)(int argc, char **argv);

/* The value of `key` in /proc/self/status ("Umask", "Threads", ...), empty if absent. */
std::string own_status_field(const std::string &key);

/* Serves requests on `socket` until the requester closes its end; returns the exit status
 * for the server, which must have one thread. Each stand-in dies with the requester, puts
 * the ready pipe on `ready_fd` and ends with exit(host_main(argv)). */
int serve_fork_requests(int socket, int ready_fd, HostMain host_main);

}  // namespace standin

#endif
