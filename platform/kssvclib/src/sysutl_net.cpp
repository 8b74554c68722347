#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

#include "kssvclib/ks_rpc.h"

namespace {

// Wall-clock time at load, in µs: the process start as far as the identifier needs it. This
// is an identifier, not a time the library acts on, so it does not use the injectable clock.
int64_t load_time_micro_seconds() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

const int64_t process_start_micro_seconds = load_time_micro_seconds();

}  // namespace

extern "C" {

void sysutl_set_cloexec_other(int sock, int on) {
    const int flags = fcntl(sock, F_GETFD);
    if (flags < 0) {
        return;
    }
    const int wanted = on != 0 ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
    if (wanted != flags) {
        (void)fcntl(sock, F_SETFD, wanted);
    }
}

int64_t sysutl_sock_port_uniquifier(void) {
    const uint64_t pid = static_cast<uint32_t>(getpid());
    return static_cast<int64_t>((pid << 32) ^ static_cast<uint64_t>(process_start_micro_seconds));
}

}  // extern "C"
