// The frame of a type-manager run: argument vectors, the runner and its exit statuses, and
// the pathnames through which a manager reaches containers.
#include "tsop_internal.h"

#include "tbssvclib/tbs_ids.h"
#include "tbssvclib/tbs_mgr.h"
#include "vobstorlib/map_hvfs.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/tsop.h"

namespace tsop_frame {

tbs_status_t refuse_in_transaction(vob_vob_h_t vobh, const char *routine, int line) {
    return vob_read::refuse_in_transaction(vobh, kTsop, routine, line);
}

tbs_status_t refuse_remote(vob_vob_h_t vobh) {
    int use_hvfs = 0;
    if (const tbs_status_t status = map_use_hvfs(vobh, &use_hvfs); status != TBS_ST_OK) return status;
    return use_hvfs ? TBS_ST_NOT_APPLICABLE : TBS_ST_OK;
}

tbs_status_t source_cont_pname(vob_vob_h_t vobh, tbs_dbid_t pool, const char *container, std::string *pathname) {
    char buffer[POOL_PNAME_SIZE];
    if (!map_is_local_vob(vobh)) {
        tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_CLIENT, sizeof buffer, buffer);
        char joined[POOL_PNAME_SIZE];
        if (status == TBS_ST_OK) status = utl_concat_pname(buffer, container, sizeof joined, joined);
        if (status == TBS_ST_OK) *pathname = joined;
        return status;
    }
    char relative[POOL_PNAME_SIZE];
    map_poolmaps_t *poolmaps = nullptr;
    const char *host = nullptr;
    const char *global = nullptr;
    tbs_status_t status = pool_get_pname(vobh, pool, POOL_PNAME_RELATIVE, sizeof buffer, buffer);
    if (status == TBS_ST_OK) status = utl_concat_pname(buffer, container, sizeof relative, relative);
    if (status == TBS_ST_OK) status = map_get_poolmaps(vobh, &poolmaps);
    if (status == TBS_ST_OK) status = map_translate_vrel_pathname(poolmaps, relative, sizeof buffer, buffer);
    if (status == TBS_ST_OK && buffer[0] == '\0') {
        status = map_get_fsname(vobh, &host, &global);
        if (status == TBS_ST_OK) status = utl_concat_pname(global, relative, sizeof buffer, buffer);
    }
    if (status == TBS_ST_OK) *pathname = buffer;
    return status;
}

std::string oid_text(const tbs_oid_t *oid) {
    char text[TBS_ID_STR_SIZE];
    return tbs_oid_to_str(oid != nullptr ? oid : &TBS_OID_NULL, text);
}

std::vector<char *> Arguments::vector() {
    std::vector<char *> words;
    for (std::string &item : items_) words.push_back(item.data());
    words.push_back(nullptr);
    return words;
}

tbs_status_t run(const char *manager, const char *operation, Arguments &arguments, int failure_message,
                 int *exit_status) {
    std::vector<char *> words = arguments.vector();
    const tbs_status_t status = tbs_mgr_invoke_op(manager, operation, words.data(), exit_status);
    if (status != TBS_ST_OK) imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), failure_message);
    return status;
}

tbs_status_t refused(const char *manager, const char *operation, int exit_status) {
    if (exit_status == 1) {
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_MANAGER_FAILED, manager, operation);
    } else {
        imsg_print(IMSG_ERROR, _tsop_vob_msg_table_adr(), TSOP_MSG_UNEXPECTED_EXIT, exit_status, manager);
    }
    return TBS_ST_FAILED;
}

}  // namespace tsop_frame
