/*
 * Builds the "vobrpc" RPC program, which registers no services. Its constructor expands the
 * VOBRPC_PROCEDURES list and adds one procedure per entry, using that entry's request and reply
 * types and XDR routines. Each entry's lambda forwards the decoded arguments and the reply to the
 * matching static on_ handler.
 */
#include "vobstandin/vobrpc_program.h"

#include "tbssvclib/tbs_server_exit.h"
#include "vobstorlib/vobrpc_protocol.h"

namespace vobstandin {
namespace {

using standin::CallContext;

class VobrpcProgram : public standin::Program {
public:
    VobrpcProgram() : Program(VOBRPC_PROGRAM, VOBRPC_VERSION, "vobrpc") {
// For each list entry, a lambda is built that calls the static on_<name> member, so every entry in
// the list needs a handler of that name in this class.
#define VOBRPC_ADD_PROCEDURE(number, name, request, decode, reply, encode)                              \
    add(standin::make_procedure<request, reply>(number, #name, decode, encode,                          \
                                                [](CallContext &call, request &args, reply &result) {   \
                                                    on_##name(call, args, result);                      \
                                                }));
        VOBRPC_PROCEDURES(VOBRPC_ADD_PROCEDURE)
#undef VOBRPC_ADD_PROCEDURE
    }

    std::vector<standin::Registration> registrations() const override { return {}; }

private:
    static void on_server_exit(CallContext &call, server_exit_req_t &args, server_exit_reply_t &result) {
        // The xid is copied before the forced-answer check, so the counter is echoed whether or
        // not a forced status is written; the check's boolean result is discarded.
        result.xid = args.counter;
        (void)call.answer_forced(result.status);
    }
};

}  // namespace

std::unique_ptr<standin::Program> make_vobrpc_program() { return std::make_unique<VobrpcProgram>(); }

}  // namespace vobstandin
