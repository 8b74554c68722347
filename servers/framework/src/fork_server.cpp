#include "standin/fork_server.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char **environ;

namespace standin {
namespace {

bool parse_number(const std::string &text, unsigned long long *out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return false;
    }
    *out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

void answer(int socket, std::int32_t value) {
    while (send(socket, &value, sizeof value, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

/* The stand-in's side of a request; never returns. */
[[noreturn]] void become_standin(int socket, int ready, int ready_fd, pid_t intermediate, pid_t owner,
                                 ForkRequest &request, HostMain host_main) {
    // Nothing may fail before the requester can reap us: wait until it is our parent.
    while (getppid() == intermediate) {
        const struct timespec pause = {0, 50 * 1000};
        nanosleep(&pause, nullptr);
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != owner) {
        _exit(1);
    }
    // The pipe first: the server's socket may sit on the ready descriptor.
    if (!put_descriptor_on(ready, ready_fd)) {
        _exit(127);
    }
    if (socket != ready_fd) {
        close(socket);
    }
    if (ready != ready_fd) {
        close(ready);
    }
    struct rlimit descriptors {};
    descriptors.rlim_cur = descriptors.rlim_max = request.descriptor_limit;
    if (request.descriptor_limit > 0 && setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
        _exit(127);
    }
    umask(request.umask);
    if (!request.directory.empty() && chdir(request.directory.c_str()) != 0) {
        _exit(127);
    }
    // The strings live on in `request` until exit; the array is never freed, as environ's.
    auto *environment = new std::vector<char *>;
    for (std::string &entry : request.environment) {
        environment->push_back(entry.data());
    }
    environment->push_back(nullptr);
    environ = environment->data();
    std::vector<char *> argv;
    for (std::string &word : request.argv) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::exit(host_main(static_cast<int>(request.argv.size()), argv.data()));
}

}  // namespace

bool put_descriptor_on(int fd, int target) {
    if (fd == target) {
        return fcntl(target, F_SETFD, 0) == 0;
    }
    return dup2(fd, target) == target;
}

std::string encode_fork_request(const ForkRequest &request) {
    std::string out;
    const auto word = [&out](const std::string &text) {
        out += text;
        out += '\0';
    };
    word(std::to_string(request.descriptor_limit));
    word(std::to_string(request.umask));
    word(request.directory);
    word(std::to_string(request.argv.size()));
    for (const std::string &text : request.argv) {
        word(text);
    }
    for (const std::string &text : request.environment) {
        word(text);
    }
    return out;
}

std::optional<ForkRequest> decode_fork_request(const char *data, std::size_t size) {
    if (size == 0 || data[size - 1] != '\0') {
        return std::nullopt;
    }
    std::vector<std::string> words;
    for (std::size_t start = 0; start < size;) {
        const std::size_t length = std::strlen(data + start);
        words.emplace_back(data + start, length);
        start += length + 1;
    }
    unsigned long long limit = 0;
    unsigned long long mask = 0;
    unsigned long long argc = 0;
    if (words.size() < 4 || !parse_number(words[0], &limit) || !parse_number(words[1], &mask) || mask > 0777 ||
        !parse_number(words[3], &argc) || argc == 0 || argc > words.size() - 4) {
        return std::nullopt;
    }
    ForkRequest request;
    request.descriptor_limit = static_cast<rlim_t>(limit);
    request.umask = static_cast<mode_t>(mask);
    request.directory = words[2];
    request.argv.assign(words.begin() + 4, words.begin() + 4 + static_cast<std::ptrdiff_t>(argc));
    request.environment.assign(words.begin() + 4 + static_cast<std::ptrdiff_t>(argc), words.end());
    return request;
}

int serve_fork_requests(int socket, int ready_fd, HostMain host_main) {
    const pid_t owner = getppid();
    std::vector<char> buffer(kForkRequestMax);
    for (;;) {
        struct iovec data = {buffer.data(), buffer.size()};
        alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        struct msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0 ? 0 : 1;  // the requester is gone
        }
        int ready = -1;
        const struct cmsghdr *header = CMSG_FIRSTHDR(&message);
        if (header != nullptr && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&ready, CMSG_DATA(header), sizeof ready);
        }
        std::optional<ForkRequest> request;
        if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0) {
            request = decode_fork_request(buffer.data(), static_cast<std::size_t>(got));
        }
        if (ready < 0 || !request) {
            if (ready >= 0) {
                close(ready);
            }
            answer(socket, -EINVAL);
            continue;
        }
        // The intermediate hands the stand-in's pid over this pipe, then ends.
        int handover[2];
        if (pipe2(handover, O_CLOEXEC) != 0) {
            const int error = errno;
            close(ready);
            answer(socket, -error);
            continue;
        }
        const pid_t intermediate = fork();
        if (intermediate == 0) {
            close(handover[0]);
            const pid_t self = getpid();
            const pid_t standin = fork();
            if (standin == 0) {
                close(handover[1]);
                become_standin(socket, ready, ready_fd, self, owner, *request, host_main);
            }
            const std::int32_t value = standin > 0 ? standin : -errno;
            _exit(write(handover[1], &value, sizeof value) == sizeof value ? 0 : 1);
        }
        const int fork_error = errno;
        close(handover[1]);
        close(ready);
        std::int32_t value = -fork_error;
        if (intermediate > 0) {
            ssize_t read_bytes;
            while ((read_bytes = read(handover[0], &value, sizeof value)) < 0 && errno == EINTR) {
            }
            if (read_bytes != sizeof value) {
                value = -ECHILD;
            }
            int status = 0;
            while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
            }
        }
        close(handover[0]);
        answer(socket, value);
    }
}

}  // namespace standin
