// invoke_dmx_ui: one explorer operation in the user's service.
#include <string>

#include "bridge_internal.h"
#include "dmxop/dmx_op.h"
#include "kssvclib/fileutl.h"
#include "uibridgelib/uibridge.h"

namespace uibridge {

namespace {

constexpr const char *kComponent = "dmxbridge";
constexpr const char *kModule = "dmxbridge";
constexpr size_t kMaxCwd = 1024;

}  // namespace

// Yields 1 when the reply lacks the response tags, holds an empty value or holds non-decimal text;
// each case is traced. Otherwise it yields the service's number as it stands, so a value other
// than 0 or 1 passes through unchanged.
int process_response(const std::string &reply) {
    BridgeTracer tracer(kComponent, kModule, "process_response");
    const auto value = dmxop::tag_value(reply, "<response_start>", "<response_end>");
    if (!value) {
        tracer.printf("error while reading response");
        return 1;
    }
    if (value->empty()) {
        tracer.printf("Empty response string");
        return 1;
    }
    const std::optional<int> result = dmxop::parse_decimal(*value);
    if (!result) {
        tracer.printf("error while reading response");
        return 1;
    }
    return *result;
}

}  // namespace uibridge

extern "C" int invoke_dmx_ui(int quiet, int operation, const char *arguments) {
    using namespace uibridge;
    // Starts at 1, so each failure before a reply is parsed returns 1.
    int result = 1;
    {
        BridgeTracer tracer(kComponent, kModule, "invoke_dmx_ui");
        if (!init_dmx_service(quiet)) {
            tracer.printf("Unable to get hold of dmx_<client>_service");
        } else {
            std::string request;
            {
                BridgeTracer scope(kComponent, kModule, "construct_request");
                char cwd[kMaxCwd];
                // If the directory cannot be read, the request carries none, and the service
                // answers such a request with 1.
                const bool have_cwd = fileutl_getcwd(cwd, sizeof cwd) == TBS_ST_OK;
                request = dmxop::construct_request(operation, arguments != nullptr ? arguments : "",
                                                   have_cwd ? cwd : nullptr);
            }
            std::string reply;
            if (!send_data(request, reply)) {
                tracer.printf("error in named pipe communication");
            } else {
                result = process_response(reply);
            }
        }
        // Closing runs while the outer tracer is still alive, so its "Exiting" line is never
        // written. Later calls in the process trace nothing.
        bridge_trace_close();
    }
    return result;
}
