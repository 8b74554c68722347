// What the client checkout and checkin engines share: interrupts held over the inner operation
// and the view work, the view handle they open, their failure texts and the change-set update.
#ifndef VOBSTORLIB_SRC_OB_VOB_UTL_CKOUT_INTERNAL_H
#define VOBSTORLIB_SRC_OB_VOB_UTL_CKOUT_INTERNAL_H

#include <cerrno>
#include <memory>
#include <string>

#include "../map/vob_ob_peers.h"
#include "kssvclib/imsg.h"
#include "kssvclib/pfm.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/vob_pfl_activity_cset.h"
#include "vobstorlib/ver.h"

namespace vob_utl_engine {

inline constexpr const char *kTag = "vob/utl";
inline constexpr size_t kPnameSize = 1024;
inline constexpr size_t kNameSize = 256;
// From this feature level of the process VOB the change set is the activity's own.
inline constexpr int kFeatureLevelCsetActivity = 7;

// Interrupts held from the inner operation to the end of the view work, given back on every
// way out.
class Interrupts {
public:
    Interrupts() = default;
    Interrupts(const Interrupts &) = delete;
    Interrupts &operator=(const Interrupts &) = delete;
    ~Interrupts() { enable(); }
    void inhibit() {
        if (!held_) pfm_inhibit();
        held_ = true;
    }
    void enable() {
        if (held_) pfm_enable();
        held_ = false;
    }

private:
    bool held_ = false;
};

struct ViewRelease {
    void operator()(struct view_handle *view) const {
        if (view_free_handle != nullptr) view_free_handle(view);
    }
};
using ViewPtr = std::unique_ptr<struct view_handle, ViewRelease>;

// The tbs call-failure text for call.
inline void call_failed(int kind, const char *call, tbs_status_t status) {
    imsg_print_shared(kind, kTag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call, tbs_strerror(status));
}

// A view-server failure on pname.
inline void view_failed(int kind, const char *pname, tbs_status_t status) {
    imsg_print(kind, nullptr, IMSG_LITERAL, "%s: %s\n", pname, imsg_strerror(status));
}

inline tbs_status_t errno_status() { return tbs_errno2status(errno != 0 ? errno : EIO); }

// The version's identity string, "?" when unreadable.
inline std::string idstr(vob_vob_h_t vobh, tbs_dbid_t version) {
    char text[kPnameSize] = "";
    if (version == 0 || ver_get_idstr(vobh, version, sizeof text, text) != TBS_ST_OK) return "?";
    return text;
}

// Adds version (checked out or in) to the activity's change set by its VOB's feature level.
inline tbs_status_t cset_add(vob_vob_h_t act_vobh, tbs_dbid_t activity, vob_vob_h_t vobh, tbs_dbid_t version,
                             bool checkout, const char *view_tag, const vob_event_info_t *event) {
    int level = 0;
    if (const tbs_status_t status = map_get_feature_level(act_vobh, &level); status != TBS_ST_OK) return status;
    const tbs_boolean_t flag = checkout ? 1 : 0;
    if (level >= kFeatureLevelCsetActivity) {
        return vob_pfl_activity_cset_add_ver(act_vobh, activity, vobh, version, flag, view_tag, event);
    }
    return vob_act_cset_add_ver(act_vobh, activity, vobh, version, flag, view_tag, event);
}

}  // namespace vob_utl_engine

#endif
