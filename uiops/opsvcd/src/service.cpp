// The operations service: the process-identifier file, the accept loop, one worker per
// connection, and the end on SIGTERM.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dmxop/dmx_op.h"
#include "kssvclib/imsg.h"
#include "ntcompatlib/nt_pipe.h"
#include "opsvcd/cmdsyn_ops.h"
#include "opsvcd_internal.h"

namespace opsvcd {

namespace {

// kNameWidth pads "opsvcd" to a 33-column field in the version line.
constexpr const char *kComponent = "opsvcd";
constexpr const char *kModule = "dmx_hc_svc_win32";
constexpr const char *kVersion = "9.0.1.5";
constexpr int kNameWidth = 33;

// The one operations context, set before the first connection is served.
std::atomic<dmx_api_context_t> g_context{nullptr};

using Operation = int (*)(dmx_api_context_t, const char *, const char *);

// Indexed by the request's operation number: 1 deliver, 2 find_merge, 3 history, 4 rebase, 5
// update, 6 vtree. Slot 0 holds no operation.
constexpr Operation kOperations[] = {nullptr, deliver, find_merge, history, rebase, update, vtree};

// Closes the trace file and flushes every stdio stream first, because _exit skips exit handlers
// and stdio flushing.
[[noreturn]] void end_service(int status) {
    DMXAPIS_Tracer::close_file();
    std::fflush(nullptr);
    _exit(status);
}

// Releases the library and ends the process with the signal number.
[[noreturn]] void cleanup(int signal_number) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "cleanup");
    // exchange takes the context out, so it is released at most once here and later loads see
    // null.
    dmx_api_context_t context = g_context.exchange(nullptr);
    if (context != nullptr) {
        tracer.writeTrace("Killing the helper dmx process");
        dmx_api_uninitialize(&context);
        tracer.writeTrace("Killed the helper dmx process");
    }
    // The exit status is the signal number, for example 15 for SIGTERM.
    end_service(signal_number);
}

// Waits for SIGTERM (blocked in every thread) and cleans up on this thread.
void wait_for_termination(sigset_t signals) {
    int signal_number = 0;
    // Retries until sigwait succeeds. With only SIGTERM in the set, the number is always SIGTERM.
    while (sigwait(&signals, &signal_number) != 0) {
    }
    cleanup(signal_number);
}

// O_NOFOLLOW refuses a symbolic link at the path, O_TRUNC drops an older identifier, and 0600
// gives a newly created file to the owner only.
bool write_pid_file() {
    const std::optional<std::string> path = dmxop::pid_file_path();
    if (!path) {
        return false;
    }
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const std::string pid = std::to_string(getpid());
    // A short write counts as failure. The file is closed either way, and both the write and the
    // close must succeed.
    const bool written = write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    return close(fd) == 0 && written;
}

// Handles one request per connection: receive up to kMaxRequest bytes, run it, send the result,
// close. A receive error still gets a reply, with result 1.
void com_worker(int fd) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "com_worker");
    std::vector<char> request(dmxop::kMaxRequest);
    size_t length = 0;
    int result = 1;
    if (const int error = nt_pipe_receive(fd, request.data(), request.size(), &length); error == 0) {
        // The context is loaded at this moment, and the text is exactly the received length.
        result = proc_req(g_context.load(), std::string_view(request.data(), length));
    } else {
        tracer.writeTrace("error reading request: %s", std::strerror(error));
    }
    const std::string reply = dmxop::construct_response(result);
    if (nt_pipe_send(fd, reply.data(), reply.size()) != 0) {
        tracer.writeTrace("error writing response");
    }
    close(fd);
}

}  // namespace

// All four tag pairs must be present, cwd included, inside the outer request pair. A missing pair
// is traced and answers 1.
int proc_req(dmx_api_context_t context, std::string_view text) {
    DMXAPIS_Tracer tracer(kComponent, kModule, "proc_req");
    const auto request = dmxop::tag_value(text, "<request_start>", "<request_end>");
    if (!request) {
        tracer.writeTrace("Error in processing request");
        return 1;
    }
    const auto op_text = dmxop::tag_value(*request, "<op_id_start>", "<op_id_end>");
    if (!op_text) {
        tracer.writeTrace("Error in processing op");
        return 1;
    }
    const auto arguments = dmxop::tag_value(*request, "<args_start>", "<args_end>");
    if (!arguments) {
        tracer.writeTrace("Error in processing args");
        return 1;
    }
    const auto cwd = dmxop::tag_value(*request, "<cwd_start>", "<cwd_end>");
    if (!cwd) {
        tracer.writeTrace("Error in processing cwd");
        return 1;
    }
    // A text that is not a plain decimal gives an empty optional and falls to the range check
    // below.
    const std::optional<int> operation = dmxop::parse_decimal(*op_text);
    if (operation == dmxop::DMX_OP_NONE) {
        return 0;
    }
    // For example, op "7" or "-1" lies outside the table and answers 1.
    if (!operation || *operation < 0 || *operation >= static_cast<int>(std::size(kOperations))) {
        tracer.writeTrace("Unknown operation called");
        return 1;
    }
    // The texts reach the library as terminated strings; an embedded zero ends them early.
    const std::string argument_text(*arguments);
    // The copies live until the operation returns.
    const std::string directory(*cwd);
    return kOperations[*operation](context, argument_text.c_str(), directory.c_str());
}

// SIGTERM is blocked before any thread is started, so every thread inherits the mask and only the
// waiter thread takes the signal.
int run_service() {
    DMXAPIS_Tracer tracer(kComponent, kModule, "main");
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &termination, nullptr) != 0) {
        return -1;
    }
    // A peer that closes early makes sends fail with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    std::thread(wait_for_termination, termination).detach();

    // The identifier file is written once the channel is this process's: of two services
    // started at once, the one that loses the channel leaves the file to the other.
    std::string channel;
    int listener = -1;
    if (dmxop::request_channel_path(channel) != 0 || nt_pipe_listen(channel.c_str(), &listener) != 0) {
        tracer.writeTrace("Could not create launcher request pipe\n");
        return -1;
    }
    if (!write_pid_file()) {
        tracer.writeTrace("create of lock file failed");
        return -1;
    }
    // The context is created before the first accept, and again at the top of any turn that finds
    // it null. An initialisation failure ends the process with -1.
    for (;;) {
        if (g_context.load() == nullptr) {
            tracer.writeTrace("Initializing the helper process for : %s", "hvcmd");
            dmx_api_context_t context = nullptr;
            if (dmx_api_initialize(&context) != 0) {
                tracer.writeTrace("Initialize failed ");
                end_service(-1);
            }
            g_context.store(context);
        }
        int connection = -1;
        // An accept error is traced and the loop goes on.
        if (const int error = nt_pipe_accept(listener, &connection); error != 0) {
            tracer.writeTrace("connection refused: %s", std::strerror(error));
            continue;
        }
        // A failure to start the thread throws a std::system_error, which ends the process with
        // -1.
        try {
            std::thread(com_worker, connection).detach();
        } catch (const std::exception &) {
            tracer.writeTrace("Out of memory \n");
            end_service(-1);
        }
    }
}

}  // namespace opsvcd

// "%-*s" left-justifies "opsvcd" in kNameWidth columns; __DATE__ and __TIME__ give the build date
// and time.
extern "C" void opsvcd_print_verid(void) {
    imsg_print(IMSG_PLAIN, nullptr, IMSG_LITERAL, "%-*s %s (%s)\n", opsvcd::kNameWidth, "opsvcd", opsvcd::kVersion,
               __DATE__ " " __TIME__);
}

// Answers sprintf's count of characters written, without the terminating zero.
extern "C" int opsvcd_sprint_verid(char *buffer) {
    return std::sprintf(buffer, "%-*s %s (%s)\n", opsvcd::kNameWidth, "opsvcd", opsvcd::kVersion,
                        __DATE__ " " __TIME__);
}
