// Finding and starting the user's operations service.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include "bridge_internal.h"
#include "dmxop/dmx_op.h"
#include "kssvclib/fileutl.h"
#include "kssvclib/imsg.h"
#include "kssvclib/ks_product.h"
#include "uibridgelib/uibridge.h"

namespace uibridge {

namespace {

constexpr const char *kComponent = "dmxbridge";
constexpr const char *kModule = "process_utils";

// Quiet flag of the current call.
int g_quiet = 0;

// The service program in host form: <product>/bin/opsvcd.
std::optional<std::string> service_path() {
    char product[KS_PRODUCT_PATH_MAX];
    char host[FILEUTL_MAX_PNAME];
    if (ks_product_dir(product, "bin\\opsvcd") != TBS_ST_OK ||
        fileutl_absobjpn(product, sizeof host, host) != TBS_ST_OK) {
        return std::nullopt;
    }
    return std::string(host);
}

// The service program with every link resolved, as /proc shows a running program.
std::optional<std::string> resolved_service_path() {
    const std::optional<std::string> path = service_path();
    char resolved[PATH_MAX];
    if (!path || realpath(path->c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

}  // namespace

// Returns true only when pid names a live process whose executable, read from /proc/<pid>/exe, is
// the same file as the resolved service program. A live process running any other program counts
// as absent, just like a dead one.
bool proc_exists(pid_t pid) {
    BridgeTracer tracer(kComponent, kModule, "proc_exists");
    // A pid file can parse to zero or a negative number, so these are rejected before any /proc
    // path is built.
    if (pid <= 0) {
        return false;
    }
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char program[1024];
    // readlink does not add a terminator, so one byte of the buffer is kept for the one written
    // below. A failure, such as no process with that pid, means the service is not running.
    const ssize_t length = readlink(link.c_str(), program, sizeof program - 1);
    if (length < 0) {
        return false;
    }
    program[length] = '\0';
    // The comparison uses the realpath form because /proc shows the running program with every
    // link resolved. If no service is installed, realpath fails and nothing can match.
    const std::optional<std::string> service = resolved_service_path();
    return service && *service == program;
}

// Only the first line of the pid file is read. A missing file, an empty file or text that does not
// parse as a decimal all count as not running, which makes init_dmx_service start a new service.
bool dmx_ser_proc_check() {
    BridgeTracer tracer(kComponent, kModule, "dmx_ser_proc_check");
    const std::optional<std::string> path = dmxop::pid_file_path();
    if (!path) {
        return false;
    }
    std::ifstream file(*path);
    std::string text;
    if (!file || !std::getline(file, text)) {
        return false;
    }
    const std::optional<int> pid = dmxop::parse_decimal(text);
    return pid && proc_exists(*pid);
}

// Returns 0 once execv of the service program has succeeded and 1 on any earlier failure. It does
// not wait for the service to accept requests.
int create_lsp() {
    BridgeTracer tracer(kComponent, kModule, "create_lsp");
    const std::optional<std::string> program = service_path();
    if (!program) {
        tracer.printf("service path does not fit");
        return 1;
    }
    // Everything the children need is made before fork: after it only async-signal-safe
    // calls are made.
    char *const argv[] = {const_cast<char *>(program->c_str()), nullptr};
    // The write end is close-on-exec. A successful execv closes it, so the parent's read sees end
    // of file. A failed execv writes its errno through it before exiting.
    int exec_status[2];
    if (pipe2(exec_status, O_CLOEXEC) != 0) {
        return 1;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(exec_status[0]);
        close(exec_status[1]);
        return 1;
    }
    if (child == 0) {
        // The service is the grandchild: detached from the caller, in its own session.
        setsid();
        const pid_t service = fork();
        if (service != 0) {
            // The intermediate child exits 0 after the second fork, or 1 if that fork failed. This
            // is the status the parent's waitpid collects.
            _exit(service < 0 ? 1 : 0);
        }
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // Descriptors from 3 up are only marked close-on-exec, not closed, so exec_status[1] stays
        // usable for reporting a failed execv.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execv(argv[0], argv);
        const int error = errno;
        (void)!write(exec_status[1], &error, sizeof error);
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would never see end of
    // file.
    close(exec_status[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    // The read blocks until the grandchild either execs, giving 0 bytes, or writes its errno. The
    // read is retried on EINTR.
    do {
        got = read(exec_status[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(exec_status[0]);
    // Success needs the intermediate child to exit with 0 and the pipe to yield 0 bytes. For a
    // missing program, execv fails with ENOENT, got equals sizeof(int), and the message carries
    // imsg_strerror of that error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != 0) {
        tracer.printf("cannot start %s: %s", program->c_str(), got > 0 ? imsg_strerror(error) : "fork failed");
        return 1;
    }
    return 0;
}

// Returns true if the service is already running or was just started. The start text is printed
// only when quiet is 0 and a start is actually needed.
bool init_dmx_service(int quiet) {
    BridgeTracer tracer(kComponent, kModule, "init_dmx_service");
    g_quiet = quiet;
    if (dmx_ser_proc_check()) {
        return true;
    }
    if (g_quiet == 0) {
        imsg_print(IMSG_PLAIN, _dmxbridge_bridge_msg_table_adr(), 0);
    }
    tracer.printf("dmx_service not found; launching...");
    if (create_lsp() != 0) {
        tracer.printf("error occurred while launching dmx_service");
        return false;
    }
    return true;
}

}  // namespace uibridge
