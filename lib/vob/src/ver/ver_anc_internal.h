// The records of the common-ancestor search and its per-search cache of version facts,
// shared by the search's modules.
#ifndef VOBSTORLIB_VER_ANC_INTERNAL_H
#define VOBSTORLIB_VER_ANC_INTERNAL_H

#include <stdint.h>

#include "dbwirelib/db_types.h"
#include "kssvclib/hash.h"
#include "kssvclib/stg.h"
#include "tbs_ids.h"
#include "tbs_status.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/map.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/ver.h"
#include "../read_frame.h"

// One branch of a version's chain back to the root: the version reached on that branch, the
// branch, and the checkout record (non-zero only in the first item, of a checked-out version).
typedef struct ver_anc_path_item {
    tbs_dbid_t version;
    tbs_dbid_t branch;
    tbs_dbid_t checkout;
} ver_anc_path_item_t;

// The vtree path of a version: items is a growable array (kssvclib/grow_array.h).
typedef struct ver_anc_path {
    ver_anc_path_item_t *items;
    int count;
} ver_anc_path_t;

// The cache of one search, set only while a search or chase runs.
typedef struct ver_anc_cache {
    stg_area_t area;
    int probes;
    int hits;
    int entries;
} ver_anc_cache_t;

// One cached object, keyed by its dbid: a version, a branch or a hyperlink handle fill the
// fields of their kind. A zero field or a clear flag means "not yet read".
typedef struct ver_anc_cache_entry {
    uint32_t key;
    // version
    tbs_dbid_t branch;
    tbs_dbid_t element;
    int number_valid;
    vob_ver_num_t number;
    int pred_valid;
    tbs_dbid_t pred;
    int checkout_valid;
    tbs_dbid_t checkout;
    ver_anc_path_t *path;
    int inh_hlinks_valid;
    ver_inh_hlink_t *inh_hlinks;
    int inh_hlink_count;
    // branch
    int branch_point_valid;
    tbs_dbid_t branch_point;
    // hyperlink handle
    hlink_info_t *hlink_info;
    int usable;
} ver_anc_cache_entry_t;

// What a chase carries: the versions visited, with their branches and numbers (three
// parallel growable arrays), and the question asked.
typedef struct ver_anc_chase {
    int visited_count;
    uint32_t *visited_versions;
    uint32_t *visited_branches;
    uint32_t *visited_numbers;
    stg_area_t area;
    tbs_dbid_t merge_type;
    tbs_dbid_t element;
    tbs_dbid_t target_branch;
    vob_ver_num_t target_number;
    tbs_dbid_t vtree_anc;
} ver_anc_chase_t;

// A candidate ancestor: the version, the merge-search level that found it, and its creation
// time (read only to break ties by time).
typedef struct ver_anc_cand {
    tbs_dbid_t version;
    int level;
    int time_sec;
    int time_usec;
} ver_anc_cand_t;

namespace ver_anc {
class Operation;
}

// One common-ancestor search.
typedef struct ver_anc_ctx {
    ver_anc::Operation *operation;  // the search's transaction, area and cache
    stg_area_t area;
    int level;
    tbs_dbid_t element;
    tbs_dbid_t merge_type;
    tbs_dbid_t vtree_anc;
    ver_anc_cand_t *cands;  // growable array
    int cand_count;
    ver_anc_path_t origin_path;
    hash_table_t *done_pairs;
} ver_anc_ctx_t;

namespace ver_anc {

inline constexpr vob_read::Module kModule{"vob/ver", "lib/vob/ver_anc"};
inline constexpr const char *kTraceTag = "vob/ver_anc";
inline constexpr const char *kIntErrorTag = "vob";
// Internal errors are logged under "vob".
inline constexpr vob_read::Module kIntErrorModule{kIntErrorTag, kModule.source};
inline constexpr vob_mtype_t kVersionKinds[] = {VOB_MTYPE_VERSION, VOB_MTYPE_DO_VERSION, VOB_MTYPE_DIR_VERSION};
inline constexpr size_t kAreaSize = 1024;
inline constexpr int kWkMergeHltype = 13;

bool is_version_kind(vob_mtype_t mtype);

// A trace line of the search at level (kind 8), printed when the verbosity and the tag's
// trace level reach it.
bool tracing(int level);
template <class... Args>
void trace(int level, const char *format, Args... args) {
    if (tracing(level)) imsg_print(IMSG_TRACE, nullptr, IMSG_LITERAL, format, args...);
}
// The identity string of version in trace buffer slot (0 to 2), "?" when it cannot be had.
const char *trace_idstr(int slot, vob_vob_h_t vobh, tbs_dbid_t version);

// Makes the next search or chase read HELVANE_FM_TRANS_QUANTUM and HELVANE_FM_STATIC_DIVISOR
// again (tests).
void reread_settings_for_tests();

// The call counter of the running search, advanced by every recursive step.
int &call_count();

// One search or chase: the read transaction, the restart record, the storage area and the
// cache, in that order; what was set up is released when the object goes (the transaction
// aborted unless finish() ended it).
class Operation {
public:
    Operation(vob_vob_h_t vobh, const char *routine);
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;
    ~Operation();

    // Reads the process's settings once, resets the call counter, starts the transaction and
    // sets up the rest.
    tbs_status_t start();
    // Releases the work state and ends the transaction; 0 or the failure of the end.
    tbs_status_t finish();
    // Releases the work state and aborts the transaction. status, or 1001 for 0.
    tbs_status_t fail(tbs_status_t status, int line);
    // One step of the work: the transaction restarts once its quantum has passed.
    tbs_status_t step();

    db_db_h_t *handle() { return level_.handle(); }
    stg_area_t area() const { return area_; }
    ver_anc_cache_t &cache() { return cache_; }

private:
    void release();

    vob_vob_h_t vobh_;
    vob_read::Level level_;
    utl_trans_restart_t *restart_ = nullptr;
    stg_area_t area_ = STG_AREA_NULL;
    ver_anc_cache_t cache_{};
};

// A new chase state in area, empty.
tbs_status_t init_chase(stg_area_t area, ver_anc_chase_t *chase);
// *is_anc 1 when x (the chase's target) is reached from y through predecessors, branch
// points and merge arrows below the chase's vtree common ancestor; y is visited at depth (the
// depth its traces show). The operation holds the transaction's database handle, which a
// restart replaces. Walks with an explicit stack.
tbs_status_t is_anc_ver_chase(int depth, vob_vob_h_t vobh, Operation &operation, tbs_dbid_t x, tbs_dbid_t y,
                              ver_anc_chase_t *state, int *is_anc);
// The Merge arrows version inherits back to ancestor, sorted (cached).
tbs_status_t get_inh_hlinks(vob_vob_h_t vobh, stg_area_t area, tbs_dbid_t version, tbs_dbid_t ancestor,
                            tbs_dbid_t merge_type, ver_inh_hlink_t **hlinks, int *count);

// The cache of the running search (null outside one).
ver_anc_cache_t *active_cache();
// Sets up the cache of a search in area; the table is made on the first lookup.
void start_cache(ver_anc_cache_t *cache, stg_area_t area);
// Deletes the table and clears the cache pointer.
void end_cache();
// The entry of key while a search runs (made zeroed on first use), else null. Counts a probe.
ver_anc_cache_entry_t *lookup(uint32_t key);

// The cached reads. A database failure is reported (traced under "vob/ver") and its library
// status returned; nothing is stored then.
tbs_status_t get_branch(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *branch);
tbs_status_t get_elem(vob_vob_h_t vobh, tbs_dbid_t version, tbs_dbid_t *element);
tbs_status_t get_ver_num(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t version, vob_ver_num_t *number);
tbs_status_t get_pred(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t version, tbs_dbid_t *pred);
// 0 for a version that is not checked out.
tbs_status_t get_checkout(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t version, tbs_dbid_t *checkout);
// 0 for a main branch.
tbs_status_t get_branch_point(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t branch, tbs_dbid_t *version);

// The vtree path of version, built in area (cached when area is the search's).
tbs_status_t get_path(stg_area_t area, vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t version,
                      ver_anc_path_t **path);
// *is_anc 1 when x is a vtree ancestor of the version whose path is given.
tbs_status_t path_has_anc(vob_vob_h_t vobh, db_db_h_t *dbh, tbs_dbid_t x, const ver_anc_path_t *path, int *is_anc);

}  // namespace ver_anc

extern "C" {

// The merge search of (a, b), a the merge's "from" version, under the context's operation: fills
// the context's candidates, nested searches included.
tbs_status_t ver_find_merge_common_anc_vers(vob_vob_h_t vobh, tbs_dbid_t a, tbs_dbid_t b, ver_anc_ctx_t *ctx);
// The arrow behind handle carried by version, during a search or chase (info read into area
// and cached): its other end and info. 1002 when it is not a usable merge of element (an end
// elsewhere or not a version, or another element).
tbs_status_t ver_anc_get_merge_hlink(vob_vob_h_t vobh, stg_area_t area, tbs_dbid_t element, tbs_dbid_t version,
                                     tbs_dbid_t handle, tbs_dbid_t *other, hlink_info_t **info);
}

#endif
