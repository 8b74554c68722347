/*
 * Defines a sample program with three procedures, null, echo and add, and make_sample_program
 * hands out a new instance of it. The constructor registers each procedure with its number, name,
 * argument and result filters, and handler. Each handler that does work first calls
 * call.answer_forced; when that returns true, the handler returns at once and leaves the status as
 * that call set it. Otherwise echo prefixes the text with a personality value, and add sums two
 * 32-bit numbers while checking for overflow.
 */
#include "standin/sample.h"

#include <limits>

#include "standin/protocol.h"

namespace standin {
namespace {

class SampleProgram : public Program {
public:
    SampleProgram() : Program(SAMPLE_PROGRAM, SAMPLE_VERSION, "sample") {
        add(make_procedure<Void, Void>(SAMPLE_NULL, "null", xdr_standin_void, xdr_standin_void,
                                       [](CallContext &, Void &, Void &) {}));
        add(make_procedure<sample_echo_args_t, sample_echo_res_t>(SAMPLE_ECHO, "echo", xdr_sample_echo_args,
                                                                  xdr_sample_echo_res, echo));
        add(make_procedure<sample_add_args_t, sample_add_res_t>(SAMPLE_ADD, "add", xdr_sample_add_args,
                                                                xdr_sample_add_res, sum));
    }

private:
    static void echo(CallContext &call, sample_echo_args_t &args, sample_echo_res_t &result) {
        // The text starts as an empty string kept by the call, so every early return still has a
        // text to send.
        result.text = call.keep("");
        if (call.answer_forced(result.status)) {
            return;
        }
        std::string answer = call.personality("sample.echo_prefix") + args.text;
        // Doubling turns "ab" into "abab"; this can push the answer past SAMPLE_REPLY_MAX and
        // reach the check below.
        if (call.oversize()) {
            answer += answer;
        }
        if (answer.size() > SAMPLE_REPLY_MAX) {
            // The reply then carries this status with the empty text.
            result.status = TBS_ST_NAME_TOO_LONG;
            return;
        }
        result.text = call.keep(std::move(answer));
    }

    static void sum(CallContext &call, sample_add_args_t &args, sample_add_res_t &result) {
        if (call.answer_forced(result.status)) {
            return;
        }
        // Adding in 64 bits cannot overflow: 2147483647 + 1 gives 2147483648, which is above the
        // int32 maximum and yields TBS_ST_INVALID_ARG with sum left unset.
        const std::int64_t total = std::int64_t{args.a} + args.b;
        if (total < std::numeric_limits<std::int32_t>::min() || total > std::numeric_limits<std::int32_t>::max()) {
            result.status = TBS_ST_INVALID_ARG;
            return;
        }
        result.sum = static_cast<std::int32_t>(total);
    }
};

}  // namespace

std::unique_ptr<Program> make_sample_program() { return std::make_unique<SampleProgram>(); }

}  // namespace standin
