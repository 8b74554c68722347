// The file-system driver's caches (sizes, states, flushes) and statistics.
#include <cstdint>
#include <cstring>

#include "view_mfs_call.h"
#include "viewclilib/view_mfs.h"
#include "vvfsclilib/vvfs.h"

namespace {

// Reads and sets the file-system driver's cache sizes, cache on/off states and statistics, and
// asks it to flush or drop caches. Every request goes through send, which uses no pathname, no
// flags and a non-silent root open, and returns the delivery failure or else the driver's own
// status. The size calls share a caller-supplied tunables record of 32-bit words; tunables_call
// stamps word 0 with the version and sends VVFS_TUNABLES_SIZE bytes, so the buffer must hold at
// least that many.
constexpr int kMaskWord = 1;
constexpr int kScaleWord = 18;  // word 2 + scale slot 16
// A mask word with any of these bits set makes view_mfs_set_cache_sizes flush first.
constexpr uint32_t kFlushingMask = 0x2 | 0x4 | 0x8;
// The bit of each state slot, in the order of the caller's states array.
constexpr uint32_t kCacheBits[VIEW_MFS_CACHE_STATES] = {0x1, 0x80, 0x20, 0x2, 0x10, 0x8};
// State values in the caller's array; any other value leaves a slot unchanged when setting.
constexpr int kOn = 1;
constexpr int kOff = 2;

tbs_status_t send(int operation, void *record, size_t size) {
    return view_mfs::call_driver(operation, 0, nullptr, record, size, false).result();
}

void set_word(void *tunables, int index, int32_t value) {
    // index counts 32-bit words, so index 18 starts at byte 72; memcpy puts no alignment demand on
    // the caller's buffer.
    std::memcpy(static_cast<char *>(tunables) + index * sizeof value, &value, sizeof value);
}

int32_t word(const void *tunables, int index) {
    int32_t value = 0;
    std::memcpy(&value, static_cast<const char *>(tunables) + index * sizeof value, sizeof value);
    return value;
}

tbs_status_t flush(uint32_t value) { return send(VVFS_OP_FLUSH, &value, sizeof value); }

// Reads and returns the tunables record for operation, with the version word set.
tbs_status_t tunables_call(int operation, void *tunables) {
    if (tunables == nullptr) return TBS_ST_INVALID_ARG;
    set_word(tunables, 0, VVFS_TUNABLES_VERSION);
    return send(operation, tunables, VVFS_TUNABLES_SIZE);
}

}  // namespace

extern "C" {

tbs_status_t view_mfs_compute_cache_sizes(void *tunables) { return tunables_call(VVFS_OP_CACHE_SIZES, tunables); }

tbs_status_t view_mfs_get_cache_sizes(void *tunables) { return tunables_call(VVFS_OP_GET_CACHE_SIZES, tunables); }

tbs_status_t view_mfs_get_cache_defaults(void *tunables) {
    if (tunables == nullptr) return TBS_ST_INVALID_ARG;
    // The same compute request as view_mfs_compute_cache_sizes, but with the mask word zeroed and
    // the scale word set to -1 first.
    set_word(tunables, kMaskWord, 0);
    set_word(tunables, kScaleWord, -1);
    return tunables_call(VVFS_OP_CACHE_SIZES, tunables);
}

tbs_status_t view_mfs_set_cache_sizes(void *tunables) {
    if (tunables == nullptr) return TBS_ST_INVALID_ARG;
    if ((static_cast<uint32_t>(word(tunables, kMaskWord)) & kFlushingMask) != 0) {
        // Flush with value 2 before the new sizes are sent; if the flush fails, the sizes are not
        // sent.
        if (const tbs_status_t status = flush(2); status != TBS_ST_OK) return status;
    }
    return tunables_call(VVFS_OP_SET_CACHE_SIZES, tunables);
}

tbs_status_t view_mfs_get_cache_states(int states[VIEW_MFS_CACHE_STATES]) {
    if (states == nullptr) return TBS_ST_INVALID_ARG;
    uint32_t bits = 0;
    const tbs_status_t status = send(VVFS_OP_GET_CACHE_STATES, &bits, sizeof bits);
    if (status != TBS_ST_OK) return status;
    // Example: bits 0x81 mark slots 0 and 1 as 1 and the other four slots as 2.
    for (int i = 0; i < VIEW_MFS_CACHE_STATES; ++i) states[i] = (bits & kCacheBits[i]) != 0 ? kOn : kOff;
    return TBS_ST_OK;
}

tbs_status_t view_mfs_set_cache_states(const int states[VIEW_MFS_CACHE_STATES]) {
    if (states == nullptr) return TBS_ST_INVALID_ARG;
    uint32_t bits = 0;
    // Read-modify-write: the current bits are fetched so that slots holding neither 1 nor 2 keep
    // their state.
    if (const tbs_status_t status = send(VVFS_OP_GET_CACHE_STATES, &bits, sizeof bits); status != TBS_ST_OK) {
        return status;
    }
    for (int i = 0; i < VIEW_MFS_CACHE_STATES; ++i) {
        if (states[i] == kOn) bits |= kCacheBits[i];
        if (states[i] == kOff) bits &= ~kCacheBits[i];
    }
    return send(VVFS_OP_SET_CACHE_STATES, &bits, sizeof bits);
}

tbs_status_t view_mfs_flush_mnode(void) { return flush(1); }

tbs_status_t view_invalidate_cache_bhandle(void) { return send(VVFS_OP_INVAL_BHANDLE, nullptr, 0); }

tbs_status_t view_mfs_get_statistics(int clear, void *buffer, void *buffer2) {
    tbs_status_t status = TBS_ST_OK;
    if (buffer != nullptr) {
        status = send(VVFS_OP_STATISTICS, buffer, VVFS_STATISTICS_SIZE);
        // Clearing is requested only after a successful read, so the counters are not dropped
        // unread.
        if (status == TBS_ST_OK && clear != 0) status = send(VVFS_OP_CLEAR_STATISTICS, nullptr, 0);
    }
    // buffer2 is read only if nothing before failed; with both buffers null no request is sent and
    // 0 is returned.
    if (buffer2 != nullptr && status == TBS_ST_OK) status = send(VVFS_OP_STATISTICS_2, buffer2, VVFS_STATISTICS_2_SIZE);
    return status;
}

tbs_status_t view_vvfs_get_view_statistics(const char *tag, vvfs_view_statistics_t *statistics) {
    if (tag == nullptr || statistics == nullptr) return TBS_ST_INVALID_ARG;
    const auto length = static_cast<uint32_t>(std::strlen(tag));
    // The tag goes by pointer with its length and a size one larger for the NUL, so the caller's
    // string must outlive the call.
    statistics->tag = vvfs_strbuf_t{const_cast<char *>(tag), length, length + 1};
    const tbs_status_t status = send(VVFS_OP_VIEW_STATISTICS, statistics, sizeof *statistics);
    // A driver answer of no-such-file is reported as not-found.
    return status == TBS_ST_NO_SUCH_FILE ? TBS_ST_NOT_FOUND : status;
}

}  // extern "C"
