// Public hyperlink writes: the deletions made for the process layer.
#include "../vob_call.h"
#include "hlink_internal.h"
#include "vobstorlib/hlink_w.h"
#include "vobstorlib/map_mode.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_selector.h"
#include "vobstorlib/obj_w.h"
#include "vobstorlib/vob_hlink.h"

namespace {

constexpr vob_read::Module kModule{"vob", "lib/vob/vob_hlink_w"};
constexpr vob_op_t kOpRmhlink = 25;
constexpr int kWkChange = 25;
constexpr size_t kSelectorSize = 1024;

// Hyperlink types that implement the process layer run without a trigger session.
bool process_layer_index(int index) {
    return index == 23 || (index >= 25 && index <= 32) || index == 53 || (index >= 66 && index <= 69) ||
           (index >= 75 && index <= 77);
}

// The hyperlink's info record, released when the object goes.
class Info {
public:
    Info() = default;
    Info(const Info &) = delete;
    Info &operator=(const Info &) = delete;
    ~Info() {
        if (read_) hlink_free_hlink_info(&info_);
    }
    tbs_status_t read(vob_vob_h_t vobh, tbs_dbid_t hlink) {
        const tbs_status_t status = hlink_get_info(vobh, hlink, STG_AREA_HEAP, 0, &info_);
        read_ = status == TBS_ST_OK;
        return status;
    }
    const hlink_info_t &operator*() const { return info_; }

private:
    hlink_info_t info_{};
    bool read_ = false;
};

// Change hyperlinks are the change set of a process VOB's activities and may go here; a
// project VOB's change sets own theirs.
tbs_status_t may_remove_change(vob_vob_h_t vobh, vob_vob_h_t from_vobh, tbs_dbid_t type) {
    int vob_type = 0;
    if (const tbs_status_t status = map_get_vob_type(from_vobh, &vob_type); status != TBS_ST_OK) return status;
    if (vob_type == MAP_VOB_PROCESS) return TBS_ST_OK;
    if (vob_type != MAP_VOB_PROJECT) {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_UNKNOWN_VOB_TYPE, kModule.source, __LINE__, 0,
                          vob_type);
        return TBS_ST_FAILED;
    }
    char selector[kSelectorSize] = "";
    if (obj_get_selector(vobh, type, sizeof selector, selector) != TBS_ST_OK) {
        imsg_snprintf(selector, sizeof selector, _hlink_vob_msg_table_adr(), HLINK_MSG_TYPE_NOT_AVAILABLE);
    }
    imsg_print(IMSG_ERROR, _hlink_vob_msg_table_adr(), HLINK_MSG_CHANGE_NOT_DIRECT, selector);
    return TBS_ST_FAILED;
}

// The public deletion body. Present form: hyperlinks of the process layer's types, which run
// without a trigger session; other types need the trigger session of the deletion (1001).
tbs_status_t delete_genl(vob_vob_h_t vobh, tbs_dbid_t hlink, int internal, const char *path,
                         const vob_event_info_t *event) {
    Info info;
    if (const tbs_status_t status = info.read(vobh, hlink); status != TBS_ST_OK) return status;
    int index = 0;
    if (const tbs_status_t status = obj_find_wkobj(vobh, (*info).from_type, &index); status != TBS_ST_OK) {
        return status;
    }
    if (index == kWkChange) {
        if (const tbs_status_t status = may_remove_change(vobh, (*info).from_vobh, (*info).from_type);
            status != TBS_ST_OK) {
            return status;
        }
    }
    if (!process_layer_index(index)) return vob_read::internal_error(kModule, __LINE__);
    if (const tbs_status_t status = hlink_delete(vobh, hlink, 0, 0, 1, internal, 0, event, nullptr, 1);
        status != TBS_ST_OK) {
        return status;
    }
    // The hyperlink is gone: the views' caches are refreshed as far as they can be, and a
    // refresh that cannot be made does not take the deletion back.
    for (const auto &[end_vobh, end] : {std::pair{(*info).from_vobh, (*info).from_obj},
                                        std::pair{(*info).to_vobh, (*info).to_obj}}) {
        if (end_vobh != nullptr && end != 0) (void)obj_inval_obj(end_vobh, end, path, kOpRmhlink, 1);
    }
    return TBS_ST_OK;
}

}  // namespace

extern "C" tbs_status_t vob_hlink_delete_pfl(vob_vob_h_t vobh, tbs_dbid_t hlink, const char *path,
                                             const vob_event_info_t *event) {
    return vob_barrier("vob_hlink_delete_pfl", vobh, [&] { return delete_genl(vobh, hlink, 1, path, event); });
}
