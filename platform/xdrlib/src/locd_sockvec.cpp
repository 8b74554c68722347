// Registration of a server by its socket vector.
#include <unistd.h>

#include "kssvclib/strutl.h"
#include "kssvclib/sysutl.h"
#include "xdrlib/locd.h"

extern "C" tbs_status_t locd_register_server_sockvec(const locd_sockvec_t *sockvec, const locd_server_spec_t *spec,
                                                     const char *host, locd_server_entry_t *registered,
                                                     const tbs_uuid_t *uuid, const char *path) {
    if (sockvec == nullptr || spec == nullptr || sockvec->count == 0 || sockvec->count > LOCD_MAX_ADDRS) {
        return TBS_ST_INVALID_ARG;
    }
    if (host == nullptr) host = sysutl_myhostname();
    if (host == nullptr) return TBS_ST_INVALID_ARG;
    locd_server_entry_t entry{};
    if (strutl_cpy_buf(sizeof entry.host, entry.host, host) != 0 ||
        (path != nullptr && strutl_cpy_buf(sizeof entry.path, entry.path, path) != 0)) {
        return TBS_ST_INVALID_ARG;
    }
    entry.program = spec->program;
    entry.version = spec->version;
    entry.transport = spec->transport;
    if (uuid != nullptr) entry.uuid = *uuid;
    entry.addr_count = sockvec->count;
    for (u_int i = 0; i < sockvec->count; ++i) entry.addrs[i] = sockvec->addrs[i];
    entry.pid = static_cast<int>(getpid());
    const tbs_status_t status = locd_register_server(&entry);
    if (status == TBS_ST_OK && registered != nullptr) *registered = entry;
    return status;
}
