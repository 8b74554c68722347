/*
 * Runs a fork server. Each request arrives on a Unix socket as a block of NUL-terminated words,
 * with one descriptor attached by SCM_RIGHTS. The block is decoded into a ForkRequest, and the
 * server answers with one 32-bit value: the new process id, or a negated errno. The child is
 * cloned as a sibling of the requester. It puts the received descriptor on ready_fd, applies the
 * requested descriptor limit, umask, directory, environment and argv, then exits with host_main's
 * result. DescriptorMessage wraps one sendmsg or recvmsg carrying at most one descriptor, and
 * encode_fork_request and decode_fork_request define the word layout between them.
 */
#include "standin/fork_server.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char **environ;

namespace standin {
namespace {

// Accepts only 1 to 19 decimal digits, so strtoull cannot overflow: nineteen nines stay below the
// unsigned long long maximum of about 1.8e19. Leading zeros are read as decimal, so "0777" gives
// 777.
bool parse_number(const std::string &text, unsigned long long *out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return false;
    }
    *out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Retries only on EINTR and ignores any other failure. MSG_NOSIGNAL keeps a vanished requester
// from raising SIGPIPE in the server.
void answer(int socket, std::int32_t value) {
    while (send(socket, &value, sizeof value, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

/* Forks a child of our own parent (the requester), which reaps it. One copy of the address
 * space per stand-in instead of the two of a double fork. A raw clone: glibc's fork bookkeeping
 * does not run, so pthread_atfork handlers are skipped and the child's pthread_self() keeps this
 * server's thread id; sound only while this process has one thread and holds no lock. */
pid_t fork_as_sibling() {
    return static_cast<pid_t>(syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
}

/* The stand-in's side of a request; never returns. */
[[noreturn]] void become_standin(int socket, int ready, int ready_fd, pid_t owner, ForkRequest &request,
                                 HostMain host_main) {
    // CLONE_PARENT made the requester this process's parent, so a parent that died before prctl
    // took effect shows up as a changed getppid. Exit status 1 marks that case, apart from the 127
    // of setup failures.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != owner) {
        _exit(1);
    }
    // The pipe first: the server's socket may sit on the ready descriptor.
    if (!put_descriptor_on(ready, ready_fd)) {
        _exit(127);
    }
    // Whatever else shares the ready_fd slot now refers to the pipe and must stay open.
    if (socket != ready_fd) {
        close(socket);
    }
    if (ready != ready_fd) {
        close(ready);
    }
    struct rlimit descriptors {};
    descriptors.rlim_cur = descriptors.rlim_max = request.descriptor_limit;
    // A limit of zero keeps the inherited limit; otherwise soft and hard are both set to the
    // requested value.
    if (request.descriptor_limit > 0 && setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
        _exit(127);
    }
    // The umask travels as a decimal number: 022 octal is sent as "18" and read back as 18.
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
    // std::exit rather than _exit, so static destructors and stdio flushing of host_main's program
    // still run.
    std::exit(host_main(static_cast<int>(request.argv.size()), argv.data()));
}

}  // namespace

// A descriptor received with MSG_CMSG_CLOEXEC carries close-on-exec. When it already sits on
// target, dup2 would keep that flag, so the flag is cleared directly; otherwise dup2 gives a copy
// without it.
bool put_descriptor_on(int fd, int target) {
    if (fd == target) {
        return fcntl(target, F_SETFD, 0) == 0;
    }
    return dup2(fd, target) == target;
}

// header_ points into this object's own data_ and control_, so a copy would still point at the
// original's members.
DescriptorMessage::DescriptorMessage(void *data, std::size_t size) : data_{data, size} {
    header_.msg_iov = &data_;
    header_.msg_iovlen = 1;
    header_.msg_control = control_;
    header_.msg_controllen = sizeof control_;
}

// Sends exactly one descriptor in the first control message. Returns true only when the whole
// payload went out in a single call.
bool DescriptorMessage::send(int socket, int fd) {
    struct cmsghdr *rights = CMSG_FIRSTHDR(&header_);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    ssize_t sent;
    while ((sent = sendmsg(socket, &header_, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(data_.iov_len);
}

// recvmsg rewrites msg_controllen and msg_flags, so each receive needs a freshly built message. fd
// stays -1 unless the first control message holds exactly one descriptor. whole is false on error
// or when either data or control was truncated.
ssize_t DescriptorMessage::receive(int socket, int *fd, bool *whole) {
    ssize_t got;
    while ((got = recvmsg(socket, &header_, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    *fd = -1;
    const struct cmsghdr *rights = got > 0 ? CMSG_FIRSTHDR(&header_) : nullptr;
    if (rights != nullptr && rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS &&
        rights->cmsg_len == CMSG_LEN(sizeof(int))) {
        std::memcpy(fd, CMSG_DATA(rights), sizeof *fd);
    }
    *whole = got >= 0 && (header_.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
    return got;
}

// Layout example: limit 1024, umask 022, directory /tmp, argv {"prog","-v"}, environment {"A=1"}
// gives "1024", "18", "/tmp", "2", "prog", "-v", "A=1", each followed by a NUL. The environment
// has no count; it is whatever follows argv.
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
    // The final NUL keeps every strlen below inside the buffer.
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
    // The directory may be empty, which means no chdir. argc must lie between 1 and the number of
    // words after the header. Any words beyond argv become the environment.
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

// Returns the value of the first line beginning with "key:", with leading blanks removed, so
// "Threads:\t1" gives "1". Returns an empty string when the key or the file is missing.
std::string own_status_field(const std::string &key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = key + ":";
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            const std::size_t start = line.find_first_not_of(" \t", prefix.size());
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return {};
}

int serve_fork_requests(int socket, int ready_fd, HostMain host_main) {
    const pid_t owner = getppid();
    if (own_status_field("Threads") != "1") {
        std::fprintf(stderr, "hvstandins: the fork server must have a single thread to fork from\n");
        return 1;
    }
    std::vector<char> buffer(kForkRequestMax);
    for (;;) {
        DescriptorMessage message(buffer.data(), buffer.size());
        int ready = -1;
        bool whole = false;
        const ssize_t got = message.receive(socket, &ready, &whole);
        // Zero means the requester closed its end, a clean exit; a receive error exits with 1.
        if (got <= 0) {
            return got == 0 ? 0 : 1;  // the requester is gone
        }
        std::optional<ForkRequest> request;
        if (whole) {
            request = decode_fork_request(buffer.data(), static_cast<std::size_t>(got));
        }
        // A request without a descriptor, or with a truncated or malformed body, gets -EINVAL, and
        // any received descriptor is closed before waiting for the next request.
        if (ready < 0 || !request) {
            if (ready >= 0) {
                close(ready);
            }
            answer(socket, -EINVAL);
            continue;
        }
        const pid_t standin = fork_as_sibling();
        if (standin == 0) {
            become_standin(socket, ready, ready_fd, owner, *request, host_main);
        }
        // errno is read before close(ready) can overwrite it.
        const std::int32_t value = standin > 0 ? standin : -errno;
        close(ready);
        answer(socket, value);
    }
}

}  // namespace standin
