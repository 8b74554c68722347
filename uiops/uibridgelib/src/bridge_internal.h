// The bridge's pieces: trace log, service check and start, channel conversation.
#ifndef UIBRIDGELIB_BRIDGE_INTERNAL_H
#define UIBRIDGELIB_BRIDGE_INTERNAL_H

#include <sys/types.h>

#include <string>

namespace uibridge {

// A trace scope of three names: "Entering" and "Exiting" lines while the log is open. The
// first scope of the process opens the log when HVANE_DMXBRIDGE_TRACE_DIR is set.
class BridgeTracer {
public:
    BridgeTracer(const char *component, const char *module, const char *function);
    ~BridgeTracer();
    BridgeTracer(const BridgeTracer &) = delete;
    BridgeTracer &operator=(const BridgeTracer &) = delete;

    // Writes "component::module::function::" and the formatted message as one line.
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    const char *component_;
    const char *module_;
    const char *function_;
};

// Closes the log for good: later calls of the process trace nothing.
void bridge_trace_close();

// Non-zero quiet suppresses the start-up message. True when the service runs or was started.
bool init_dmx_service(int quiet);
// True when the process-identifier file names a running service.
bool dmx_ser_proc_check();
// True when process pid runs the service program.
bool proc_exists(pid_t pid);
// Starts the service detached, hidden and without inherited descriptors. 0, or 1 on failure.
int create_lsp();

// Sends the request over the user's channel, waiting for the service, and reads the reply.
bool send_data(const std::string &request, std::string &reply);
// The result a reply text carries; 1 when it carries none.
int process_response(const std::string &reply);

}  // namespace uibridge

#endif
