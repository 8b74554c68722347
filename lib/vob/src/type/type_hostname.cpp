// The host name of a VOB storage directory, recorded by the administration client.
#include "../map/vob_ob_peers.h"
#include "../read_frame.h"
#include "type_internal.h"
#include "vobstorlib/type.h"

extern "C" tbs_status_t utl_set_hostname(const char *stg_pname, const char *host) {
    using type_read::kModule;
    if (adm_stg_hostname_create == nullptr) return vob_read::internal_error(kModule, __LINE__);
    return adm_stg_hostname_create(stg_pname, host) == TBS_ST_OK ? TBS_ST_OK : TBS_ST_FAILED;
}
