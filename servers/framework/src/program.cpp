/*
 * Lets call handlers read their host's personality settings and leave the broker, and keeps a
 * program's procedures keyed by number.
 */
#include "standin/program.h"

#include "standin/host.h"

namespace standin {

bool_t xdr_standin_void(XDR *, Void *) { return 1; }

std::string CallContext::personality(std::string_view key, std::string_view fallback) const {
    std::optional<std::string> value = host_.personality(std::string(key));
    // When the host has no value for the key, the caller's fallback is returned.
    return value ? *value : std::string(fallback);
}

tbs_status_t CallContext::leave_broker(const tbs_uuid_t &uuid) const { return host_.unregister_uuid(program_, uuid); }

const Procedure *Program::find(u_int number) const {
    const auto found = procedures_.find(number);
    return found == procedures_.end() ? nullptr : &found->second;
}

void Program::add(Procedure procedure) {
    const u_int number = procedure.number;
    // A later procedure with the same number replaces the earlier one.
    procedures_.insert_or_assign(number, std::move(procedure));
}

}  // namespace standin
