// The conversation with the service: one request, one reply.
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bridge_internal.h"
#include "dmxop/dmx_op.h"
#include "kssvclib/clock.h"
#include "ntcompatlib/nt_pipe.h"
#include "ntcompatlib/unix_nt.h"

namespace uibridge {

namespace {

constexpr const char *kComponent = "dmxbridge";
constexpr const char *kModule = "com_utils";
// Up to 25 rounds, each a 10-second connect window polled every 50 ms and followed by a 5-second
// pause: about 375 seconds in the worst case.
constexpr int kWaits = 25;
constexpr long long kWaitMicros = 10LL * 1000 * 1000;
constexpr unsigned kPauseSeconds = 5;
constexpr long kPollMicros = 50 * 1000;

// A missing socket file, no listener, or a full backlog may clear once the service is ready. Any
// other error ends the wait at once.
bool worth_retry(int error) { return error == ENOENT || error == ECONNREFUSED || error == EAGAIN; }

long long now_micros() {
    struct timeval now {};
    ks_clock_now(&now);
    // For example, tv_sec 2 and tv_usec 500000 give 2500000.
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec;
}

// Tries to connect for up to ten seconds on the process clock. 0 or the last errno value.
int wait_for_channel(const std::string &path, int &fd) {
    const long long deadline = now_micros() + kWaitMicros;
    for (;;) {
        const int error = nt_pipe_connect(path.c_str(), &fd);
        // Returns on success, on an error not worth retrying, or once the deadline has passed,
        // giving that attempt's error.
        if (error == 0 || !worth_retry(error) || now_micros() >= deadline) {
            return error;
        }
        ks_clock_wait(0, kPollMicros);
    }
}

}  // namespace

bool send_data(const std::string &request, std::string &reply) {
    BridgeTracer tracer(kComponent, kModule, "send_data_win32");
    std::string path;
    if (dmxop::request_channel_path(path) != 0) {
        tracer.printf("Unable to obtain pipe %s", path.c_str());
        return false;
    }
    int fd = -1;
    int error = 0;
    for (int wait = 0; wait < kWaits; ++wait) {
        error = wait_for_channel(path, fd);
        if (error == 0 || !worth_retry(error)) {
            break;
        }
        unix_nt_sleep(kPauseSeconds);
    }
    // After the last round, one final attempt is made so the result reflects the channel's current
    // state.
    if (worth_retry(error)) {
        error = nt_pipe_connect(path.c_str(), &fd);
    }
    if (error != 0) {
        tracer.printf("Unable to obtain pipe %s", path.c_str());
        return false;
    }
    bool answered = false;
    // Receiving at most kMaxReply bytes leaves room for the terminator at buffer[length]. Copying
    // as a C string cuts the reply at its first NUL byte.
    char buffer[dmxop::kMaxReply + 1] = {};
    size_t length = 0;
    if (nt_pipe_send(fd, request.data(), request.size()) != 0) {
        tracer.printf("error encountered while writing request to pipe");
    } else if (nt_pipe_receive(fd, buffer, dmxop::kMaxReply, &length) != 0) {
        tracer.printf("error encountered while reading response from pipe");
    } else {
        buffer[length] = '\0';
        reply = buffer;
        answered = true;
    }
    // Reached on every path once connected, so the descriptor is closed whether or not a reply
    // came.
    close(fd);
    return answered;
}

}  // namespace uibridge
