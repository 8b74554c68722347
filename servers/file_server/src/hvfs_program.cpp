#include "hvfsstandin/hvfs_program.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "fsrvclilib/hvfs.h"
#include "standin/host.h"

namespace hvfsstandin {
namespace {

using standin::CallContext;

/* A number in C notation that fits 32 bits. */
bool parse_word(const std::string &text, u_int *value) {
    if (text.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || number > 0xFFFFFFFFul || text[0] == '-') {
        return false;
    }
    *value = static_cast<u_int>(number);
    return true;
}

class HvfsProgram : public standin::Program {
public:
    HvfsProgram(u_int number, const char *name, u_int own_attributes)
        : Program(number, HVFS_VERSION, name), own_attributes_(own_attributes) {
#define HVFS_ADD_PROCEDURE(number, name, request, reply)                                                 \
    add(standin::make_procedure<hvfs_##request##_req_t, hvfs_##reply##_reply_t>(                         \
        number, #name, xdr_hvfs_##request##_req_t, xdr_hvfs_##reply##_reply_t,                           \
        [this](CallContext &call, hvfs_##request##_req_t &args, hvfs_##reply##_reply_t &result) {        \
            if (!call.answer_forced(result.hdr.status)) {                                                \
                on_##name(call, args, result);                                                           \
            }                                                                                            \
        }));
        HVFS_PROCEDURES(HVFS_ADD_PROCEDURE)
#undef HVFS_ADD_PROCEDURE
    }

    std::vector<standin::Registration> registrations() const override { return {}; }

    tbs_status_t personality_changed(const std::string &key, const std::string &value) override {
        u_int word = 0;
        if (key == "hvfs.version") {
            return parse_word(value, &word) && word >= 1 && word <= 9 ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "hvfs.attributes") {
            return parse_word(value, &word) ? TBS_ST_OK : TBS_ST_INVALID_ARG;
        }
        if (key == "hvfs.refuse" || key == "hvfs.registered") {
            if (value != "0" && value != "1") {
                return TBS_ST_INVALID_ARG;
            }
            if (key == "hvfs.registered" && value == "0" && host() != nullptr) {
                (void)host()->unregister_program(program());
            }
        }
        return TBS_ST_OK;
    }

    std::optional<std::uint32_t> gauge(const std::string &name) const override {
        if (name == "contacts") {
            return contacts_.load();
        }
        return std::nullopt;
    }

private:
    void on_contact(CallContext &call, hvfs_contact_req_t &, hvfs_contact_reply_t &result) {
        if (call.personality("hvfs.refuse", "0") == "1") {
            result.hdr.status = TBS_ST_NOT_FOUND;
            return;
        }
        u_int level = HVFS_PROTOCOL_LEVEL;
        u_int attributes = HVFS_ATTR_UNSHARED_OFFERED;
        (void)parse_word(call.personality("hvfs.version", "3"), &level);
        (void)parse_word(call.personality("hvfs.attributes", "1"), &attributes);
        result.server_version = level;
        result.attributes = attributes | own_attributes_;
        ++contacts_;
    }

    u_int own_attributes_;
    std::atomic<std::uint32_t> contacts_{0};
};

}  // namespace

std::unique_ptr<standin::Program> make_hvfs_program() {
    return std::make_unique<HvfsProgram>(HVFS_PROGRAM_SHARED, "hvfs", 0);
}

std::unique_ptr<standin::Program> make_hvfs_unshared_program() {
    return std::make_unique<HvfsProgram>(HVFS_PROGRAM_UNSHARED, "hvfs_unshared", HVFS_ATTR_UNSHARED);
}

}  // namespace hvfsstandin
