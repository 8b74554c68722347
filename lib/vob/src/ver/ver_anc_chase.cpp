// The search's operation frame (settings, transaction restarts, storage, cache), merge
// arrows, and the chase through predecessors, branch points and merge arrows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "kssvclib/grow_array.h"
#include "kssvclib/imsg.h"
#include "vobstorlib/map_obj.h"
#include "vobstorlib/ver_anc.h"
#include "ver_anc_internal.h"

namespace {

using ver_anc::kModule;
using ver_anc::trace;

// Starting capacity of each of the chase's three visited arrays.
constexpr int kFirstVisitedCapacity = 10;
constexpr size_t kIdstrSize = 1024;

// The process's transaction settings, read on the first search or chase.
struct Settings {
    bool read = false;
    bool quantum_set = false;
    int quantum = 0;
    bool divisor_set = false;
    int divisor = 0;
};
Settings settings;
// Visits counted during the current chase, reset by Operation::start and shown in trace lines.
int calls = 0;
// One buffer per slot, so a single trace line can hold up to three distinct id strings.
char idstr_buffers[3][kIdstrSize];

// A positive value of HELVANE_<suffix>, set and non-empty.
bool read_setting(const char *suffix, int *value) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", "HELVANE_", suffix);
    const char *text = std::getenv(name);
    if (text == nullptr || *text == '\0') return false;
    *value = std::atoi(text);
    return true;
}

// Traces at level 2 each setting that was found.
void read_settings() {
    if (settings.read) return;
    settings.read = true;
    settings.quantum_set = read_setting("FM_TRANS_QUANTUM", &settings.quantum);
    settings.divisor_set = read_setting("FM_STATIC_DIVISOR", &settings.divisor);
    if (settings.quantum_set) trace(2, "FM TRANS QUANTUM OVERRIDDEN (%d sec)!\n", settings.quantum);
    if (settings.divisor_set) trace(2, "FM TRANS QUANTUM USING STATIC TIME CHECK DIVISOR (%d)!\n", settings.divisor);
}

// Writes one slot past count and leaves count unchanged. The caller bumps its shared count only
// after all parallel arrays have grown, so the arrays stay the same length.
template <class T>
tbs_status_t append(T **array, int count, T value) {
    auto *grown = static_cast<T *>(grow_array_reserve(*array, count + 1));
    if (grown == nullptr) return TBS_ST_NO_MEMORY;
    *array = grown;
    grown[count] = value;
    return TBS_ST_OK;
}

// One version on the chase's stack whose inherited arrows are being followed.
struct ChaseFrame {
    tbs_dbid_t version;
    int depth;
    ver_inh_hlink_t *hlinks;
    int count;
    int next;
};

// no: stop at this version; yes: x was found; expand: the frame holds arrows to follow.
enum class Visit { no, yes, expand };

}  // namespace

namespace ver_anc {

bool is_version_kind(vob_mtype_t mtype) {
    return std::find(std::begin(kVersionKinds), std::end(kVersionKinds), mtype) != std::end(kVersionKinds);
}

// Both the verbosity and the tag must allow the level, so callers can skip building id strings
// when tracing is off.
bool tracing(int level) { return imsg_get_desired_verbosity() >= level && imsg_should_trace(kTraceTag, level); }

// The returned string is replaced by the next call with the same slot. A version whose id string
// cannot be read shows as "?".
const char *trace_idstr(int slot, vob_vob_h_t vobh, tbs_dbid_t version) {
    char *buffer = idstr_buffers[slot];
    if (ver_get_idstr(vobh, version, kIdstrSize, buffer) != TBS_ST_OK) std::snprintf(buffer, kIdstrSize, "?");
    return buffer;
}

int &call_count() { return calls; }

// Clearing the read flag makes the next start consult the environment again.
void reread_settings_for_tests() { settings = Settings{}; }

// Acquires nothing until start; until then, release has no restart data to free and no cache of
// its own to end.
Operation::Operation(vob_vob_h_t vobh, const char *routine) : vobh_(vobh), level_(vobh, kModule, routine) {}

// Early returns therefore still free the restart data, the cache and the area.
Operation::~Operation() { release(); }

// Order: settings, the visit count, the database level, restart setup (0 for an unset setting),
// then the area and the cache that keeps paths in that area. A failure partway leaves the earlier
// steps for release.
tbs_status_t Operation::start() {
    read_settings();
    calls = 0;
    if (const tbs_status_t status = level_.start(); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = utl_setup_transaction_restart(settings.quantum_set ? settings.quantum : 0,
                                                                  settings.divisor_set ? settings.divisor : 0,
                                                                  &restart_);
        status != TBS_ST_OK) {
        return status;
    }
    area_ = stg_create_area(kAreaSize);
    if (area_ == STG_AREA_NULL) return TBS_ST_NO_MEMORY;
    start_cache(&cache_, area_);
    return TBS_ST_OK;
}

void Operation::release() {
    utl_free_transaction_restart(restart_);
    restart_ = nullptr;
    // The cache is ended only while it is still this operation's.
    if (active_cache() == &cache_) end_cache();
    if (area_ != STG_AREA_NULL) stg_delete_area(area_);
    // Resetting the handles lets release run again, from finish or fail and then the destructor,
    // without freeing twice.
    area_ = STG_AREA_NULL;
}

// Storage and the cache go before the level ends.
tbs_status_t Operation::finish() {
    release();
    return level_.end();
}

// An OK status is turned into TBS_ST_FAILED, so the failure path never reports success.
tbs_status_t Operation::fail(tbs_status_t status, int line) {
    release();
    if (status == TBS_ST_OK) status = TBS_ST_FAILED;
    // A level that never started holds no token: an abort then would reach the caller's
    // transaction.
    if (level_.dbh() == nullptr) return status;
    return level_.fail(status, line);
}

// Called once per newly examined version, before its reads, so a long chase can restart its
// transaction between versions.
tbs_status_t Operation::step() { return utl_restart_trans(restart_, vobh_, level_.handle()); }

// The three visited arrays are parallel, indexed together by visited_count, and live in the
// chase's area.
tbs_status_t init_chase(stg_area_t area, ver_anc_chase_t *chase) {
    *chase = ver_anc_chase_t{};
    chase->area = area;
    chase->visited_versions = static_cast<uint32_t *>(grow_array_create(area, sizeof(uint32_t), kFirstVisitedCapacity));
    chase->visited_branches = static_cast<uint32_t *>(grow_array_create(area, sizeof(uint32_t), kFirstVisitedCapacity));
    chase->visited_numbers = static_cast<uint32_t *>(grow_array_create(area, sizeof(uint32_t), kFirstVisitedCapacity));
    if (chase->visited_versions == nullptr || chase->visited_branches == nullptr || chase->visited_numbers == nullptr) {
        return TBS_ST_NO_MEMORY;
    }
    return TBS_ST_OK;
}

// The cache key is the version alone: ancestor and merge_type are not part of it, so a stored list
// reflects the arguments of the first read in this search.
tbs_status_t get_inh_hlinks(vob_vob_h_t vobh, stg_area_t area, tbs_dbid_t version, tbs_dbid_t ancestor,
                            tbs_dbid_t merge_type, ver_inh_hlink_t **hlinks, int *count) {
    ver_anc_cache_entry_t *entry = lookup(version);
    if (entry != nullptr && entry->inh_hlinks_valid) {
        ++active_cache()->hits;
        *hlinks = entry->inh_hlinks;
        *count = entry->inh_hlink_count;
        return TBS_ST_OK;
    }
    if (const tbs_status_t status = ver_get_inh_hlinks(vobh, version, ancestor, merge_type, 0, 1, area, hlinks, count);
        status != TBS_ST_OK) {
        return status;
    }
    if (entry != nullptr) {
        entry->inh_hlinks = *hlinks;
        entry->inh_hlink_count = *count;
        entry->inh_hlinks_valid = 1;
    }
    return TBS_ST_OK;
}

}  // namespace ver_anc

// Resolves one arrow handle. Its info is read once and cached by handle, together with whether the
// far end is usable: both ends in this VOB, a nonzero far end, and a version kind. Unusable
// arrows, and arrows whose far end belongs to another element, give NOT_FOUND.
extern "C" tbs_status_t ver_anc_get_merge_hlink(vob_vob_h_t vobh, stg_area_t area, tbs_dbid_t element,
                                                tbs_dbid_t version, tbs_dbid_t handle, tbs_dbid_t *other,
                                                hlink_info_t **info) {
    using namespace ver_anc;
    ver_anc_cache_entry_t *entry = lookup(handle);
    // A non-null cached info marks the handle as already resolved.
    hlink_info_t *read = entry != nullptr ? entry->hlink_info : nullptr;
    int usable = 0;
    if (read != nullptr) {
        ++active_cache()->hits;
        usable = entry->usable;
    } else {
        read = static_cast<hlink_info_t *>(stg_alloc(area, sizeof(hlink_info_t)));
        if (read == nullptr) return TBS_ST_NO_MEMORY;
        *read = hlink_info_t{};
        if (const tbs_status_t status = hlink_hlinkh_get_info(vobh, handle, area, 1, read); status != TBS_ST_OK) {
            return status;
        }
        // The far end is to_obj when version is the from end, otherwise from_obj.
        const tbs_dbid_t end = read->from_obj == version ? read->to_obj : read->from_obj;
        vob_mtype_t mtype = 0;
        usable = read->from_vobh == vobh && read->to_vobh == vobh && end != 0 &&
                 map_obj_get_mtype(vobh, end, &mtype) == TBS_ST_OK && is_version_kind(mtype);
        if (entry != nullptr) {
            entry->hlink_info = read;
            entry->usable = usable;
        }
    }
    if (!usable) return TBS_ST_NOT_FOUND;
    // Only the info and the usable flag are cached, so the far end is worked out again against
    // this call's version.
    const tbs_dbid_t end = read->from_obj == version ? read->to_obj : read->from_obj;
    tbs_dbid_t end_element = 0;
    if (const tbs_status_t status = get_elem(vobh, end, &end_element); status != TBS_ST_OK) return status;
    // The element check runs on every call, through the cached get_elem.
    if (end_element != element) return TBS_ST_NOT_FOUND;
    *other = end;
    *info = read;
    return TBS_ST_OK;
}

namespace ver_anc {

namespace {

// Steps 1 to 11 of one version of the chase: an answer, or the arrows to follow.
tbs_status_t visit(Operation &operation, vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int depth,
                   ver_anc_chase_t *state, Visit *result, ChaseFrame *frame) {
    *result = Visit::no;
    if (y == 0) return TBS_ST_OK;
    ++calls;
    if (tracing(3)) {
        trace(3, "%*s--->(%d)Checking: Is %s an ancestor of %s <call %d>\n", depth, "", depth,
              trace_idstr(0, vobh, x), trace_idstr(1, vobh, y), calls);
    }
    if (y == x) {
        *result = Visit::yes;
        return TBS_ST_OK;
    }
    // A linear scan, so each version is examined at most once per chase.
    for (int i = 0; i < state->visited_count; ++i) {
        if (state->visited_versions[i] == y) return TBS_ST_OK;
    }
    if (const tbs_status_t status = operation.step(); status != TBS_ST_OK) return status;
    tbs_dbid_t branch = 0;
    vob_ver_num_t number = 0;
    if (const tbs_status_t status = get_branch(vobh, y, &branch); status != TBS_ST_OK) return status;
    if (get_ver_num(vobh, operation.handle(), y, &number) != TBS_ST_OK) return TBS_ST_FAILED;
    // For example, target main/3 and y = main/5 gives 3 <= 5, so yes; y = main/2 gives no.
    // Checked-out versions are excluded because their number carries no order.
    if (state->target_number != VER_NUM_CHECKEDOUT && number != VER_NUM_CHECKEDOUT && branch == state->target_branch) {
        *result = state->target_number <= number ? Visit::yes : Visit::no;
        return TBS_ST_OK;
    }
    if (number != VER_NUM_CHECKEDOUT) {
        for (int i = 0; i < state->visited_count; ++i) {
            // A later version of the branch has been (or is being) searched.
            if (state->visited_branches[i] == branch && state->visited_numbers[i] != VER_NUM_CHECKEDOUT &&
                state->visited_numbers[i] >= number) {
                return TBS_ST_OK;
            }
        }
    }
    // If a later append fails, the earlier arrays hold an extra slot beyond visited_count that is
    // never read.
    tbs_status_t status = append(&state->visited_versions, state->visited_count, static_cast<uint32_t>(y));
    if (status == TBS_ST_OK) status = append(&state->visited_branches, state->visited_count, branch);
    if (status == TBS_ST_OK) status = append(&state->visited_numbers, state->visited_count, number);
    if (status != TBS_ST_OK) return status;
    ++state->visited_count;

    ver_anc_path_t *path = nullptr;
    // The path is built in the chase's area, so the cache keeps it for later visits.
    if (status = get_path(state->area, vobh, operation.handle(), y, &path); status != TBS_ST_OK) return status;
    // The chase stays below the vtree common ancestor (none: the whole tree).
    int below = 1;
    // below stays 1 when there is no common ancestor; otherwise it is whether vtree_anc lies on
    // y's path.
    if (state->vtree_anc != 0) {
        if (status = path_has_anc(vobh, operation.handle(), state->vtree_anc, path, &below); status != TBS_ST_OK) {
            return status;
        }
    }
    if (!below) return TBS_ST_OK;
    int is_anc = 0;
    if (status = path_has_anc(vobh, operation.handle(), x, path, &is_anc); status != TBS_ST_OK) return status;
    if (is_anc) {
        *result = Visit::yes;
        return TBS_ST_OK;
    }
    *frame = ChaseFrame{y, depth, nullptr, 0, 0};
    if (status = get_inh_hlinks(vobh, state->area, y, state->vtree_anc, state->merge_type, &frame->hlinks,
                                &frame->count);
        status != TBS_ST_OK) {
        return status;
    }
    if (tracing(3)) {
        trace(3, "%*s--->(%d)%s has %d inherited Merge hlinks <call %d>\n", depth, "", depth,
              trace_idstr(0, vobh, y), frame->count, calls);
    }
    // A version with no arrows leaves the result at no.
    if (frame->count > 0) *result = Visit::expand;
    return TBS_ST_OK;
}

}  // namespace

// A depth-first walk over merge arrows that uses an explicit stack instead of recursion. The
// shared visited lists keep each version from being expanded twice. It stops as soon as a visit
// answers yes, or when every frame's arrows are used up.
tbs_status_t is_anc_ver_chase(int depth, vob_vob_h_t vobh, Operation &operation, tbs_dbid_t x, tbs_dbid_t y,
                              ver_anc_chase_t *state, int *is_anc) {
    *is_anc = 0;
    std::vector<ChaseFrame> stack;
    Visit result = Visit::no;
    ChaseFrame frame{};
    if (const tbs_status_t status = visit(operation, vobh, x, y, depth, state, &result, &frame); status != TBS_ST_OK) {
        return status;
    }
    if (result == Visit::expand) stack.push_back(frame);
    while (result != Visit::yes && !stack.empty()) {
        // The fields needed below are copied out, because push_back at the end of the loop can
        // reallocate the stack and leave top dangling.
        ChaseFrame &top = stack.back();
        if (top.next == top.count) {
            stack.pop_back();
            continue;
        }
        const ver_inh_hlink_t record = top.hlinks[top.next++];
        // The arrow's number, counted from 1, for the trace lines.
        const int number = top.next;
        const int depth = top.depth;
        tbs_dbid_t from = 0;
        hlink_info_t *info = nullptr;
        const tbs_status_t status =
            ver_anc_get_merge_hlink(vobh, state->area, state->element, record.ver, record.hlink, &from, &info);
        // Cross-element or unusable arrows are skipped.
        if (status == TBS_ST_NOT_FOUND) {
            if (tracing(3)) {
                trace(3,
                      "%*s--->(%d)hlink #%d on %s, ver_anc_get_merge_hlink status == TBS_ST_NOT_FOUND "
                      "(cross-elem merge?)\n",
                      depth, "", depth, number, trace_idstr(0, vobh, record.ver));
            }
            continue;
        }
        if (status != TBS_ST_OK) return status;
        // Only merges into the carrying version lead back.
        if (info->to_obj != record.ver) continue;
        if (tracing(3)) {
            trace(3, "%*s--->(%d)hlink #%d on %s [%s->%s] <call %d>\n", depth, "", depth, number,
                  trace_idstr(0, vobh, record.ver), trace_idstr(1, vobh, info->from_obj),
                  trace_idstr(2, vobh, info->to_obj), calls);
        }
        if (const tbs_status_t visited = visit(operation, vobh, x, from, depth + 1, state, &result, &frame);
            visited != TBS_ST_OK) {
            return visited;
        }
        if (result == Visit::expand) stack.push_back(frame);
    }
    *is_anc = result == Visit::yes ? 1 : 0;
    return TBS_ST_OK;
}

}  // namespace ver_anc

// Answers whether x is an ancestor of y, counting merge arrows as well as the version tree.
extern "C" tbs_status_t ver_is_anc_ver_chase(vob_vob_h_t vobh, tbs_dbid_t x, tbs_dbid_t y, int *is_anc) {
    constexpr const char *routine = "ver_is_anc_ver_chase";
    vob_read::trace_called(kModule, routine);
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, is_anc); status != TBS_ST_OK) {
        return status;
    }
    *is_anc = 0;
    ver_anc::Operation operation(vobh, routine);
    if (const tbs_status_t status = operation.start(); status != TBS_ST_OK) return operation.fail(status, __LINE__);
    ver_anc_chase_t state{};
    tbs_status_t status = ver_anc::init_chase(operation.area(), &state);
    if (status == TBS_ST_OK) status = map_get_wk_obj(vobh, ver_anc::kWkMergeHltype, &state.merge_type);
    if (status != TBS_ST_OK) return operation.fail(status, __LINE__);
    // Computed in the operation's area, so both paths it builds stay cached for the chase.
    status = ver_find_vtree_common_anc_ver(operation.area(), vobh, operation.handle(), x, y, &state.vtree_anc);
    if (status == TBS_ST_NOT_FOUND) {
        state.vtree_anc = 0;
    } else if (status != TBS_ST_OK) {
        return operation.fail(status, __LINE__);
    }
    tbs_dbid_t x_element = 0;
    tbs_dbid_t y_element = 0;
    status = ver_anc::get_elem(vobh, x, &x_element);
    if (status == TBS_ST_OK) status = ver_anc::get_elem(vobh, y, &y_element);
    if (status != TBS_ST_OK) return operation.fail(status, __LINE__);
    // Versions of different elements are never ancestors: the call succeeds with 0.
    if (x_element != y_element) return operation.finish();
    state.element = x_element;
    // The target's branch and number let visit decide same-branch versions without walking their
    // paths.
    status = ver_anc::get_branch(vobh, x, &state.target_branch);
    if (status == TBS_ST_OK) status = ver_anc::get_ver_num(vobh, operation.handle(), x, &state.target_number);
    int answer = 0;
    if (status == TBS_ST_OK) status = ver_anc::is_anc_ver_chase(1, vobh, operation, x, y, &state, &answer);
    if (status != TBS_ST_OK) return operation.fail(status, __LINE__);
    // The answer is published only after the operation ends cleanly.
    if (const tbs_status_t ended = operation.finish(); ended != TBS_ST_OK) return ended;
    *is_anc = answer;
    return TBS_ST_OK;
}
