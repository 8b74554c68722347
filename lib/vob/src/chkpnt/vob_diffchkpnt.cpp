// Checkpoint differences: the walks over the timelines of activities (turbo, newer turbo and
// full), the record they fill, its scan, and the test mode that runs two walks and compares.
#include "vobstorlib/vob_diffchkpnt.h"

#include <sys/time.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "hv_catalogs.h"
#include "kssvclib/date.h"
#include "kssvclib/hash.h"
#include "kssvclib/pfm.h"
#include "kssvclib/stg.h"
#include "../read_frame.h"
#include "tbssvclib/tbs_msg.h"
#include "vob_types.h"
#include "vobstorlib/act_cset.h"
#include "vobstorlib/act_timeline.h"
#include "vobstorlib/chkpnt.h"
#include "vobstorlib/vob_act.h"
#include "vobstorlib/vob_hlink.h"
#include "vobstorlib/vob_obj.h"
#include "vobstorlib/vob_pfl_baseline.h"
#include "vobstorlib/vob_pfl_component.h"
#include "vobstorlib/vob_pfl_timeline.h"

namespace {

constexpr vob_read::Module kModule{"vob/diffchkpnt", "lib/vob/vob_diffchkpnt"};
// Below this feature level, checkpoints and timelines are read with the chkpnt and act calls; at
// or above it, with the pfl baseline, component and timeline calls.
constexpr int kLevelProcessLayer = 7;
// Bucket counts for the activity and checkpoint tables, and the block size of the record's storage
// area.
constexpr size_t kActBuckets = 1000;
constexpr size_t kChkpntBuckets = 100;
constexpr size_t kAreaSize = 4096;

constexpr const char *kTexts[DIFFCHKPNT_MSG_COUNT] = {
    /* 0 */ "Unable to chase Foundation or Integration arc to checkpoint which flows into \"%s\".\n",
    /* 1 */ "\x01\x01" "1BContinuing but the checkpoint difference computation is not complete.\x01\x01" "0B\n",
    /* 2 */ "Activity is not isolated: \"%s\".\n",
};
// Message numbers, matched by index to kTexts.
constexpr unsigned short kNumbers[DIFFCHKPNT_MSG_COUNT] = {1, 2, 3};
constexpr imsg_msg_table_t kCatalog = {"vob_lib", "vob/diffchkpnt", HV_FACILITY_VOB_DIFFCHKPNT,
                                       DIFFCHKPNT_MSG_COUNT, kTexts, kNumbers};

// Table key: {VOB handle, object}, 16 bytes with the padding zeroed.
struct Key {
    vob_vob_h_t vobh;
    tbs_dbid_t id;
    uint32_t pad;
};
// Tables compare keys as sizeof(Key) raw bytes, so the layout size is pinned and key_of must zero
// the padding.
static_assert(sizeof(Key) == 16);

// Zeroes the whole key before setting the fields, so two keys for the same handle and object
// compare equal byte for byte.
Key key_of(vob_vob_h_t vobh, tbs_dbid_t id) {
    Key key;
    std::memset(&key, 0, sizeof key);
    key.vobh = vobh;
    key.id = id;
    return key;
}

struct ChkpntEntry;

// One activity met. A count is meaningful only where its seen flag is set, so every 32-bit
// count, 0xFFFFFFFF included, is a real one.
struct ActEntry {
    Key key;
    // count[side] is the highest modification count met on that side; classify() reads it only
    // where seen[side] is set.
    uint32_t count[2];
    bool seen[2];
    // Timeline index this side's walk has reached, or -1. get_act_entry sets -1 when it creates
    // the entry; a "now" side sets it to the timeline length.
    int pos[2];
    bool loaded;
    u_int length;
    vob_timeline_t *timeline;
    ChkpntEntry **chased;  // one slot per timeline entry, made on first use
};

// A checkpoint located on its owner's timeline: act is the owning activity's entry and pos the
// index of the checkpoint there.
struct ChkpntEntry {
    Key key;
    ActEntry *act;
    int pos;
};

// Element of a pending-checkpoint chain; chain_insert keeps each chain ordered by time from newest
// to oldest.
struct ChainElem {
    vob_vob_h_t vobh;
    tbs_dbid_t checkpoint;
    int64_t time;
    ChainElem *prev;
    ChainElem *next;
};

struct Chain {
    ChainElem *head = nullptr;
    ChainElem *tail = nullptr;
};

// Process-wide state of the last vob_diffchkpnt_diff.
struct CompareEntry {
    Key key;
    int64_t full[2];
    int64_t turbo[2];
};

// Flags and the comparison table for the current vob_diffchkpnt_diff call; entries_created counts
// checkpoint-table misses for the timing trace.
struct DiffState {
    bool trace = false;
    bool timing = false;
    int entries_created = 0;
    hash_table_t *compare = nullptr;
};

DiffState g_state;

// Deletes the previous call's comparison table before clearing the flags, so test mode does not
// carry results from one call into the next.
void reset_state() {
    if (g_state.compare != nullptr) hash_delete_ht(g_state.compare);
    g_state = DiffState{};
}

}  // namespace

// Result of one difference. acts maps {handle, activity} to ActEntry and holds the counts that are
// scanned. cursor and scan_ended let vob_diffchkpnt_next_diff resume across calls. area owns the
// timelines, lists and chain elements. incomplete is set when an arc cannot be chased.
struct vob_diffchkpnt {
    vob_vob_h_t vobh[2];
    tbs_dbid_t activity[2];
    int64_t point[2];
    hash_table_t *acts;
    hash_cursor_t cursor;
    int scan_ended;
    hash_table_t *chkpnts;
    stg_area_t area;
    int incomplete;
    std::vector<vob_vob_h_t> *vob_numbers;
};

namespace {

using Record = vob_diffchkpnt;

// Accepts null and records that setup left half-built: every member is tested or was zeroed by
// setup.
void release(Record *record) {
    if (record == nullptr) return;
    if (record->acts != nullptr) hash_delete_ht(record->acts);
    if (record->chkpnts != nullptr) hash_delete_ht(record->chkpnts);
    stg_delete_area(record->area);
    delete record->vob_numbers;
    stg_free(record);
}

// A small number naming the VOB handle in trace lines.
int vob_number(Record *record, vob_vob_h_t vobh) {
    std::vector<vob_vob_h_t> &numbers = *record->vob_numbers;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] == vobh) return static_cast<int>(i + 1);
    }
    numbers.push_back(vobh);
    return static_cast<int>(numbers.size());
}

// Formats into a 512-byte buffer, so longer lines are cut to 511 characters; the text is then
// printed through "%s", so a percent sign in it is not read again as a format.
__attribute__((format(printf, 1, 2))) void trace_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, "%s", text);
}

// A failed lookup counts as level 0, which selects the older read path.
int feature_level(vob_vob_h_t vobh) {
    int level = 0;
    if (map_get_feature_level(vobh, &level) != TBS_ST_OK) return 0;
    return level;
}

// Returns "?" for a null handle, a zero object, a failed lookup or an empty selector.
std::string selector_of(vob_vob_h_t vobh, tbs_dbid_t object) {
    char buffer[1024] = "";
    if (vobh == nullptr || object == 0 || vob_obj_get_selector(vobh, object, sizeof buffer, buffer) != TBS_ST_OK ||
        buffer[0] == '\0') {
        return "?";
    }
    return buffer;
}

// Finds or creates the activity's entry. A negative result from hash_flen_enter is a failure, and
// 0 marks a new entry, which is the only case where the positions are set to -1.
tbs_status_t get_act_entry(Record *record, vob_vob_h_t vobh, tbs_dbid_t activity, ActEntry **entry) {
    const Key key = key_of(vobh, activity);
    void *slot = nullptr;
    const int entered = hash_flen_enter(record->acts, &key, &slot);
    if (entered < 0) return TBS_ST_FAILED;
    auto *act = static_cast<ActEntry *>(slot);
    if (entered == 0) {
        act->pos[0] = -1;
        act->pos[1] = -1;
    }
    *entry = act;
    return TBS_ST_OK;
}

// Raises count[side] of the activity's entry to count.
tbs_status_t raise_count(Record *record, int side, vob_vob_h_t vobh, tbs_dbid_t activity, uint32_t count) {
    ActEntry *act = nullptr;
    if (const tbs_status_t status = get_act_entry(record, vobh, activity, &act); status != TBS_ST_OK) return status;
    if (!act->seen[side] || count > act->count[side]) {
        act->count[side] = count;
        act->seen[side] = true;
    }
    return TBS_ST_OK;
}

tbs_status_t raise_counts(Record *record, int side, vob_vob_h_t vobh, const vob_checkpoint_cset_list_t *list,
                          u_int count) {
    for (u_int i = 0; i < count; ++i) {
        if (const tbs_status_t status = raise_count(record, side, vobh, list[i].activity, list[i].modcnt);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// Loads the timeline of the activity entry (a timeline object's or a component's baselines
// from feature level 7) once into the record's area.
tbs_status_t load_timeline(Record *record, ActEntry *act, vob_mtype_t owner_mtype) {
    if (act->loaded) return TBS_ST_OK;
    vob_vob_h_t vobh = act->key.vobh;
    vob_timeline_t *entries = nullptr;
    u_int count = 0;
    tbs_status_t status = TBS_ST_OK;
    if (feature_level(vobh) < kLevelProcessLayer) {
        status = vob_act_get_timeline(vobh, act->key.id, record->area, &entries, &count);
    } else if (owner_mtype == VOB_MTYPE_COMPONENT) {
        vob_baseline_t *baselines = nullptr;
        status = vob_pfl_component_get_baseline(vobh, act->key.id, record->area, &baselines, &count);
        if (status == TBS_ST_OK && count > 0) {
            entries = static_cast<vob_timeline_t *>(stg_alloc(record->area, count * sizeof(vob_timeline_t)));
            if (entries == nullptr) return TBS_ST_FAILED;
            for (u_int i = 0; i < count; ++i) {
                entries[i].time = baselines[i].time;
                entries[i].kind = ACT_TIMELINE_CHECKPOINT;
                entries[i].dbid = baselines[i].baseline;
            }
        }
    } else {
        status = vob_pfl_timeline_get_timelines(vobh, act->key.id, record->area, &entries, &count);
    }
    if (status != TBS_ST_OK) return status;
    act->timeline = entries;
    act->length = entries != nullptr ? count : 0;
    act->loaded = true;
    return TBS_ST_OK;
}

// Returns the table entry for a checkpoint, building it on a miss. A miss reads the owner
// (activity or baseline parent), loads the owner's timeline and registers every checkpoint on it,
// so later lookups of those checkpoints skip the info read.
tbs_status_t find_chkpnt_table_ent(Record *record, vob_vob_h_t vobh, tbs_dbid_t checkpoint, ChkpntEntry **found) {
    *found = nullptr;
    // A record whose area is the heap, or a null handle, is refused.
    if (record->area == STG_AREA_HEAP || vobh == nullptr) {
        return vob_read::invalid_arg(kModule, "find_chkpnt_table_ent", __LINE__);
    }
    const Key key = key_of(vobh, checkpoint);
    if (auto *present = static_cast<ChkpntEntry *>(hash_flen_lookup(record->chkpnts, &key))) {
        if (present->act != nullptr) {
            *found = present;
            return TBS_ST_OK;
        }
    }
    // Counts misses; the timing trace reports this count as chkpnt_get_info calls.
    ++g_state.entries_created;
    tbs_dbid_t owner = 0;
    vob_mtype_t owner_mtype = VOB_MTYPE_ACTIVITY;
    if (feature_level(vobh) < kLevelProcessLayer) {
        vob_checkpoint_info_t info{};
        if (const tbs_status_t status = vob_chkpnt_get_info(vobh, checkpoint, record->area, &info);
            status != TBS_ST_OK) {
            return status;
        }
        owner = info.activity;
    } else {
        vob_pfl_baseline_info_t info{};
        if (const tbs_status_t status = vob_pfl_baseline_get_info(vobh, checkpoint, record->area, &info);
            status != TBS_ST_OK) {
            return status;
        }
        owner = info.parent;
        owner_mtype = info.parent_type;
    }
    ActEntry *act = nullptr;
    if (const tbs_status_t status = get_act_entry(record, vobh, owner, &act); status != TBS_ST_OK) return status;
    if (const tbs_status_t status = load_timeline(record, act, owner_mtype); status != TBS_ST_OK) return status;
    // Walks from the end and fills only new slots, so a dbid listed twice keeps its highest index.
    for (u_int i = act->length; i-- > 0;) {
        if (act->timeline[i].kind != ACT_TIMELINE_CHECKPOINT) continue;
        const Key entry_key = key_of(vobh, act->timeline[i].dbid);
        void *slot = nullptr;
        const int entered = hash_flen_enter(record->chkpnts, &entry_key, &slot);
        if (entered < 0) return TBS_ST_FAILED;
        auto *entry = static_cast<ChkpntEntry *>(slot);
        if (entered == 0) {
            entry->act = act;
            entry->pos = static_cast<int>(i);
        }
    }
    // Only a checkpoint entry places the checkpoint: arcs hold arrow handles, which are numbered
    // apart from objects, so an arc's handle can equal the checkpoint's dbid.
    for (u_int i = 0; i < act->length; ++i) {
        // The requested checkpoint is then set, overwriting any earlier slot, to the first
        // checkpoint entry that carries its dbid.
        if (act->timeline[i].kind != ACT_TIMELINE_CHECKPOINT || act->timeline[i].dbid != checkpoint) continue;
        void *slot = nullptr;
        if (hash_flen_enter(record->chkpnts, &key, &slot) < 0) return TBS_ST_FAILED;
        auto *entry = static_cast<ChkpntEntry *>(slot);
        entry->act = act;
        entry->pos = static_cast<int>(i);
        *found = entry;
        return TBS_ST_OK;
    }
    // The owner's timeline does not list this checkpoint.
    return TBS_ST_NOT_FOUND;
}

// Foundation and integration entries whose handle is 0 are not treated as arcs.
bool is_arc(const vob_timeline_t &entry) {
    return (entry.kind == ACT_TIMELINE_FOUNDATION || entry.kind == ACT_TIMELINE_INTEGRATION) && entry.dbid != 0;
}

// Allocates one zeroed cache slot per timeline entry on first use. The result is null for an empty
// timeline or a failed allocation, and callers treat null as failure.
ChkpntEntry **chased_slots(Record *record, ActEntry *act) {
    if (act->chased == nullptr && act->length > 0) {
        act->chased = static_cast<ChkpntEntry **>(stg_alloc(record->area, act->length * sizeof(ChkpntEntry *)));
        if (act->chased != nullptr) std::memset(act->chased, 0, act->length * sizeof(ChkpntEntry *));
    }
    return act->chased;
}

void warn_incomplete(Record *record, const ActEntry *act) {
    record->incomplete = 1;
    const std::string selector = selector_of(act->key.vobh, act->key.id);
    imsg_print(IMSG_WARNING, &kCatalog, DIFFCHKPNT_MSG_CANNOT_CHASE, selector.c_str());
    imsg_print(IMSG_WARNING, &kCatalog, DIFFCHKPNT_MSG_INCOMPLETE);
}

// ---- turbo walks ----

struct StopElem {
    // Newer turbo mode only: once both chains are equal, their tail becomes the stop, and a later
    // walk stops descending when it meets that checkpoint.
    bool set = false;
    vob_vob_h_t vobh = nullptr;
    tbs_dbid_t checkpoint = 0;
};

// chains[side] holds the checkpoints still to enter on that side. In the older mode, chains_equal
// turns chasing off once set; iterations counts chain pops for the trace.
struct TurboWalk {
    Record *record;
    bool no_chase;
    bool newer;
    Chain chains[2];
    bool chains_equal = false;
    StopElem stop;
    int iterations = 0;
};

// Inserts before the first element of lower time (equal times keep insertion order); an
// element already on the chain is not inserted again.
tbs_status_t chain_insert(TurboWalk &walk, int side, vob_vob_h_t vobh, tbs_dbid_t checkpoint, int64_t time) {
    Chain &chain = walk.chains[side];
    for (ChainElem *elem = chain.head; elem != nullptr; elem = elem->next) {
        if (elem->checkpoint == checkpoint && elem->vobh == vobh) {
            if (g_state.trace) trace_line("already on list - skipping\n");
            return TBS_ST_OK;
        }
    }
    auto *made = static_cast<ChainElem *>(stg_alloc(walk.record->area, sizeof(ChainElem)));
    if (made == nullptr) return TBS_ST_FAILED;
    *made = ChainElem{vobh, checkpoint, time, nullptr, nullptr};
    ChainElem *before = chain.head;
    while (before != nullptr && before->time >= time) before = before->next;
    made->next = before;
    made->prev = before != nullptr ? before->prev : chain.tail;
    if (made->prev != nullptr) {
        made->prev->next = made;
    } else {
        chain.head = made;
    }
    if (before != nullptr) {
        before->prev = made;
    } else {
        chain.tail = made;
    }
    return TBS_ST_OK;
}

bool stops_at(const StopElem *stop, const ActEntry *act, const vob_timeline_t &entry) {
    return stop != nullptr && stop->set && entry.dbid == stop->checkpoint && act->key.vobh == stop->vobh;
}

// Collects the arcs from index to down to from, stopping early at the stop checkpoint. It resolves
// all arc handles in one batch call, then queues each resolved target checkpoint on the side's
// chain at its timeline time. Targets are cached in chased, so each arc is resolved to an entry
// only once.
tbs_status_t walk_timeline_turbo(TurboWalk &walk, ActEntry *act, int from, int to, int side, const StopElem *stop) {
    Record *record = walk.record;
    std::vector<tbs_dbid_t> handles;
    std::vector<int> positions;
    // The length bound keeps to inside the timeline.
    for (int i = to; i >= from && i < static_cast<int>(act->length); --i) {
        const vob_timeline_t &entry = act->timeline[i];
        if (is_arc(entry)) {
            handles.push_back(entry.dbid);
            positions.push_back(i);
        } else if (stops_at(stop, act, entry)) {
            break;
        }
    }
    if (handles.empty()) return TBS_ST_OK;
    std::vector<vob_vob_h_t> ends(handles.size(), nullptr);
    std::vector<tbs_dbid_t> objects(handles.size(), 0);
    int unavailable = 0;
    // A failed batch is an error that ends the difference; ends that are merely unavailable only
    // make it incomplete.
    if (const tbs_status_t status =
            vob_hlink_hlinkhs_get_objs(act->key.vobh, handles.data(), static_cast<int>(handles.size()), 0, 1,
                                       ends.data(), objects.data(), &unavailable);
        status != TBS_ST_OK) {
        const std::string selector = selector_of(act->key.vobh, act->key.id);
        imsg_print(IMSG_ERROR, &kCatalog, DIFFCHKPNT_MSG_CANNOT_CHASE, selector.c_str());
        return status;
    }
    if (unavailable != 0) record->incomplete = 1;
    for (size_t k = 0; k < handles.size(); ++k) {
        if (ends[k] == nullptr || objects[k] == 0) record->incomplete = 1;  // an end gone cannot be chased either
    }
    // Tests the record-wide flag, so once any earlier walk set it, every later walk prints the
    // warnings again.
    if (record->incomplete != 0) {
        const std::string selector = selector_of(act->key.vobh, act->key.id);
        imsg_print(IMSG_WARNING, &kCatalog, DIFFCHKPNT_MSG_CANNOT_CHASE, selector.c_str());
        imsg_print(IMSG_WARNING, &kCatalog, DIFFCHKPNT_MSG_INCOMPLETE);
    }
    ChkpntEntry **chased = chased_slots(record, act);
    if (chased == nullptr) return TBS_ST_FAILED;
    for (size_t k = 0; k < handles.size(); ++k) {
        if (ends[k] == nullptr || objects[k] == 0) continue;
        const int i = positions[k];
        if (chased[i] == nullptr) {
            if (const tbs_status_t status = find_chkpnt_table_ent(record, ends[k], objects[k], &chased[i]);
                status != TBS_ST_OK) {
                return status;
            }
        }
        ChkpntEntry *target = chased[i];
        if (g_state.trace) {
            trace_line("Adding to chain %d, act %d-%d <- chkpnt %d (act %d-%d)\n", side + 1,
                       vob_number(record, act->key.vobh), static_cast<int>(act->key.id),
                       static_cast<int>(target->key.id), vob_number(record, target->act->key.vobh),
                       static_cast<int>(target->act->key.id));
        }
        if (const tbs_status_t status = chain_insert(walk, side, target->key.vobh, target->key.id,
                                                     target->act->timeline[target->pos].time);
            status != TBS_ST_OK) {
            return status;
        }
    }
    return TBS_ST_OK;
}

// Equal means the same sequence of handle and checkpoint pairs from the head, with the same
// length; times are not compared.
bool chains_equal(const TurboWalk &walk) {
    const ChainElem *a = walk.chains[0].head;
    const ChainElem *b = walk.chains[1].head;
    while (a != nullptr && b != nullptr) {
        if (a->vobh != b->vobh || a->checkpoint != b->checkpoint) return false;
        a = a->next;
        b = b->next;
    }
    return a == nullptr && b == nullptr;
}

// ---- full walk ----

struct FullWalk {
    Record *record;
    bool no_chase;
};

struct Frame {
    ActEntry *act;
    // next counts down and the frame is done once it drops below first.
    int next;  // the next position to visit, walking down
    int first;
    int side;
};

// Visits the checkpoint entry on side; the spans to walk go on the explicit stack instead of
// recursing, so a deep history cannot exhaust the call stack.
void visit_chkpnt_full(FullWalk &walk, ChkpntEntry *entry, int side, std::vector<Frame> &stack) {
    ActEntry *act = entry->act;
    const int p = act->pos[side];
    if (p != -1 && entry->pos <= p) return;
    act->pos[side] = entry->pos;
    // Queues the span from just above the side's previous position (0 if none) to just below the
    // entry. For example, pos[side] 3 and entry 7 set pos to 7 and walk indexes 6 down to 4.
    if (!walk.no_chase && entry->pos > 0) stack.push_back(Frame{act, entry->pos - 1, p == -1 ? 0 : p + 1, side});
}

// Takes the top frame, visits its next index and chases an arc with a single hlink call, caching
// the target. A failed chase warns, marks the record incomplete and moves on instead of failing
// the walk.
tbs_status_t run_full_stack(FullWalk &walk, std::vector<Frame> &stack) {
    Record *record = walk.record;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.first || frame.next >= static_cast<int>(frame.act->length)) {
            stack.pop_back();
            continue;
        }
        ActEntry *act = frame.act;
        const int side = frame.side;
        // The index is taken and decremented now, because visiting the target may push a frame and
        // leave the frame reference dangling.
        const int i = frame.next--;
        if (!is_arc(act->timeline[i])) continue;
        ChkpntEntry **chased = chased_slots(record, act);
        if (chased == nullptr) return TBS_ST_FAILED;
        if (chased[i] == nullptr) {
            vob_vob_h_t end = nullptr;
            tbs_dbid_t object = 0;
            int unavailable = 0;
            const tbs_status_t status =
                vob_hlink_hlinkh_get_one_obj(act->key.vobh, act->timeline[i].dbid, 0, 1, &end, &object, &unavailable);
            if (status != TBS_ST_OK || unavailable != 0 || end == nullptr || object == 0) {
                warn_incomplete(record, act);
                continue;
            }
            if (const tbs_status_t found = find_chkpnt_table_ent(record, end, object, &chased[i]);
                found != TBS_ST_OK) {
                return found;
            }
        }
        visit_chkpnt_full(walk, chased[i], side, stack);  // may grow the stack: frame is stale now
    }
    return TBS_ST_OK;
}

tbs_status_t walk_timeline_full(FullWalk &walk, ActEntry *act, int from, int to, int side) {
    std::vector<Frame> stack;
    stack.push_back(Frame{act, to, from, side});
    return run_full_stack(walk, stack);
}

tbs_status_t visit_full(FullWalk &walk, ChkpntEntry *entry, int side) {
    std::vector<Frame> stack;
    visit_chkpnt_full(walk, entry, side, stack);
    return run_full_stack(walk, stack);
}

// ---- common steps ----

struct Side {
    vob_vob_h_t vobh;
    tbs_dbid_t activity;
    int64_t point;
    vob_vob_h_t list_vobh;
    const vob_checkpoint_cset_list_t *list;
    u_int list_count;
    // Entries of a "now" timeline to walk, counted from index 0; a negative or too large value
    // means all of them.
    int limit;
};

bool same_position(const Side &a, const Side &b) {
    return a.vobh == b.vobh && a.activity == b.activity && a.point == b.point;
}

// Allocates the record with pfm inhibited and zeroes it, so release() can free a partly built
// record. Tables are keyed by the raw bytes of Key.
tbs_status_t setup(const Side sides[2], Record **made) {
    *made = nullptr;
    pfm_inhibit();
    auto *record = static_cast<Record *>(stg_malloc(sizeof(Record)));
    if (record != nullptr) {
        std::memset(record, 0, sizeof *record);
        record->vob_numbers = new (std::nothrow) std::vector<vob_vob_h_t>();
    }
    pfm_enable();
    if (record == nullptr) return TBS_ST_FAILED;
    for (int s = 0; s < 2; ++s) {
        record->vobh[s] = sides[s].vobh;
        record->activity[s] = sides[s].activity;
        record->point[s] = sides[s].point;
    }
    record->area = stg_create_area(kAreaSize);
    record->acts = hash_flen_create(kActBuckets, sizeof(ActEntry), offsetof(ActEntry, key), sizeof(Key));
    record->chkpnts = hash_flen_create(kChkpntBuckets, sizeof(ChkpntEntry), offsetof(ChkpntEntry, key), sizeof(Key));
    if (record->area == STG_AREA_NULL || record->acts == nullptr || record->chkpnts == nullptr ||
        record->vob_numbers == nullptr) {
        release(record);
        return TBS_ST_FAILED;
    }
    *made = record;
    return TBS_ST_OK;
}

// The counts of a "now" point and the start of its timeline; *act is the activity's entry
// with its timeline loaded and *limit the entries to walk (0: none).
tbs_status_t start_side_now(Record *record, const Side &side, int s, bool no_chase, ActEntry **act, int *limit) {
    *act = nullptr;
    *limit = 0;
    // On older-level VOBs a "now" side must be an isolated activity; otherwise the difference
    // fails with an error.
    if (feature_level(side.vobh) < kLevelProcessLayer) {
        int isolated = 0;
        if (const tbs_status_t status = vob_act_get_isolated(side.vobh, side.activity, &isolated);
            status != TBS_ST_OK) {
            return status;
        }
        if (isolated == 0) {
            const std::string selector = selector_of(side.vobh, side.activity);
            imsg_print(IMSG_ERROR, &kCatalog, DIFFCHKPNT_MSG_NOT_ISOLATED, selector.c_str());
            return TBS_ST_FAILED;
        }
    }
    // VOB_DIFFCHKPNT_NOW reads the activity's current list; the other "now" form uses the list the
    // caller passed.
    if (side.point == VOB_DIFFCHKPNT_NOW) {
        vob_checkpoint_cset_list_t *list = nullptr;
        u_int count = 0;
        if (const tbs_status_t status = vob_act_get_cset_mod_list(side.vobh, side.activity, record->area, &list, &count);
            status != TBS_ST_OK) {
            return status;
        }
        if (const tbs_status_t status = raise_counts(record, s, side.vobh, list, count); status != TBS_ST_OK) {
            return status;
        }
    } else if (const tbs_status_t status = raise_counts(record, s, side.list_vobh, side.list, side.list_count);
               status != TBS_ST_OK) {
        return status;
    }
    if (no_chase) return TBS_ST_OK;
    ActEntry *entry = nullptr;
    if (const tbs_status_t status = get_act_entry(record, side.vobh, side.activity, &entry); status != TBS_ST_OK) {
        return status;
    }
    if (const tbs_status_t status = load_timeline(record, entry, VOB_MTYPE_ACTIVITY); status != TBS_ST_OK) {
        return status;
    }
    // Placing the position past the end makes every checkpoint of this activity on this side
    // compare as already passed. The "now" counts therefore stand, and apply_chkpnt_csets skips
    // this side.
    entry->pos[s] = static_cast<int>(entry->length);
    const int length = static_cast<int>(entry->length);
    *limit = side.limit < 0 || side.limit > length ? length : side.limit;
    *act = entry;
    return TBS_ST_OK;
}

bool is_now(int64_t point) { return point == VOB_DIFFCHKPNT_NOW || point == VOB_DIFFCHKPNT_NOW_LIST; }

// Opens one side of a comparison. A side at "now" has its activity's timeline handed to
// `walk_now(act, limit)`; a side at a checkpoint has its counts raised and, unless both sides stand
// at the same place, its checkpoint entry handed to `at_checkpoint(entry)`.
template <class WalkNow, class AtCheckpoint>
tbs_status_t open_side(Record *record, const Side &side, int s, bool no_chase, bool same, WalkNow walk_now,
                       AtCheckpoint at_checkpoint) {
    // A side with activity 0 contributes nothing.
    if (side.activity == 0) return TBS_ST_OK;
    if (is_now(side.point)) {
        ActEntry *act = nullptr;
        int limit = 0;
        if (const tbs_status_t status = start_side_now(record, side, s, no_chase, &act, &limit);
            status != TBS_ST_OK) {
            return status;
        }
        return act != nullptr && limit > 0 ? walk_now(act, limit) : TBS_ST_OK;
    }
    if (const tbs_status_t status = raise_counts(record, s, side.list_vobh, side.list, side.list_count);
        status != TBS_ST_OK) {
        return status;
    }
    // When both sides stand at the same place, only the counts are raised.
    if (same) return TBS_ST_OK;
    ChkpntEntry *entry = nullptr;
    if (const tbs_status_t status =
            find_chkpnt_table_ent(record, side.vobh, static_cast<tbs_dbid_t>(side.point), &entry);
        status != TBS_ST_OK) {
        return status;
    }
    return at_checkpoint(entry);
}

// For each activity, each side whose position lies inside the timeline has the cset list of the
// checkpoint there merged in. Side 1 reuses side 0's list when both sides stopped at the same
// index.
tbs_status_t apply_chkpnt_csets(Record *record) {
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    while (auto *act = static_cast<ActEntry *>(hash_flen_next_in_order(record->acts, &cursor))) {
        vob_checkpoint_cset_list_t *list = nullptr;
        u_int count = 0;
        for (int s = 0; s < 2; ++s) {
            const int pos = act->pos[s];
            if (pos == -1 || pos >= static_cast<int>(act->length)) continue;
            if (s == 0 || pos != act->pos[0] || list == nullptr) {
                const tbs_dbid_t checkpoint = act->timeline[pos].dbid;
                const tbs_status_t status =
                    feature_level(act->key.vobh) < kLevelProcessLayer
                        ? vob_chkpnt_get_cset_list(act->key.vobh, checkpoint, record->area, &list, &count)
                        : vob_pfl_baseline_get_cset_list(act->key.vobh, checkpoint, record->area, &list, &count);
                if (status != TBS_ST_OK) return status;
            }
            if (const tbs_status_t status = raise_counts(record, s, act->key.vobh, list, count);
                status != TBS_ST_OK) {
                return status;
            }
        }
    }
    return TBS_ST_OK;
}

// Borrows a second when the microseconds go negative: 2.1 s to 3.0 s gives 0.900000.
void print_timing(const char *walk, const struct timeval &start) {
    struct timeval now {};
    date_get_timeval(&now);
    long seconds = now.tv_sec - start.tv_sec;
    long micros = now.tv_usec - start.tv_usec;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    trace_line("%s time %ld.%06ld \n", walk, seconds, micros);
}

// Seeds a chain per side, then repeatedly pops the newest head of either chain, with ties going to
// chain 1. A popped checkpoint moves its side's position and chases the arcs between the old and
// new positions. In the older mode, chasing stops once the chains are equal; the newer mode
// instead sets a stop at their common tail.
tbs_status_t diff_turbo(const Side sides[2], bool no_chase, bool newer, Record **result) {
    struct timeval start {};
    date_get_timeval(&start);
    Record *record = nullptr;
    if (const tbs_status_t status = setup(sides, &record); status != TBS_ST_OK) return status;
    TurboWalk walk{record, no_chase, newer, {}, false, {}, 0};
    const bool same = same_position(sides[0], sides[1]);
    auto run = [&]() -> tbs_status_t {
        for (int s = 0; s < 2; ++s) {
            const tbs_status_t status = open_side(
                record, sides[s], s, no_chase, same,
                [&](ActEntry *act, int limit) { return walk_timeline_turbo(walk, act, 0, limit - 1, s, nullptr); },
                [&](ChkpntEntry *entry) {
                    const int64_t time = entry->act->timeline[entry->pos].time;
                    return chain_insert(walk, s, entry->key.vobh, entry->key.id, time);
                });
            if (status != TBS_ST_OK) return status;
        }
        for (;;) {
            if (newer) {
                if (walk.chains[0].tail != nullptr && chains_equal(walk)) {
                    walk.stop = StopElem{true, walk.chains[0].tail->vobh, walk.chains[0].tail->checkpoint};
                }
            } else if (!walk.chains_equal && chains_equal(walk)) {
                walk.chains_equal = true;
                if (g_state.trace) trace_line("going nrecurse at ITERATION = %d\n", walk.iterations);
            }
            if (walk.chains[0].head == nullptr && walk.chains[1].head == nullptr) break;
            int s = 0;
            if (walk.chains[0].head == nullptr ||
                (walk.chains[1].head != nullptr && walk.chains[1].head->time > walk.chains[0].head->time)) {
                s = 1;
            }
            ChainElem *head = walk.chains[s].head;
            ++walk.iterations;
            ChkpntEntry *entry = nullptr;
            // Looked up before unlinking, so a failure returns with the head still on its chain.
            if (const tbs_status_t status = find_chkpnt_table_ent(record, head->vobh, head->checkpoint, &entry);
                status != TBS_ST_OK) {
                return status;
            }
            walk.chains[s].head = head->next;
            if (head->next != nullptr) {
                head->next->prev = nullptr;
            } else {
                walk.chains[s].tail = nullptr;
            }
            if (g_state.trace) {
                trace_line("Enter ckpnt from chain %d: chkpnt %d (act %d-%d)\n", s + 1,
                           static_cast<int>(entry->key.id), vob_number(record, entry->act->key.vobh),
                           static_cast<int>(entry->act->key.id));
            }
            ActEntry *act = entry->act;
            const int p = act->pos[s];
            // The side already reached this point or beyond on that timeline, so the checkpoint
            // adds nothing.
            if (p != -1 && entry->pos <= p) continue;
            act->pos[s] = entry->pos;
            const bool chase = !walk.no_chase && !walk.chains_equal;
            if (chase && entry->pos > 0) {
                if (const tbs_status_t status = walk_timeline_turbo(walk, act, p == -1 ? 0 : p + 1, entry->pos, s,
                                                                    newer ? &walk.stop : nullptr);
                    status != TBS_ST_OK) {
                    return status;
                }
            }
        }
        if (g_state.timing) {
            trace_line("total ITERATIONS = %d\n", walk.iterations);
            trace_line("number chkpnt_get_info() calls = %d\n", g_state.entries_created);
            print_timing("turbo", start);
        }
        return apply_chkpnt_csets(record);
    };
    // On failure the record is released here; on success it belongs to the caller.
    if (const tbs_status_t status = run(); status != TBS_ST_OK) {
        release(record);
        return status;
    }
    *result = record;
    return TBS_ST_OK;
}

// Same opening and cset step as diff_turbo, but the arcs are chased depth-first with the explicit
// stack.
tbs_status_t diff_full(const Side sides[2], bool no_chase, Record **result) {
    struct timeval start {};
    date_get_timeval(&start);
    Record *record = nullptr;
    if (const tbs_status_t status = setup(sides, &record); status != TBS_ST_OK) return status;
    FullWalk walk{record, no_chase};
    const bool same = same_position(sides[0], sides[1]);
    auto run = [&]() -> tbs_status_t {
        for (int s = 0; s < 2; ++s) {
            const tbs_status_t status = open_side(
                record, sides[s], s, no_chase, same,
                [&](ActEntry *act, int limit) { return walk_timeline_full(walk, act, 0, limit - 1, s); },
                [&](ChkpntEntry *entry) { return visit_full(walk, entry, s); });
            if (status != TBS_ST_OK) return status;
        }
        if (g_state.timing) print_timing("full", start);
        return apply_chkpnt_csets(record);
    };
    if (const tbs_status_t status = run(); status != TBS_ST_OK) {
        release(record);
        return status;
    }
    *result = record;
    return TBS_ST_OK;
}

// The difference of one activity entry: false when the counts are equal.
bool classify(const ActEntry &act, bool zero_absent, int *kind, int64_t *c1, int64_t *c2) {
    // With zero_absent, a count of 0 counts as absent. Example: side 1 at 4 and side 2 unseen
    // gives 4 and -1, so SIDE1_ONLY. If both are absent, both values are -1 and the function
    // returns false.
    const bool has1 = act.seen[0] && !(zero_absent && act.count[0] == 0);
    const bool has2 = act.seen[1] && !(zero_absent && act.count[1] == 0);
    *c1 = has1 ? static_cast<int64_t>(act.count[0]) : -1;
    *c2 = has2 ? static_cast<int64_t>(act.count[1]) : -1;
    if (*c1 == *c2) return false;
    if (!has1) {
        *kind = VOB_DIFFCHKPNT_SIDE2_ONLY;
    } else if (!has2) {
        *kind = VOB_DIFFCHKPNT_SIDE1_ONLY;
    } else if (act.count[1] < act.count[0]) {
        *kind = VOB_DIFFCHKPNT_SIDE1_HIGHER;
    } else {
        *kind = VOB_DIFFCHKPNT_SIDE2_HIGHER;
    }
    return true;
}

// Stores only the activities that differ, in the full or turbo half of each comparison entry,
// treating 0 as absent.
tbs_status_t compare_record(Record *record, bool full) {
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    while (auto *act = static_cast<ActEntry *>(hash_flen_next_in_order(record->acts, &cursor))) {
        int kind = 0;
        int64_t c1 = 0;
        int64_t c2 = 0;
        if (!classify(*act, true, &kind, &c1, &c2)) continue;
        void *slot = nullptr;
        if (hash_flen_enter(g_state.compare, &act->key, &slot) < 0) return TBS_ST_FAILED;
        auto *entry = static_cast<CompareEntry *>(slot);
        int64_t *counts = full ? entry->full : entry->turbo;
        counts[0] = c1;
        counts[1] = c2;
    }
    return TBS_ST_OK;
}

// Traces every activity whose full and turbo counts disagree, and fails if there is any.
tbs_status_t compare_report() {
    bool differ = false;
    hash_cursor_t cursor = HASH_CURSOR_INIT;
    while (auto *entry = static_cast<CompareEntry *>(hash_flen_next_in_order(g_state.compare, &cursor))) {
        if (entry->full[0] == entry->turbo[0] && entry->full[1] == entry->turbo[1]) continue;
        differ = true;
        trace_line("activity dbid %ld, (full) mc1 %d;  mc2 %d;  (turbo) mc1 %d;  mc2 %d\n",
                   static_cast<long>(entry->key.id), static_cast<int>(entry->full[0]),
                   static_cast<int>(entry->full[1]), static_cast<int>(entry->turbo[0]),
                   static_cast<int>(entry->turbo[1]));
    }
    if (differ) {
        trace_line("full and turbo get different results\n");
        return TBS_ST_FAILED;
    }
    trace_line("full and turbo get same results\n");
    return TBS_ST_OK;
}

// An unset variable gives 0, and so does text that strtol cannot read.
long env_number(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr) return 0;
    return std::strtol(value, nullptr, 10);
}

// Newer mode only when HELVANE_DCP_TURBO_NEW is exactly 1.
tbs_status_t run_turbo(const Side sides[2], bool no_chase, Record **result) {
    const bool newer = env_number("HELVANE_DCP_TURBO_NEW") == 1;
    if (newer) trace_line("DCP: new turbo mode.\n");
    return diff_turbo(sides, no_chase, newer, result);
}

}  // namespace

extern "C" const imsg_msg_table_t *_vob_diffchkpnt_vob_msg_table_adr(void) { return &kCatalog; }

// HELVANE_DCP_TURBO picks the walk. 4 runs the full walk and 5 the full walk with timing. 2 runs
// full then turbo, compares them, and returns the turbo record only if they agree. 3 runs turbo
// with trace, 9 turbo with timing, and any other value plain turbo.
extern "C" tbs_status_t vob_diffchkpnt_diff(vob_vob_h_t vobh1, tbs_dbid_t activity1, int64_t point1,
                                            vob_vob_h_t list_vobh1, const vob_checkpoint_cset_list_t *list1,
                                            u_int list_count1, int limit1, vob_vob_h_t vobh2, tbs_dbid_t activity2,
                                            int64_t point2, vob_vob_h_t list_vobh2,
                                            const vob_checkpoint_cset_list_t *list2, u_int list_count2, int limit2,
                                            int no_chase, vob_diffchkpnt_t **diff) {
    if (diff == nullptr) return vob_read::invalid_arg(kModule, "vob_diffchkpnt_diff", __LINE__);
    *diff = nullptr;
    const Side sides[2] = {{vobh1, activity1, point1, list_vobh1, list1, list_count1, limit1},
                           {vobh2, activity2, point2, list_vobh2, list2, list_count2, limit2}};
    // Clears the trace and timing flags and the comparison table left by the previous call.
    reset_state();
    const bool chase_off = no_chase != 0;
    switch (env_number("HELVANE_DCP_TURBO")) {
    case 4:
        trace_line("DCP: full mode.\n");
        return diff_full(sides, chase_off, diff);
    case 5:
        trace_line("DCP: full time mode.\n");
        g_state.timing = true;
        return diff_full(sides, chase_off, diff);
    case 2: {
        trace_line("DCP: turbo/full test mode.\n");
        g_state.timing = true;
        g_state.compare =
            hash_flen_create(kActBuckets, sizeof(CompareEntry), offsetof(CompareEntry, key), sizeof(Key));
        if (g_state.compare == nullptr) return TBS_ST_FAILED;
        Record *full = nullptr;
        if (const tbs_status_t status = diff_full(sides, chase_off, &full); status != TBS_ST_OK) return status;
        const tbs_status_t recorded = compare_record(full, true);
        // The full record is used only for comparison and is released before the turbo walk.
        release(full);
        if (recorded != TBS_ST_OK) return recorded;
        Record *turbo = nullptr;
        if (const tbs_status_t status = run_turbo(sides, chase_off, &turbo); status != TBS_ST_OK) return status;
        tbs_status_t status = compare_record(turbo, false);
        if (status == TBS_ST_OK) status = compare_report();
        if (status != TBS_ST_OK) {
            release(turbo);
            return status;
        }
        *diff = turbo;
        return TBS_ST_OK;
    }
    case 3:
        trace_line("DCP: turbo trace mode.\n");
        g_state.trace = true;
        g_state.timing = true;
        break;
    case 9:
        trace_line("DCP: turbo time mode.\n");
        g_state.timing = true;
        break;
    default:
        break;
    }
    return run_turbo(sides, chase_off, diff);
}

// Resumes the record's cursor on each call. Once the end is reached, scan_ended is set and this
// call and every later one return TBS_ST_NOT_FOUND. forward_only skips SIDE2_ONLY and SIDE2_HIGHER
// results; each output pointer may be null.
extern "C" tbs_status_t vob_diffchkpnt_next_diff(vob_diffchkpnt_t *diff, int zero_absent, int forward_only,
                                                 vob_vob_h_t *vobh, tbs_dbid_t *activity, int *kind,
                                                 int64_t *count1, int64_t *count2) {
    if (diff == nullptr) return vob_read::invalid_arg(kModule, "vob_diffchkpnt_next_diff", __LINE__);
    while (diff->scan_ended == 0) {
        auto *act = static_cast<ActEntry *>(hash_flen_next_in_order(diff->acts, &diff->cursor));
        if (act == nullptr) {
            diff->scan_ended = 1;
            break;
        }
        int found = 0;
        int64_t c1 = 0;
        int64_t c2 = 0;
        if (!classify(*act, zero_absent != 0, &found, &c1, &c2)) continue;
        if (forward_only != 0 && (found == VOB_DIFFCHKPNT_SIDE2_ONLY || found == VOB_DIFFCHKPNT_SIDE2_HIGHER)) {
            continue;
        }
        if (vobh != nullptr) *vobh = act->key.vobh;
        if (activity != nullptr) *activity = act->key.id;
        if (kind != nullptr) *kind = found;
        if (count1 != nullptr) *count1 = c1;
        if (count2 != nullptr) *count2 = c2;
        return TBS_ST_OK;
    }
    return TBS_ST_NOT_FOUND;
}

// Reports both sides' timeline positions. An activity that no walk reached reports -1 for both, as
// does a null diff or a failed lookup.
extern "C" void vob_diffchkpnt_timeline_indices(vob_diffchkpnt_t *diff, vob_vob_h_t vobh, tbs_dbid_t activity,
                                                int *pos1, int *pos2) {
    int first = -1;
    int second = -1;
    ActEntry *act = nullptr;
    if (diff != nullptr && get_act_entry(diff, vobh, activity, &act) == TBS_ST_OK) {
        first = act->pos[0];
        second = act->pos[1];
    }
    if (pos1 != nullptr) *pos1 = first;
    if (pos2 != nullptr) *pos2 = second;
}

extern "C" void vob_diffchkpnt_is_incomplete(const vob_diffchkpnt_t *diff, int *incomplete) {
    if (incomplete != nullptr) *incomplete = diff != nullptr ? diff->incomplete : 0;
}

// Releases the record and nulls the caller's pointer, so a second call does nothing.
extern "C" void vob_diffchkpnt_termdiff(vob_diffchkpnt_t **diff) {
    if (diff == nullptr || *diff == nullptr) return;
    release(*diff);
    *diff = nullptr;
}
