// Shared by the reads and the writes of change-set activities.
#ifndef VOBSTORLIB_SRC_PFL_PFL_ACTIVITY_INTERNAL_H
#define VOBSTORLIB_SRC_PFL_PFL_ACTIVITY_INTERNAL_H

#include "vobstorlib/pfl_activity.h"

namespace pfl_activity_internal {

// The record read with area 1, released when the object goes.
class HeapInfo {
public:
    explicit HeapInfo(vob_vob_h_t vobh) : vobh_(vobh) {}
    HeapInfo(const HeapInfo &) = delete;
    HeapInfo &operator=(const HeapInfo &) = delete;
    ~HeapInfo() {
        if (read_) pfl_activity_free_info(vobh_, &info_);
    }
    tbs_status_t read(tbs_dbid_t activity) {
        const tbs_status_t status = pfl_activity_get_info(vobh_, activity, STG_AREA_HEAP, &info_);
        read_ = status == TBS_ST_OK;
        return status;
    }
    const vob_pfl_activity_info_t &info() const { return info_; }

private:
    vob_vob_h_t vobh_;
    vob_pfl_activity_info_t info_{};
    bool read_ = false;
};

}  // namespace pfl_activity_internal

#endif
