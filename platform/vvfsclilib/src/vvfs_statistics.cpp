// Operations 31, 45, 46 and 50: the driver's statistics. The stand-in counts nothing: word i
// of the first block is i + 1 until operation 45 clears it (then 0, as the file
// $HELVANE_HOME/vvfs/statistics_cleared records), word i of the second is 100 + i, and a
// registered view's counter i is i + 1.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kssvclib/ks_home.h"
#include "vvfs_ops.h"
#include "vvfs_state.h"
#include "vvfs_view_table.h"
#include "vvfsclilib/vvfs_ctl.h"

namespace {

// True when the marker file written by clear exists; its contents are never read. A home path that
// does not fit the buffer counts as not cleared.
bool cleared() {
    char path[4096];
    struct stat status{};
    return ks_home_path(path, sizeof path, "vvfs/statistics_cleared") == 0 && stat(path, &status) == 0;
}

// Stores consecutive 32-bit values from first upward, or zeros when zero is set, each through
// memcpy so record needs no alignment. With first 100 and words 3 it writes 100, 101 and 102.
void fill(void *record, size_t words, uint32_t first, bool zero) {
    for (size_t i = 0; i < words; ++i) {
        const uint32_t word = zero ? 0 : first + static_cast<uint32_t>(i);
        std::memcpy(static_cast<char *>(record) + i * sizeof word, &word, sizeof word);
    }
}

int statistics(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != VVFS_STATISTICS_SIZE) return EINVAL;
    // The size equals VVFS_STATISTICS_SIZE here, so size / 4 words are filled; once the marker
    // exists every word is 0.
    fill(record, size / sizeof(uint32_t), 1, cleared());
    *status = TBS_ST_OK;
    return 0;
}

int clear(int, const uintptr_t *, void *, size_t, tbs_status_t *status) {
    *status = vvfsx::write_home_table("vvfs/statistics_cleared", "");
    return 0;
}

int statistics_2(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    if (record == nullptr || size != VVFS_STATISTICS_2_SIZE) return EINVAL;
    fill(record, size / sizeof(uint32_t), 100, false);
    *status = TBS_ST_OK;
    return 0;
}

int view_statistics(int, const uintptr_t *, void *record, size_t size, tbs_status_t *status) {
    auto *request = vvfsx::record_of<vvfs_view_statistics_t>(record, size);
    if (request == nullptr) return EINVAL;
    std::string tag;
    if (!vvfsx::string_arg(request->tag, tag)) return EINVAL;
    std::vector<vvfsx::ViewEntry> views;
    // A table read error becomes the driver status with a system result of 0. When no view carries
    // the tag, the status stays TBS_ST_NO_SUCH_FILE.
    if ((*status = vvfsx::load_view_table(views)) != TBS_ST_OK) return 0;
    *status = TBS_ST_NO_SUCH_FILE;
    for (const vvfsx::ViewEntry &view : views) {
        if (view.tag != tag) continue;
        // The counters do not depend on which view matched: counter i is i + 1. A tag listed twice
        // fills them twice with the same values.
        fill(request->counters, sizeof request->counters / sizeof(uint32_t), 1, false);
        *status = TBS_ST_OK;
    }
    return 0;
}

// Each registrar pairs an operation code with its handler.
const vvfsx::OpRegistrar registered_31(VVFS_OP_STATISTICS, &statistics);
const vvfsx::OpRegistrar registered_45(VVFS_OP_CLEAR_STATISTICS, &clear);
const vvfsx::OpRegistrar registered_46(VVFS_OP_STATISTICS_2, &statistics_2);
const vvfsx::OpRegistrar registered_50(VVFS_OP_VIEW_STATISTICS, &view_statistics);

}  // namespace
