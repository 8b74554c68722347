// The host name of a VOB storage directory, recorded by the administration client.
#include "../map/vob_ob_peers.h"
#include "kssvclib/imsg.h"
#include "tbssvclib/tbs_msg.h"
#include "type_internal.h"
#include "vobstorlib/type.h"

extern "C" tbs_status_t utl_set_hostname(const char *stg_pname, const char *host) {
    using type_read::kModule;
    if (adm_stg_hostname_create == nullptr) {
        tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_INTERNAL, kModule.source, __LINE__, 0);
        return TBS_ST_FAILED;
    }
    return adm_stg_hostname_create(stg_pname, host) == TBS_ST_OK ? TBS_ST_OK : TBS_ST_FAILED;
}
