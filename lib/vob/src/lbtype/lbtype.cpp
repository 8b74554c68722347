// Label-type reads.
#include "../read_batch.h"
#include "../type/type_internal.h"
#include "../read_frame.h"
#include "dbwirelib/db_label_procs.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_perm.h"

namespace {

// Module identity used for tracing, errors and frames in the label-type reads.
constexpr vob_read::Module kModule{"vob/lbtype", "lib/vob/lbtype"};
constexpr size_t kNameSize = 256;

}  // namespace

// Sets *flag to 1, with a warning, when the label type is mod-master and its master is a replica
// other than the local one; otherwise 0. vob_read::enter receives flag before any other argument
// is checked.
extern "C" tbs_status_t lbtype_check_modmaster(vob_vob_h_t vobh, tbs_dbid_t label_type, int *flag) {
    constexpr const char *routine = "lbtype_check_modmaster";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    // A null VOB or a zero label type is refused before a frame is opened.
    if (vobh == nullptr || label_type == 0) return vob_read::invalid_arg(kModule, routine, __LINE__);
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    int replicated = 0;
    int mod_master = 0;
    tbs_dbid_t master = 0;
    tbs_dbid_t local = 0;
    // Each read depends on the previous one. A VOB that is not replicated never reads mod-master,
    // so mod_master stays 0 and the result is 0; master and the local replica are read only for
    // mod-master types.
    tbs_status_t status = map_is_replicated(vobh, &replicated);
    if (status == TBS_ST_OK && replicated) status = obj_get_mod_master(vobh, label_type, &mod_master);
    if (status == TBS_ST_OK && mod_master) status = obj_get_master(vobh, label_type, 0, &master);
    if (status == TBS_ST_OK && mod_master) status = map_get_wk_obj(vobh, MAP_WKOBJ_LOCAL_REPLICA, &local);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    // Example: mod-master with master 7 and local replica 3 gives 1; master equal to local gives
    // 0.
    const int remote = mod_master && master != local ? 1 : 0;
    if (remote) {
        char name[kNameSize] = "";
        // The name is read without reporting failures; the buffer starts empty, so a failed read
        // leaves an empty name in the warning.
        obj_get_name_sil(vobh, label_type, sizeof name, name);
        imsg_print(IMSG_WARNING, _lbtype_vob_msg_table_adr(), LBTYPE_MSG_MODMASTER_REMOTE, name);
    }
    return frame.end_with(flag, remote);
}

extern "C" tbs_status_t lbtype_next_objs(vob_vob_h_t vobh, tbs_dbid_t label_type, tbs_dbid_t scope, int scope_flag,
                                         ob_cursor_t **cursor, int max, tbs_dbid_t *versions, int *count) {
    // Batched read of the versions carrying labels of this type. next_batch checks that the object
    // is a label type and drives the cursor. The lambda fetches one server batch through
    // db_label_next_vers and records its line for error reports.
    return type_read::next_batch(vobh, kModule, "lbtype_next_objs", __LINE__, label_type, {VOB_MTYPE_LABEL_TYPE},
                                cursor, versions, count, [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                    ObBatch batch;
                                    batch.db_status = db_label_next_vers(dbh, label_type, scope, scope_flag, server,
                                                                         max, versions, &batch.served);
                                    batch.line = __LINE__;
                                    return batch;
                                });
}

extern "C" tbs_status_t lbtype_labels_exist(vob_vob_h_t vobh, tbs_dbid_t label_type, int *flag) {
    constexpr const char *routine = "lbtype_labels_exist";
    if (const tbs_status_t status = vob_read::enter(kModule, routine, __LINE__, flag); status != TBS_ST_OK) {
        return status;
    }
    // Existence check: asks for at most one version with scope 0, and any_item turns the result
    // into *flag.
    return type_read::any_item(
        vobh,
        [&](ob_cursor_t **cursor, tbs_dbid_t *versions, int *count) {
            return lbtype_next_objs(vobh, label_type, 0, 0, cursor, 1, versions, count);
        },
        flag);
}
