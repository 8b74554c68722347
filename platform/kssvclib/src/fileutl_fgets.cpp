// Line reads that give up when no input comes within a time-out on the process's clock.
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "kssvclib/clock.h"
#include "kssvclib/fileutl.h"

namespace {

long long now_millis() {
    timeval now{};
    ks_clock_now(&now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

// A fake clock only moves when a test advances it: look at it again this often.
constexpr int kFakeClockSliceMillis = 20;

}  // namespace

extern "C" int fileutl_fgets_or_timeout(char *buffer, size_t size, FILE *stream, int timeout_seconds) {
    if (buffer == nullptr || stream == nullptr || size < 2) {
        errno = EINVAL;
        return FILEUTL_ERRNO_FAILURE;
    }
    const int fd = fileno(stream);
    const long long deadline = timeout_seconds >= 0 ? now_millis() + timeout_seconds * 1000LL : 0;
    size_t length = 0;
    buffer[0] = '\0';
    while (length + 1 < size) {
        if (length == 0 && timeout_seconds >= 0) {
            // Text that has already come is read even when the time is up.
            for (;;) {
                const long long left = deadline - now_millis();
                const int wait = left <= 0            ? 0
                                 : ks_clock_is_fake() ? kFakeClockSliceMillis
                                                      : static_cast<int>(std::min(left, 60000LL));
                pollfd wanted{fd, POLLIN, 0};
                const int ready = poll(&wanted, 1, wait);
                if (ready < 0) {
                    return FILEUTL_ERRNO_FAILURE;
                }
                if (ready > 0) {
                    break;
                }
                if (left <= 0) {
                    return FILEUTL_FGETS_TIMEOUT;
                }
            }
        }
        char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0) {
            buffer[length] = '\0';
            return FILEUTL_ERRNO_FAILURE;
        }
        if (got == 0) {
            break;
        }
        buffer[length++] = byte;
        if (byte == '\n') {
            break;
        }
    }
    buffer[length] = '\0';
    return length == 0 ? FILEUTL_FGETS_EOF : FILEUTL_FGETS_LINE;
}
