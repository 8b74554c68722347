// Public calls on domain objects.
#include "../vob_call.h"
#include "vobstorlib/domain.h"

// Public C entry points for domain objects. Each call wraps one domain_ library call in
// vob_barrier under its own public name and returns that call's status. The current-domain lookup
// passes 0 as domain_lookup_curr's second argument.
extern "C" tbs_status_t vob_domain_get_info(vob_vob_h_t vobh, tbs_dbid_t domain, stg_area_t area,
                                            vob_domain_info_t *info) {
    return vob_barrier("vob_domain_get_info", vobh, [&] { return domain_get_info(vobh, domain, area, info); });
}

extern "C" tbs_status_t vob_domain_free_info(vob_vob_h_t vobh, vob_domain_info_t *info) {
    return vob_barrier("vob_domain_free_info", vobh, [&] { return domain_free_info(vobh, info); });
}

extern "C" tbs_status_t vob_domain_lookup_curr(vob_vob_h_t vobh, tbs_dbid_t *domain) {
    return vob_barrier("vob_domain_lookup_curr", vobh, [&] { return domain_lookup_curr(vobh, 0, domain); });
}
