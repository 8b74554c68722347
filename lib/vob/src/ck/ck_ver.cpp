// The cursor over every version of a VOB: versions, then derived-object versions.
#include <array>

#include "../read_frame.h"
#include "vobstorlib/ck.h"
#include "vobstorlib/ob_cursor.h"

namespace {

// Trace tag and source used for this cursor's failure reports.
constexpr vob_read::Module kModule{"vob/ck_ver", "lib/vob/ck_ver"};
// Visit order: every plain version first, then every derived-object version; mtype_index walks
// this array.
constexpr std::array<vob_mtype_t, 2> kMtypes{VOB_MTYPE_VERSION, VOB_MTYPE_DO_VERSION};
// Most dbids fetched per ob_next_objs batch.
constexpr int kBufferSize = 256;

}  // namespace

// State kept between ck_next_ver calls. buffer[next..filled) holds dbids fetched but not yet
// handed out. objects is the object cursor of the current type. A null objects after a fetch moves
// on to the next type.
struct ck_ver_cursor {
    ob_cursor_t *objects = nullptr;
    std::size_t mtype_index = 0;
    std::array<tbs_dbid_t, kBufferSize> buffer{};
    int filled = 0;
    int next = 0;
    // Set when the last version has been returned. The next call then closes the cursor and yields
    // 0.
    bool done = false;
};

// A null cursor is already closed. Otherwise the inner object cursor is closed, the state is
// freed, the caller's pointer is nulled, and the inner close's status is returned.
extern "C" tbs_status_t ck_ver_cursor_close(vob_vob_h_t vobh, ck_ver_cursor_t **cursor) {
    if (*cursor == nullptr) return TBS_ST_OK;
    const tbs_status_t status = ob_cursor_close(vobh, &(*cursor)->objects);
    delete *cursor;
    *cursor = nullptr;
    return status;
}

// Returns one dbid per call in *version. The first call, with a null cursor, allocates the state.
// The end shows as *version 0 with *cursor nulled.
extern "C" tbs_status_t ck_next_ver(vob_vob_h_t vobh, ck_ver_cursor_t **cursor, tbs_dbid_t *version) {
    static constexpr const char *kRoutine = "ck_next_ver";
    *version = 0;
    if (*cursor == nullptr) {
        *cursor = new (std::nothrow) ck_ver_cursor;
        if (*cursor == nullptr) return TBS_ST_NO_MEMORY;
    } else if ((*cursor)->done) {
        return ck_ver_cursor_close(vobh, cursor);
    }
    ck_ver_cursor &state = **cursor;
    // Refill only when the buffer is drained and a type remains. Example: 300 versions give
    // batches of 256 and then 44 before the derived-object type starts.
    if (state.next >= state.filled && state.mtype_index < kMtypes.size()) {
        state.filled = 0;
        state.next = 0;
        const tbs_status_t status =
            ob_next_objs(vobh, kMtypes[state.mtype_index], &state.objects, kBufferSize, state.buffer.data(), &state.filled);
        if (status != TBS_ST_OK) {
            // The last flag tells the trace whether the failure was a plain not-found.
            vob_read::trace_failure(kModule, kRoutine, __LINE__, status == TBS_ST_NOT_FOUND);
            return status;
        }
        // After this fetch the current type has no more objects, so the next refill starts the
        // following type.
        if (state.objects == nullptr) ++state.mtype_index;
    }
    if (state.next < state.filled) *version = state.buffer[static_cast<std::size_t>(state.next++)];
    // Nothing remains: no open cursor, all types visited, and the buffer is empty. If this call
    // still yielded a dbid, closing waits for the next call. Otherwise the cursor closes now and
    // *version stays 0.
    if (state.objects == nullptr && state.mtype_index >= kMtypes.size() && state.next >= state.filled) {
        if (*version != 0) {
            state.done = true;
        } else {
            return ck_ver_cursor_close(vobh, cursor);
        }
    }
    return TBS_ST_OK;
}
