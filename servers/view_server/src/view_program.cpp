#include "viewstandin/view_program.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

#include "viewclilib/view_proc_table.h"

namespace viewstandin {
namespace {

using standin::CallContext;

template <u_int N>
using Proc = std::integral_constant<u_int, N>;

// A view uuid that no registered view has: "view.wrong_view" answers it.
constexpr tbs_uuid_t kOtherView = {{0x0e, 0x1e, 0x2e, 0x3e, 0x4e, 0x5e, 0x6e, 0x7e, 0x8e, 0x9e, 0xae, 0xbe, 0xce,
                                    0xde, 0xee, 0xfe}};

bool parse_number(const std::string &text, u_int *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || value > 0xffffffffUL) return false;
    *out = static_cast<u_int>(value);
    return true;
}

class ViewProgram : public standin::Program {
public:
    ViewProgram() : Program(VIEW_PROGRAM, VIEW_VERSION, "view") {
#define VIEW_STANDIN_ADD(number, name, call, request, reply, form, prefix, version) \
    add_if_served<number>(this, #name);
        VIEW_PROCEDURES(VIEW_STANDIN_ADD)
#undef VIEW_STANDIN_ADD
    }

    std::vector<standin::Registration> registrations() const override { return {}; }
    bool serves_udp() const override { return true; }

    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        u_int number = 0;
        if (key == "view.protocol" || key == "view.text_mode") {
            return parse_number(value, &number) ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "view.wrong_view") {
            return value == "0" || value == "1" ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        return TBS_ST_OK;
    }

    std::optional<std::uint32_t> gauge(const std::string &name) const override {
        std::lock_guard lock(mutex_);
        if (name == "client_id") return static_cast<std::uint32_t>(static_cast<std::uint64_t>(last_header_.client_id));
        if (name == "xid") return last_header_.xid;
        return std::nullopt;
    }

    // ---- handlers, one overload per served procedure ----------------------------------
    void on(Proc<1>, CallContext &call, view_contact_req_t &request, view_contact_reply_t &reply) {
        reply.version = number_switch(call, "view.protocol", 10);
        reply.view_uuid = call.personality("view.wrong_view") == "1" ? kOtherView : request.hdr.view_uuid;
    }

    void on(Proc<47>, CallContext &call, view_null_req_t &, view_get_text_mode_reply_t &reply) {
        reply.text_mode = number_switch(call, "view.text_mode", 0);
    }

private:
    template <u_int N>
    static void add_if_served(ViewProgram *self, const char *name) {
        using P = view_procedure<N>;
        using Request = typename P::request;
        using Reply = typename P::reply;
        if constexpr (requires(ViewProgram &program, CallContext &call, Request &request, Reply &reply) {
                          program.on(Proc<N>{}, call, request, reply);
                      }) {
            self->add(standin::make_procedure<Request, Reply>(
                N, name, P::encode_request, P::encode_reply,
                [self](CallContext &call, Request &request, Reply &reply) {
                    self->heard(request.hdr);
                    reply.hdr.xid = request.hdr.xid;
                    if (call.answer_forced(reply.hdr.status)) return;
                    self->on(Proc<N>{}, call, request, reply);
                }));
        }
    }

    void heard(const view_hdr_req_t &header) {
        std::lock_guard lock(mutex_);
        last_header_ = header;
    }

    static u_int number_switch(const CallContext &call, const char *key, u_int fallback) {
        u_int value = fallback;
        parse_number(call.personality(key), &value);
        return value;
    }

    mutable std::mutex mutex_;
    view_hdr_req_t last_header_{};
};

}  // namespace

std::unique_ptr<standin::Program> make_view_program() { return std::make_unique<ViewProgram>(); }

}  // namespace viewstandin
