// Query evaluation: a parsed query walked over the candidate objects of one element with set
// semantics, each predicate asked of the database through the object, element, branch,
// version and type reads.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "../read_frame.h"
#include "dbwirelib/db_version_procs.h"
#include "kssvclib/date.h"
#include "tbssvclib/tbs_msg.h"
#include "vobstorlib/attype.h"
#include "vobstorlib/branch.h"
#include "vobstorlib/brtype.h"
#include "vobstorlib/elem.h"
#include "vobstorlib/event.h"
#include "vobstorlib/hlink.h"
#include "vobstorlib/lbtype.h"
#include "vobstorlib/map_cred.h"
#include "vobstorlib/obj.h"
#include "vobstorlib/obj_rel.h"
#include "vobstorlib/pool.h"
#include "vobstorlib/query.h"
#include "vobstorlib/utl.h"
#include "vobstorlib/utl_d.h"
#include "vobstorlib/val.h"
#include "vobstorlib/ver.h"

namespace {

constexpr vob_read::Module kModule{"vob/query", "lib/vob/query"};
// The well-known object that both merge predicates look up with map_get_wk_obj; its dbid is the
// type they use when searching or listing merge hyperlinks.
constexpr int kWkMergeType = 13;
// The only mtypes check_arguments accepts for the queried element: a file element or a directory
// element.
constexpr std::initializer_list<vob_mtype_t> kElemKinds = {VOB_MTYPE_FILE_ELEM, VOB_MTYPE_DIR_ELEM};
// Deeper trees are refused: the evaluation recurses once per level, and a level takes up to
// a few kilobytes of stack in an instrumented build.
constexpr int kMaxDepth = 500;

// The four query kinds, which decide what the candidate objects are: the element itself, its
// branches, or its versions (for both the version and the selection kinds).
constexpr int kElementQuery = QUERY_KIND_ELEM;
constexpr int kBranchQuery = QUERY_KIND_BRANCH;
constexpr int kVersionQuery = QUERY_KIND_VERSION;
constexpr int kSelection = QUERY_KIND_SELECT;
// kFilter narrows the set passed in to the objects that satisfy a predicate; kAdd adds the
// satisfying candidates to the set and leaves what is already there.
enum Mode { kFilter = 0, kAdd = 1 };

// Batch sizes of the walks.
constexpr int kTreeBatch = 8;
constexpr int kCkoutBatch = 4;
constexpr int kEventBatch = 32;
constexpr int kHlinkBatch = 8;
constexpr int kAttrBatch = 32;

// The "needs_merge" warning is printed once in a process.
bool needs_merge_warned = false;

// Three mtypes count as versions here; the attribute, creation and merge walks use this test to
// skip listed objects that are not versions.
bool is_version(vob_mtype_t mtype) {
    return mtype == VOB_MTYPE_DIR_VERSION || mtype == VOB_MTYPE_DO_VERSION || mtype == VOB_MTYPE_VERSION;
}

// Message 3 of the "vob/query" catalog with text, and 1001.
tbs_status_t unrecognized(const char *text) {
    // The error goes to the query message catalog with the offending text; callers return the
    // TBS_ST_FAILED result at once, so the evaluation stops.
    imsg_print(IMSG_ERROR, _query_vob_msg_table_adr(), QUERY_MSG_UNKNOWN_OP, text);
    return TBS_ST_FAILED;
}

// The result set: objects in slots, an emptied slot holding 0.
class ResultSet {
public:
    // The count of occupied slots, not the slot vector's length, which also holds emptied slots.
    int size() const { return objects_; }
    bool empty() const { return objects_ == 0; }
    const std::vector<tbs_dbid_t> &slots() const { return slots_; }
    // Zero never counts as a member, because zero marks an emptied slot; the search is linear over
    // every slot, holes included.
    bool contains(tbs_dbid_t object) const {
        return object != 0 && std::find(slots_.begin(), slots_.end(), object) != slots_.end();
    }
    // An object present stays where it is; a new one takes the first empty slot or a new one.
    void add(tbs_dbid_t object) {
        // Zero and duplicates are ignored, so callers may pass an object read as 0 without a
        // check. Example: slots {5,0,7} plus 9 gives {5,9,7} and size 3.
        if (object == 0 || contains(object)) return;
        const auto hole = std::find(slots_.begin(), slots_.end(), tbs_dbid_t{0});
        if (hole != slots_.end()) {
            *hole = object;
        } else {
            slots_.push_back(object);
        }
        ++objects_;
    }
    // Slots are emptied in place and never erased, so the indices that filter_each and intersect
    // are walking stay valid while objects are removed.
    void remove_at(std::size_t slot) {
        if (slots_[slot] == 0) return;
        slots_[slot] = 0;
        --objects_;
    }
    void clear() {
        // Clearing keeps the slot vector's length, so later adds reuse the holes before the vector
        // grows.
        std::fill(slots_.begin(), slots_.end(), tbs_dbid_t{0});
        objects_ = 0;
    }
    void unite(const ResultSet &other) {
        // Empty slots of other are skipped, because add ignores 0.
        for (const tbs_dbid_t object : other.slots_) add(object);
    }
    // Keeps only the objects also present in other; each membership test scans all of other's
    // slots.
    void intersect(const ResultSet &other) {
        for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
            if (!other.contains(slots_[slot])) remove_at(slot);
        }
    }

private:
    std::vector<tbs_dbid_t> slots_;
    int objects_ = 0;
};

// An attribute value read from query text, freed with the holder.
class Value {
public:
    Value() = default;
    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;
    // The value is freed only after val_str_to_value succeeded, so a failed or skipped read frees
    // nothing.
    ~Value() {
        if (read_) val_free_value(&value_);
    }
    // The attribute type's value type decides how text is converted; the converted value lives on
    // the heap until this holder is destroyed, so pointers from get() must not outlive it.
    tbs_status_t read(vob_vob_h_t vobh, tbs_dbid_t attr_type, const char *text) {
        vob_vtype_t vtype = 0;
        if (const tbs_status_t status = attype_get_vtype(vobh, attr_type, &vtype); status != TBS_ST_OK) return status;
        if (const tbs_status_t status = val_str_to_value(vtype, text, STG_AREA_HEAP, &value_); status != TBS_ST_OK) {
            return status;
        }
        read_ = true;
        return TBS_ST_OK;
    }
    const vob_value_t *get() const { return &value_; }

private:
    vob_value_t value_{};
    bool read_ = false;
};

// One evaluation: the element, the restriction, the candidate lists (read once) and the read
// transaction that the long walks restart.
class Evaluator {
public:
    // dbh: the variable holding the handle of the evaluation's read transaction.
    Evaluator(const vob_query_t *query, vob_vob_h_t vobh, tbs_dbid_t element, int kind, tbs_dbid_t branch,
              tbs_dbid_t version, utl_trans_restart_t *restart, db_db_h_t *dbh)
        : query_(query),
          vobh_(vobh),
          element_(element),
          kind_(kind),
          branch_(branch),
          version_(version),
          restart_(restart),
          dbh_(dbh) {}

    // Evaluates one node against set in the given mode; logic recurses through here once per tree
    // level, which is why query_eval refuses trees deeper than kMaxDepth.
    tbs_status_t eval(ResultSet &set, const vob_query_node_t *node, int mode);
    // Reduces set to at most one version; called after the whole tree has been evaluated for a
    // selection query.
    tbs_status_t select_one(ResultSet &set);
    void dump(const ResultSet &set) const;

private:
    // A unit of a long walk: the read transaction may be restarted here.
    tbs_status_t restart() { return utl_restart_trans(restart_, vobh_, dbh_); }

    // Walks a batch iteration, batch items at a time, restarting between batches:
    // next(&cursor, items, &count) fills a batch, visit(item, &stop) takes each item and may
    // end the walk (the cursor is then closed), release(item) drops each item of a batch.
    template <class Item, class Next, class Visit>
    tbs_status_t walk(int batch, Next next, Visit visit, void (*release)(Item &) = nullptr);
    // The dbids an iteration lists, appended to out.
    template <class Next>
    tbs_status_t collect(int batch, Next next, std::vector<tbs_dbid_t> *out) {
        // Never sets stop, so every batch of the iteration is read.
        return walk<tbs_dbid_t>(batch, next, [&](tbs_dbid_t item, bool *) -> tbs_status_t {
            out->push_back(item);
            return TBS_ST_OK;
        });
    }
    // *any set when the iteration lists at least one item (it stops there).
    template <class Next>
    tbs_status_t any_listed(int batch, Next next, bool *any) {
        *any = false;
        // A batch of 1 is enough for callers, since the first item ends the walk and closes the
        // cursor.
        return walk<tbs_dbid_t>(batch, next, [&](tbs_dbid_t, bool *stop) -> tbs_status_t {
            *any = *stop = true;
            return TBS_ST_OK;
        });
    }

    // Each of the candidate readers points list at a member vector, so the pointer stays valid for
    // the evaluator's lifetime.
    tbs_status_t branch_candidates(const std::vector<tbs_dbid_t> **list);
    tbs_status_t version_candidates(const std::vector<tbs_dbid_t> **list);
    tbs_status_t candidates(const std::vector<tbs_dbid_t> **list);
    // The versions of branch followed by the element's checked-out versions on it.
    tbs_status_t branch_versions(tbs_dbid_t branch, std::vector<tbs_dbid_t> *out);

    // Families of predicates.
    tbs_status_t element_family(ResultSet &set, int mode, bool holds);
    template <class Test>
    tbs_status_t object_family(ResultSet &set, int mode, Test test);
    // Filter mode of a scanning predicate: each object of the set tested.
    template <class Test>
    tbs_status_t filter_each(ResultSet &set, Test test);
    // An impossible predicate: filter mode empties the set, add mode leaves it unchanged.
    static void nothing(ResultSet &set, int mode) {
        if (mode == kFilter) set.clear();
    }
    // The named object of mtype; 0 when the VOB has none, which satisfies nothing (the set
    // is emptied in filter mode).
    tbs_status_t resolve(ResultSet &set, int mode, vob_mtype_t mtype, const char *name, tbs_dbid_t *dbid) const;

    tbs_status_t logic(ResultSet &set, const vob_query_node_t *node, int mode);
    tbs_status_t op_eltype(ResultSet &set, const char *name, int mode);
    tbs_status_t op_pool(ResultSet &set, const char *name, int mode);
    tbs_status_t op_needs_merge(ResultSet &set, const char *from, const char *to, int mode);
    tbs_status_t op_trtype(ResultSet &set, const char *name, int mode);
    tbs_status_t op_brtype(ResultSet &set, const char *name, int mode);
    tbs_status_t op_version(ResultSet &set, const char *idstr, int mode);
    tbs_status_t op_lbtype(ResultSet &set, int op, const char *name, int mode);
    tbs_status_t op_created_since(ResultSet &set, const char *date, int mode);
    tbs_status_t op_created_by(ResultSet &set, const char *login, int mode);
    tbs_status_t op_hltype(ResultSet &set, const vob_query_node_t *node, int mode);
    tbs_status_t op_merge(ResultSet &set, const char *from, const char *to, int mode);
    tbs_status_t op_attribute(ResultSet &set, const vob_query_node_t *node, int mode);

    // Attribute predicates: the type, the comparison (0: presence) and the value.
    struct AttrTest {
        tbs_dbid_t attr_type = 0;
        int compare = 0;
        const vob_value_t *value = nullptr;
    };
    tbs_status_t attr_own(const AttrTest &test, tbs_dbid_t object, bool *holds) const;
    // Hands each object listed within scope whose attribute matches (only versions when
    // versions_only) to take(object, &stop), which may end the walk.
    template <class Take>
    tbs_status_t attr_listed(const AttrTest &test, tbs_dbid_t scope, int batch, bool versions_only, Take take);
    tbs_status_t attr_scanning(ResultSet &set, const AttrTest &test, int mode);
    tbs_status_t attr_within(const AttrTest &test, tbs_dbid_t object, int batch, bool *holds);

    // Read only by dump and by select_one's error message.
    const vob_query_t *query_;
    vob_vob_h_t vobh_;
    tbs_dbid_t element_;
    // The query kind; with the restriction below it decides the candidates and how each predicate
    // maps a matching object to a result.
    int kind_;
    // Optional restriction from the object argument: a branch (not for element queries) or a
    // version (version and selection queries); 0 means none.
    tbs_dbid_t branch_;
    tbs_dbid_t version_;
    utl_trans_restart_t *restart_;
    db_db_h_t *dbh_;
    // The caches fill on the first successful read and are reused by every later predicate of the
    // same evaluation.
    bool branches_read_ = false;
    bool versions_read_ = false;
    std::vector<tbs_dbid_t> branches_;
    std::vector<tbs_dbid_t> versions_;
    // The candidate list of element queries: just the element. It is declared after element_, so
    // element_ is already set when this initializer runs.
    std::vector<tbs_dbid_t> element_list_{element_};
};

template <class Item, class Next, class Visit>
tbs_status_t Evaluator::walk(int batch, Next next, Visit visit, void (*release)(Item &)) {
    ob_cursor_t *cursor = nullptr;
    bool stop = false;
    do {
        // A fresh batch buffer each round; next fills at most batch items and reports the count.
        std::vector<Item> items(static_cast<std::size_t>(batch));
        int count = 0;
        // The read transaction may be restarted between batches, so long iterations do not keep
        // one transaction open.
        tbs_status_t status = restart();
        if (status == TBS_ST_OK) status = next(&cursor, items.data(), &count);
        // Items of a call are visited only when the cursor is still set after it; the first
        // failing visit or a stop ends the visits of this batch.
        const bool got = status == TBS_ST_OK && cursor != nullptr;
        for (int i = 0; got && status == TBS_ST_OK && i < count && !stop; ++i) {
            status = visit(items[static_cast<std::size_t>(i)], &stop);
        }
        if (release != nullptr && got) {
            // Every item of a filled batch is released, including items left unvisited after a
            // stop.
            for (int i = 0; i < count; ++i) release(items[static_cast<std::size_t>(i)]);
        }
        // A stop closes the cursor here, and the loop condition below ends the walk once the
        // cursor is null.
        if (status == TBS_ST_OK && stop) status = ob_cursor_close(vobh_, &cursor);
        if (status != TBS_ST_OK) {
            // On any failure the cursor is closed and the first error is returned; the close's own
            // status is dropped.
            ob_cursor_close(vobh_, &cursor);
            return status;
        }
    } while (cursor != nullptr);
    return TBS_ST_OK;
}

// Versions come in branch order first; checkouts that branch_next_vers already listed are not
// added twice.
tbs_status_t Evaluator::branch_versions(tbs_dbid_t branch, std::vector<tbs_dbid_t> *out) {
    if (const tbs_status_t status = collect(
            kTreeBatch,
            [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
                return branch_next_vers(vobh_, branch, cursor, kTreeBatch, items, count);
            },
            out);
        status != TBS_ST_OK) {
        return status;
    }
    return walk<ver_ckout_info_t>(
        kCkoutBatch,
        [&](ob_cursor_t **cursor, ver_ckout_info_t *items, int *count) -> tbs_status_t {
            return elem_next_ckouts(vobh_, element_, cursor, kCkoutBatch, items, count);
        },
        [&](const ver_ckout_info_t &checkout, bool *) -> tbs_status_t {
            // Only checkouts on this branch count; the element's checkouts on other branches are
            // passed over.
            if (checkout.branch == branch && std::find(out->begin(), out->end(), checkout.version) == out->end()) {
                out->push_back(checkout.version);
            }
            return TBS_ST_OK;
        });
}

tbs_status_t Evaluator::branch_candidates(const std::vector<tbs_dbid_t> **list) {
    *list = &branches_;
    // The cache is built once; a failed build clears branches_ and leaves the flag unset, so a
    // later call starts over.
    if (branches_read_) return TBS_ST_OK;
    // A branch restriction makes that branch the only candidate, with no reads at all.
    if (branch_ != 0) {
        branches_ = {branch_};
        branches_read_ = true;
        return TBS_ST_OK;
    }
    tbs_dbid_t main = 0;
    if (const tbs_status_t status = elem_get_main_branch(vobh_, element_, &main); status != TBS_ST_OK) return status;
    // Depth first, each branch before its sub-branches.
    std::vector<tbs_dbid_t> pending{main};
    while (!pending.empty()) {
        const tbs_dbid_t branch = pending.back();
        pending.pop_back();
        branches_.push_back(branch);
        std::vector<tbs_dbid_t> subs;
        if (const tbs_status_t status = collect(
                kTreeBatch,
                [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
                    return branch_next_sub_branches(vobh_, branch, cursor, kTreeBatch, items, count);
                },
                &subs);
            status != TBS_ST_OK) {
            branches_.clear();
            return status;
        }
        // Sub-branches are pushed in reverse, so the first is popped first. Example: main with
        // subs A and B, A with A1, gives main, A, A1, B.
        pending.insert(pending.end(), subs.rbegin(), subs.rend());
    }
    branches_read_ = true;
    return TBS_ST_OK;
}

tbs_status_t Evaluator::version_candidates(const std::vector<tbs_dbid_t> **list) {
    *list = &versions_;
    // Like branch_candidates, this is read once; on failure versions_ stays empty and the flag
    // unset.
    if (versions_read_) return TBS_ST_OK;
    std::vector<tbs_dbid_t> found;
    tbs_status_t status = TBS_ST_OK;
    // A version restriction makes it the sole candidate; a branch restriction gives that branch's
    // versions and its checkouts.
    if (version_ != 0) {
        found = {version_};
    } else if (branch_ != 0) {
        status = branch_versions(branch_, &found);
    } else {
        // The versions of the main branch, each followed by the walks of the branches that
        // sprout from it, then every checked-out version of the element.
        tbs_dbid_t main = 0;
        status = elem_get_main_branch(vobh_, element_, &main);
        const auto versions_of = [&](tbs_dbid_t branch, std::vector<tbs_dbid_t> *out) {
            return collect(
                kTreeBatch,
                [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
                    return branch_next_vers(vobh_, branch, cursor, kTreeBatch, items, count);
                },
                out);
        };
        struct Frame {
            std::vector<tbs_dbid_t> versions;
            std::size_t next = 0;
        };
        // An explicit stack instead of recursion: each frame is one branch's versions and the
        // index of the next one to emit.
        std::vector<Frame> stack(1);
        if (status == TBS_ST_OK) status = versions_of(main, &stack.back().versions);
        while (status == TBS_ST_OK && !stack.empty()) {
            if (stack.back().next == stack.back().versions.size()) {
                stack.pop_back();
                continue;
            }
            // The index advances before any frames are pushed, so when a sub-branch's frame is
            // finished the parent resumes with its following version.
            const tbs_dbid_t version = stack.back().versions[stack.back().next++];
            found.push_back(version);
            std::vector<tbs_dbid_t> subs;
            status = collect(
                kTreeBatch,
                [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
                    return ver_next_sub_branches(vobh_, version, cursor, kTreeBatch, items, count);
                },
                &subs);
            // Sub-branches are pushed in reverse, so the first one's versions come out next.
            // Example: main 0,1,2 with branch b (b0,b1) sprouting from 1 gives 0, 1, b0, b1, 2.
            for (auto sub = subs.rbegin(); status == TBS_ST_OK && sub != subs.rend(); ++sub) {
                stack.emplace_back();
                status = versions_of(*sub, &stack.back().versions);
            }
        }
        if (status == TBS_ST_OK) {
            status = walk<ver_ckout_info_t>(
                kCkoutBatch,
                [&](ob_cursor_t **cursor, ver_ckout_info_t *items, int *count) -> tbs_status_t {
                    return elem_next_ckouts(vobh_, element_, cursor, kCkoutBatch, items, count);
                },
                [&](const ver_ckout_info_t &checkout, bool *) -> tbs_status_t {
                    found.push_back(checkout.version);
                    return TBS_ST_OK;
                });
        }
    }
    if (status != TBS_ST_OK) return status;
    // A checked-out version may be listed both with its branch and as a checkout.
    std::unordered_set<tbs_dbid_t> seen;
    for (const tbs_dbid_t version : found) {
        // Keeps the first occurrence of each version and drops later duplicates, so the walk order
        // is preserved.
        if (seen.insert(version).second) versions_.push_back(version);
    }
    versions_read_ = true;
    return TBS_ST_OK;
}

tbs_status_t Evaluator::candidates(const std::vector<tbs_dbid_t> **list) {
    // Both the version and the selection kinds fall to the default, so both use the version
    // candidates.
    switch (kind_) {
    case kElementQuery:
        *list = &element_list_;
        return TBS_ST_OK;
    case kBranchQuery:
        return branch_candidates(list);
    default:
        return version_candidates(list);
    }
}

// Predicates that are true or false for the element as a whole: filter mode keeps the whole set or
// empties it, add mode adds every candidate or none.
tbs_status_t Evaluator::element_family(ResultSet &set, int mode, bool holds) {
    if (mode == kFilter) {
        if (!holds) set.clear();
        return TBS_ST_OK;
    }
    if (!holds) return TBS_ST_OK;
    const std::vector<tbs_dbid_t> *list = nullptr;
    // The candidates are read only when the predicate holds, so a false add skips the tree walk.
    if (const tbs_status_t status = candidates(&list); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t object : *list) set.add(object);
    return TBS_ST_OK;
}

template <class Test>
tbs_status_t Evaluator::filter_each(ResultSet &set, Test test) {
    // The loop walks slots by index; remove_at only empties a slot, so the indices stay valid.
    for (std::size_t slot = 0; slot < set.slots().size(); ++slot) {
        const tbs_dbid_t object = set.slots()[slot];
        if (object == 0) continue;
        bool holds = false;
        // A restart point before each object's reads, as in the long walks.
        tbs_status_t status = restart();
        if (status == TBS_ST_OK) status = test(object, &holds);
        if (status != TBS_ST_OK) return status;
        if (!holds) set.remove_at(slot);
    }
    return TBS_ST_OK;
}

template <class Test>
tbs_status_t Evaluator::object_family(ResultSet &set, int mode, Test test) {
    // Filter mode tests only objects already in the set; add mode tests each candidate and adds
    // those that hold.
    if (mode == kFilter) return filter_each(set, test);
    const std::vector<tbs_dbid_t> *list = nullptr;
    if (const tbs_status_t status = candidates(&list); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t object : *list) {
        bool holds = false;
        tbs_status_t status = restart();
        if (status == TBS_ST_OK) status = test(object, &holds);
        if (status != TBS_ST_OK) return status;
        if (holds) set.add(object);
    }
    return TBS_ST_OK;
}

tbs_status_t Evaluator::resolve(ResultSet &set, int mode, vob_mtype_t mtype, const char *name, tbs_dbid_t *dbid) const {
    // Only TBS_ST_NOT_FOUND is turned into the no-match case; any other error is returned, and
    // callers also return early when the dbid is 0.
    const tbs_status_t status = map_obj_resolve_name(vobh_, mtype, name, dbid);
    if (status != TBS_ST_NOT_FOUND) return status;
    *dbid = 0;
    nothing(set, mode);
    return TBS_ST_OK;
}

tbs_status_t Evaluator::eval(ResultSet &set, const vob_query_node_t *node, int mode) {
    vob_read::trace_called(kModule, "query_eval_node");
    // Rejects a null node or an operator code outside the table before dispatching on it.
    if (node == nullptr || node->op < 1 || node->op > QUERY_OP_COUNT) return vob_read::internal_error(kModule, __LINE__);
    // The text of argument index; only the leaf operators read arguments this way.
    const auto arg = [node](int index) { return node->args[index].text; };
    tbs_status_t status = TBS_ST_OK;
    switch (node->op) {
    case QUERY_OP_AND:
    case QUERY_OP_OR:
    case QUERY_OP_NOT:
        status = logic(set, node, mode);
        break;
    case QUERY_OP_ELTYPE:
        status = op_eltype(set, arg(0), mode);
        break;
    case QUERY_OP_POOL:
        status = op_pool(set, arg(0), mode);
        break;
    case QUERY_OP_NEEDS_MERGE:
        status = op_needs_merge(set, arg(0), arg(1), mode);
        break;
    case QUERY_OP_TRTYPE:
        status = op_trtype(set, arg(0), mode);
        break;
    case QUERY_OP_BRTYPE:
        status = op_brtype(set, arg(0), mode);
        break;
    case QUERY_OP_VERSION:
        status = op_version(set, arg(0), mode);
        break;
    case QUERY_OP_LBTYPE:
    case QUERY_OP_LBTYPE_SUB:
        status = op_lbtype(set, node->op, arg(0), mode);
        break;
    case QUERY_OP_CREATED_SINCE:
        status = op_created_since(set, arg(0), mode);
        break;
    case QUERY_OP_CREATED_BY:
        status = op_created_by(set, arg(0), mode);
        break;
    case QUERY_OP_HLTYPE:
        status = op_hltype(set, node, mode);
        break;
    case QUERY_OP_MERGE:
        status = op_merge(set, arg(0), arg(1), mode);
        break;
    default:  // the attribute predicates
        status = op_attribute(set, node, mode);
        break;
    }
    // Every successful node's result is traced, so a level-2 trace shows the set after each step,
    // innermost nodes first.
    if (status == TBS_ST_OK) dump(set);
    return status;
}

tbs_status_t Evaluator::logic(ResultSet &set, const vob_query_node_t *node, int mode) {
    const vob_query_node_t *left = node->args[0].sub;
    // NOT is evaluated as a complement: the operand selects into an empty set, and what remains of
    // the candidates is the result. Example: candidates {v1,v2,v3}, operand {v2}, complement
    // {v1,v3}.
    if (node->op == QUERY_OP_NOT) {
        ResultSet selected;
        if (const tbs_status_t status = eval(selected, left, kAdd); status != TBS_ST_OK) return status;
        const std::vector<tbs_dbid_t> *list = nullptr;
        if (const tbs_status_t status = candidates(&list); status != TBS_ST_OK) return status;
        ResultSet complement;
        for (const tbs_dbid_t object : *list) {
            if (!selected.contains(object)) complement.add(object);
        }
        if (mode == kAdd) {
            set.unite(complement);
        } else {
            // Filter mode keeps only the set's objects that the operand did not select.
            set.intersect(complement);
        }
        return TBS_ST_OK;
    }
    const vob_query_node_t *right = node->args[1].sub;
    if (node->op == QUERY_OP_OR) {
        ResultSet both;
        // In add mode both operands add straight into set; in filter mode their union is built
        // apart and then intersected with set.
        ResultSet &target = mode == kAdd ? set : both;
        tbs_status_t status = eval(target, left, kAdd);
        if (status == TBS_ST_OK) status = eval(target, right, kAdd);
        if (status == TBS_ST_OK && mode == kFilter) set.intersect(both);
        return status;
    }
    // "&&": the operand with the lower operator code first (element predicates have the
    // lowest); the second is skipped when the first left nothing.
    const vob_query_node_t *first = right->op < left->op ? right : left;
    const vob_query_node_t *second = first == left ? right : left;
    if (mode == kFilter) {
        tbs_status_t status = eval(set, first, kFilter);
        if (status == TBS_ST_OK && !set.empty()) status = eval(set, second, kFilter);
        return status;
    }
    ResultSet matches;
    tbs_status_t status = eval(matches, first, kAdd);
    // In add mode the first operand selects into a fresh set and the second narrows it, so objects
    // already in set are neither tested nor removed.
    if (status == TBS_ST_OK && !matches.empty()) status = eval(matches, second, kFilter);
    if (status == TBS_ST_OK) set.unite(matches);
    return status;
}

tbs_status_t Evaluator::op_eltype(ResultSet &set, const char *name, int mode) {
    tbs_dbid_t eltype = 0;
    if (const tbs_status_t status = resolve(set, mode, VOB_MTYPE_ELEM_TYPE, name, &eltype);
        status != TBS_ST_OK || eltype == 0) {
        return status;
    }
    tbs_dbid_t type = 0;
    // The element's own type decides the predicate, so the answer is the same for every candidate.
    if (const tbs_status_t status = map_obj_get_type(vobh_, element_, &type); status != TBS_ST_OK) return status;
    return element_family(set, mode, type == eltype);
}

tbs_status_t Evaluator::op_pool(ResultSet &set, const char *name, int mode) {
    tbs_dbid_t pool = 0;
    if (const tbs_status_t status = resolve(set, mode, VOB_MTYPE_POOL, name, &pool); status != TBS_ST_OK || pool == 0) {
        return status;
    }
    vob_poolkind_t kind = 0;
    tbs_dbid_t elements_pool = 0;
    // The pool's kind selects which of the element's pools is compared, so a pool of another kind
    // never matches.
    tbs_status_t status = pool_get_poolkind(vobh_, pool, &kind);
    if (status == TBS_ST_OK) status = elem_get_pool(vobh_, element_, static_cast<int>(kind), &elements_pool);
    if (status != TBS_ST_OK) return status;
    return element_family(set, mode, elements_pool == pool);
}

tbs_status_t Evaluator::op_needs_merge(ResultSet &set, const char *from, const char *to, int mode) {
    constexpr const char *routine = "query_eval_op_needs_merge";
    vob_read::trace_called(kModule, routine);
    // The warning goes out on the first use in the process only, whatever the outcome.
    if (!needs_merge_warned) {
        needs_merge_warned = true;
        imsg_print(IMSG_WARNING, _query_vob_msg_table_adr(), QUERY_MSG_NEEDS_MERGE);
    }
    // This predicate queries the database directly, so it opens its own level frame for the
    // handle; each failure path goes through frame.fail.
    vob_read::Level frame(vobh_, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    tbs_dbid_t from_branch = 0;
    tbs_dbid_t to_branch = 0;
    // A name that is not a branch of the element (TBS_ST_NOT_FOUND) leaves the predicate false
    // instead of failing the query.
    tbs_status_t status = elem_get_branch(vobh_, element_, from, &from_branch);
    if (status == TBS_ST_OK) status = elem_get_branch(vobh_, element_, to, &to_branch);
    bool holds = false;
    // The same branch at both ends never needs a merge.
    if (status == TBS_ST_OK && from_branch != to_branch) {
        tbs_dbid_t merge_type = 0;
        if (status = map_get_wk_obj(vobh_, kWkMergeType, &merge_type); status != TBS_ST_OK) {
            return frame.fail(status, __LINE__);
        }
        db_dbid_t hlink = 0;
        const db_status_t db_status = db_branch_find_merge(frame.dbh(), merge_type, from_branch, to_branch, &hlink);
        if (db_status != DB_OK && db_status != DB_NOT_FOUND) return frame.fail_db(db_status, __LINE__);
        // The predicate holds only when the database finds no merge between the two branches; any
        // other database error fails the query.
        holds = db_status == DB_NOT_FOUND;
    } else if (status == TBS_ST_NOT_FOUND) {
        status = TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    if (status = frame.end(); status != TBS_ST_OK) return status;
    return element_family(set, mode, holds);
}

tbs_status_t Evaluator::op_trtype(ResultSet &set, const char *name, int mode) {
    tbs_dbid_t trtype = 0;
    if (const tbs_status_t status = resolve(set, mode, VOB_MTYPE_TRIGGER_TYPE, name, &trtype);
        status != TBS_ST_OK || trtype == 0) {
        return status;
    }
    int has = 0;
    // An attached trigger of the type is checked first; the inherited check runs only when none is
    // attached.
    tbs_status_t status = obj_has_trigger(vobh_, element_, trtype, OBJ_TRIGGERS_ATTACHED, &has);
    if (status == TBS_ST_OK && !has) status = obj_has_trigger(vobh_, element_, trtype, OBJ_TRIGGERS_INHERITED, &has);
    if (status != TBS_ST_OK) return status;
    return element_family(set, mode, has != 0);
}

tbs_status_t Evaluator::op_brtype(ResultSet &set, const char *name, int mode) {
    constexpr const char *routine = "query_eval_op_brtype";
    vob_read::trace_called(kModule, routine);
    // Logs the failure through the trace, passing whether it was a not-found, and hands the status
    // back.
    const auto failed = [&](tbs_status_t status, int line) {
        vob_read::trace_failure(kModule, routine, line, status == TBS_ST_NOT_FOUND);
        return status;
    };
    tbs_dbid_t brtype = 0;
    if (const tbs_status_t status = resolve(set, mode, VOB_MTYPE_BRANCH_TYPE, name, &brtype); status != TBS_ST_OK) {
        return failed(status, __LINE__);
    }
    // A branch type unknown to the VOB has already been handled by resolve.
    if (brtype == 0) return TBS_ST_OK;
    // Builds a listing of the objects of brtype within the element, batch items at a time; element
    // queries use batch 1 because one item settles the answer.
    const auto listing = [&](int batch) {
        return [this, brtype, batch](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
            return brtype_next_objs(vobh_, brtype, element_, cursor, batch, items, count);
        };
    };
    tbs_status_t status = TBS_ST_OK;
    if (mode == kFilter) {
        if (kind_ == kElementQuery) {
            bool any = false;
            // An element query's set holds at most the element, so one listed object keeps it; an
            // empty set needs no read.
            if (!set.empty()) status = any_listed(1, listing(1), &any);
            if (status == TBS_ST_OK && !any) set.clear();
        } else {
            status = filter_each(set, [&](tbs_dbid_t object, bool *holds) -> tbs_status_t {
                tbs_dbid_t branch = object;
                tbs_dbid_t type = 0;
                // A branch is its own branch; a version's branch is read first, and its type
                // decides.
                tbs_status_t read = kind_ == kBranchQuery ? TBS_ST_OK : ver_get_branch(vobh_, object, &branch);
                if (read == TBS_ST_OK) read = map_obj_get_type(vobh_, branch, &type);
                *holds = type == brtype;
                return read;
            });
        }
        return status == TBS_ST_OK ? status : failed(status, __LINE__);
    }
    if (kind_ == kElementQuery) {
        bool any = false;
        status = any_listed(1, listing(1), &any);
        if (status == TBS_ST_OK && any) set.add(element_);
        return status == TBS_ST_OK ? status : failed(status, __LINE__);
    }
    std::vector<tbs_dbid_t> branches;
    // The element's branches of this type, four at a time; a failed read skips the loop below.
    status = collect(4, listing(4), &branches);
    tbs_dbid_t version_branch = 0;
    if (status == TBS_ST_OK && version_ != 0) status = ver_get_branch(vobh_, version_, &version_branch);
    for (const tbs_dbid_t branch : branches) {
        if (status != TBS_ST_OK) break;
        // Under a branch restriction only that branch can contribute.
        if (branch_ != 0 && branch != branch_) continue;
        if (kind_ == kBranchQuery) {
            set.add(branch);
        } else if (version_ != 0) {
            // Under a version restriction, the version is added only when its branch has the type.
            if (version_branch == branch) set.add(version_);
        } else {
            std::vector<tbs_dbid_t> versions;
            // Otherwise every version of the branch, checkouts included, is added.
            status = branch_versions(branch, &versions);
            for (const tbs_dbid_t version : versions) set.add(version);
        }
    }
    return status == TBS_ST_OK ? status : failed(status, __LINE__);
}

tbs_status_t Evaluator::op_version(ResultSet &set, const char *idstr, int mode) {
    tbs_dbid_t version = 0;
    tbs_status_t status = elem_idstr_to_version(vobh_, element_, idstr, &version);
    tbs_dbid_t branch = 0;
    if (status == TBS_ST_OK) status = ver_get_branch(vobh_, version, &branch);
    // A version outside the branch or version restriction is treated as not found, which satisfies
    // nothing.
    if (status == TBS_ST_OK && ((branch_ != 0 && branch != branch_) || (version_ != 0 && version != version_))) {
        status = TBS_ST_NOT_FOUND;
    }
    if (status == TBS_ST_NOT_FOUND) {
        nothing(set, mode);
        return TBS_ST_OK;
    }
    if (status != TBS_ST_OK) return status;
    // The version named by the string matches its element, its branch or itself, depending on the
    // kind.
    const tbs_dbid_t object = kind_ == kElementQuery ? element_ : kind_ == kBranchQuery ? branch : version;
    if (mode == kAdd) {
        set.add(object);
    } else {
        // Filter mode reduces the set to that one object if it was present, and to nothing
        // otherwise.
        const bool present = set.contains(object);
        set.clear();
        if (present) set.add(object);
    }
    return TBS_ST_OK;
}

tbs_status_t Evaluator::op_lbtype(ResultSet &set, int op, const char *name, int mode) {
    // Only version and selection candidates are versions themselves.
    const bool versions = kind_ == kVersionQuery || kind_ == kSelection;
    // A label is on a version: an element or a branch carries none itself.
    if (op == QUERY_OP_LBTYPE && !versions) {
        nothing(set, mode);
        return TBS_ST_OK;
    }
    tbs_dbid_t label_type = 0;
    if (const tbs_status_t status = resolve(set, mode, VOB_MTYPE_LABEL_TYPE, name, &label_type);
        status != TBS_ST_OK || label_type == 0) {
        return status;
    }
    const auto has_label = [&](tbs_dbid_t version, bool *holds) -> tbs_status_t {
        int has = 0;
        const tbs_status_t status = ver_has_label(vobh_, version, label_type, &has);
        *holds = has != 0;
        return status;
    };
    const auto listing = [&](tbs_dbid_t scope, int batch) {
        return [this, label_type, scope, batch](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
            return lbtype_next_objs(vobh_, label_type, scope, 0, cursor, batch, items, count);
        };
    };
    if (mode == kFilter) {
        // Versions are tested directly; elements and branches match when any labelled object lies
        // within them.
        if (versions) return filter_each(set, has_label);
        return filter_each(set, [&](tbs_dbid_t object, bool *holds) -> tbs_status_t {
            return any_listed(1, listing(object, 1), holds);
        });
    }
    // A version restriction leaves just one version to test.
    if (versions && version_ != 0) {
        bool holds = false;
        if (const tbs_status_t status = has_label(version_, &holds); status != TBS_ST_OK) return status;
        if (holds) set.add(version_);
        return TBS_ST_OK;
    }
    // Labelled objects are looked for within the restricting branch, or else the whole element.
    const tbs_dbid_t scope = branch_ != 0 ? branch_ : element_;
    if (kind_ == kElementQuery) {
        bool any = false;
        if (const tbs_status_t status = any_listed(1, listing(scope, 1), &any); status != TBS_ST_OK) return status;
        if (any) set.add(element_);
        return TBS_ST_OK;
    }
    // Every labelled object within the scope is listed; a branch query adds each object's branch,
    // and set.add drops the repeats.
    return walk<tbs_dbid_t>(4, listing(scope, 4), [&](tbs_dbid_t version, bool *) -> tbs_status_t {
        tbs_dbid_t object = version;
        if (kind_ == kBranchQuery) {
            if (const tbs_status_t status = ver_get_branch(vobh_, version, &object); status != TBS_ST_OK) return status;
        }
        set.add(object);
        return TBS_ST_OK;
    });
}

tbs_status_t Evaluator::op_created_since(ResultSet &set, const char *date, int mode) {
    int64_t since = 0;
    // A date that does not parse prints the error and the accepted date forms, and fails the
    // query.
    if (date_str_to_time(date, &since) != 0) {
        imsg_print(IMSG_ERROR, _query_vob_msg_table_adr(), QUERY_MSG_INVALID, date);
        date_usage_date_time();
        return TBS_ST_FAILED;
    }
    const auto not_older = [since](const struct timeval &time) {
        // Compares whole seconds, both sides as unsigned, so an event in the same second as the
        // date counts as not older.
        return static_cast<uint64_t>(time.tv_sec) >= static_cast<uint64_t>(since);
    };
    // Filter mode, and any element query, read each object's creation event; add mode for branches
    // and versions walks the history instead.
    if (mode == kFilter || kind_ == kElementQuery) {
        return object_family(set, mode, [&](tbs_dbid_t object, bool *holds) -> tbs_status_t {
            vob_event_info_t event{};
            const tbs_status_t status =
                obj_find_event(vobh_, object, VOB_EVKIND_CREATE, STG_AREA_HEAP, nullptr, &event);
            if (status != TBS_ST_OK) return status;
            *holds = not_older(event.time);
            // The event is freed on the success path, and the free's status becomes the test's
            // status.
            return event_info_free(vobh_, &event);
        });
    }
    // The element's history, newest first, up to the first event older than the date.
    return walk<vob_event_long_info_t>(
        kEventBatch,
        [&](ob_cursor_t **cursor, vob_event_long_info_t *items, int *count) -> tbs_status_t {
            return elem_next_long_events(vobh_, element_, cursor, kEventBatch, items, count);
        },
        [&](const vob_event_long_info_t &record, bool *stop) -> tbs_status_t {
            // The first event older than the date ends the walk, since every later event is older
            // still.
            if (!not_older(record.event.time)) {
                *stop = true;
                return TBS_ST_OK;
            }
            if (record.event.kind != VOB_EVKIND_CREATE) return TBS_ST_OK;
            const tbs_dbid_t object = record.obj_dbid;
            if (kind_ == kBranchQuery) {
                // A branch query takes only branch creations, restricted to branch_ when one is
                // set.
                if (record.mtype == VOB_MTYPE_BRANCH && (branch_ == 0 || object == branch_)) set.add(object);
                return TBS_ST_OK;
            }
            // The other kinds take only created versions, restricted to version_ when one is set.
            if (!is_version(record.mtype) || (version_ != 0 && object != version_)) return TBS_ST_OK;
            if (branch_ != 0) {
                tbs_dbid_t branch = 0;
                if (const tbs_status_t status = ver_get_branch(vobh_, object, &branch); status != TBS_ST_OK) {
                    return status;
                }
                if (branch != branch_) return TBS_ST_OK;
            }
            set.add(object);
            return TBS_ST_OK;
        },
        +[](vob_event_long_info_t &record) { tbs_free_vob_event_long_info(&record); });
}

tbs_status_t Evaluator::op_created_by(ResultSet &set, const char *login, int mode) {
    return object_family(set, mode, [&](tbs_dbid_t object, bool *holds) -> tbs_status_t {
        vob_event_info_t event{};
        const tbs_status_t status = obj_find_event(vobh_, object, VOB_EVKIND_CREATE, STG_AREA_HEAP, nullptr, &event);
        if (status != TBS_ST_OK) return status;
        *holds = event.login_name != nullptr && std::strcmp(event.login_name, login) == 0;
        return event_info_free(vobh_, &event);
    });
}

tbs_status_t Evaluator::op_hltype(ResultSet &set, const vob_query_node_t *node, int mode) {
    // Leaving the object first, then arriving at it.
    std::vector<int> directions{OBJ_HLINK_FROM_OBJ, OBJ_HLINK_TO_OBJ};
    // An optional second argument limits the direction to "->" or "<-"; any other text is an
    // error.
    if (node->argc > 1) {
        const char *arrow = node->args[1].text;
        if (std::strcmp(arrow, "->") == 0) {
            directions = {OBJ_HLINK_FROM_OBJ};
        } else if (std::strcmp(arrow, "<-") == 0) {
            directions = {OBJ_HLINK_TO_OBJ};
        } else {
            return unrecognized(arrow);
        }
    }
    tbs_dbid_t hltype = 0;
    if (const tbs_status_t status = resolve(set, mode, VOB_MTYPE_HLINK_TYPE, node->args[0].text, &hltype);
        status != TBS_ST_OK || hltype == 0) {
        return status;
    }
    return object_family(set, mode, [&](tbs_dbid_t object, bool *holds) -> tbs_status_t {
        // Holds as soon as one of the directions has a hyperlink of the type; has is read for each
        // direction tried.
        for (const int direction : directions) {
            int has = 0;
            if (const tbs_status_t status = obj_has_hlink(vobh_, object, hltype, direction, &has);
                status != TBS_ST_OK) {
                return status;
            }
            *holds = has != 0;
            if (*holds) break;
        }
        return TBS_ST_OK;
    });
}

tbs_status_t Evaluator::op_merge(ResultSet &set, const char *from, const char *to, int mode) {
    // Each end names a branch of the element or else a version; *named false when neither.
    const auto end_of = [&](const char *text, tbs_dbid_t *object, bool *branch, bool *named) -> tbs_status_t {
        *named = true;
        *branch = true;
        // A name is tried as a branch of the element first and then as a version; other errors
        // fail the query.
        tbs_status_t status = elem_get_branch(vobh_, element_, text, object);
        if (status != TBS_ST_NOT_FOUND) return status;
        *branch = false;
        status = elem_idstr_to_version(vobh_, element_, text, object);
        if (status != TBS_ST_NOT_FOUND) return status;
        *named = false;
        return TBS_ST_OK;
    };
    tbs_dbid_t from_object = 0;
    tbs_dbid_t to_object = 0;
    bool from_branch = false;
    bool to_branch = false;
    bool from_named = false;
    bool to_named = false;
    tbs_status_t status = end_of(from, &from_object, &from_branch, &from_named);
    // The to end is read only when the from end named something, so an unknown from end leaves the
    // predicate false.
    if (status == TBS_ST_OK && from_named) status = end_of(to, &to_object, &to_branch, &to_named);
    if (status != TBS_ST_OK) return status;
    bool holds = false;
    if (from_named && to_named) {
        std::vector<tbs_dbid_t> from_versions{from_object};
        tbs_dbid_t merge_type = 0;
        status = map_get_wk_obj(vobh_, kWkMergeType, &merge_type);
        // A branch at the from end stands for all its versions, checkouts included; a version
        // stands for itself.
        if (status == TBS_ST_OK && from_branch) {
            from_versions.clear();
            status = branch_versions(from_object, &from_versions);
        }
        const auto counts = [&](tbs_dbid_t handle, bool *stop) -> tbs_status_t {
            hlink_info_t info{};
            tbs_status_t read = hlink_hlinkh_get_info(vobh_, handle, STG_AREA_HEAP, 1, &info);
            if (read != TBS_ST_OK) return read;
            // Only hyperlinks whose to end is an object in this same VOB are checked.
            if (info.to_vobh == vobh_ && info.to_obj != 0) {
                if (!to_branch) {
                    *stop = info.to_obj == to_object;
                } else {
                    vob_mtype_t mtype = 0;
                    tbs_dbid_t branch = 0;
                    read = map_obj_get_mtype(vobh_, info.to_obj, &mtype);
                    if (read == TBS_ST_OK && is_version(mtype)) read = ver_get_branch(vobh_, info.to_obj, &branch);
                    *stop = read == TBS_ST_OK && branch == to_object;
                }
            }
            hlink_free_hlink_info(&info);
            // Any match ends this walk and, through holds, the loop over the from versions.
            holds = holds || *stop;
            return read;
        };
        // Each from version's outgoing merge hyperlinks are walked until one reaches the to end.
        for (std::size_t i = 0; status == TBS_ST_OK && !holds && i < from_versions.size(); ++i) {
            const tbs_dbid_t version = from_versions[i];
            status = walk<tbs_dbid_t>(
                kHlinkBatch,
                [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
                    return obj_next_hlinks(vobh_, version, merge_type, OBJ_HLINK_FROM_OBJ, cursor, kHlinkBatch, items,
                                           count);
                },
                counts);
        }
        if (status != TBS_ST_OK) return status;
    }
    return element_family(set, mode, holds);
}

tbs_status_t Evaluator::attr_own(const AttrTest &test, tbs_dbid_t object, bool *holds) const {
    *holds = false;
    int has = 0;
    if (test.compare == 0) {
        const tbs_status_t status = obj_has_attr(vobh_, object, test.attr_type, &has);
        *holds = has != 0;
        return status;
    }
    if (test.compare == QUERY_OP_EQ) {
        const tbs_status_t status = obj_has_attr_value(vobh_, object, test.attr_type, test.value, &has);
        *holds = has != 0;
        return status;
    }
    vob_value_t value{};
    tbs_status_t status = obj_get_attr(vobh_, object, test.attr_type, STG_AREA_HEAP, &value);
    if (status == TBS_ST_NOT_FOUND) return TBS_ST_OK;  // without the attribute no comparison holds
    if (status != TBS_ST_OK) return status;
    int order = 0;
    // order takes its sign from comparing the object's value with the query's. Example: attribute
    // 5 against query 3 gives order above 0, so GT and GE hold and LT fails.
    status = val_cmp_value(&value, test.value, &order);
    val_free_value(&value);
    switch (test.compare) {
    case QUERY_OP_NE:
        *holds = order != 0;
        break;
    case QUERY_OP_LT:
        *holds = order < 0;
        break;
    case QUERY_OP_LE:
        *holds = order <= 0;
        break;
    case QUERY_OP_GT:
        *holds = order > 0;
        break;
    // The remaining comparison is GE, so any other code falls to order >= 0.
    default:
        *holds = order >= 0;
        break;
    }
    return status;
}

template <class Take>
tbs_status_t Evaluator::attr_listed(const AttrTest &test, tbs_dbid_t scope, int batch, bool versions_only, Take take) {
    const auto visit = [&](tbs_dbid_t object, bool *stop) -> tbs_status_t {
        bool holds = true;
        tbs_status_t status = TBS_ST_OK;
        if (versions_only) {
            vob_mtype_t mtype = 0;
            status = map_obj_get_mtype(vobh_, object, &mtype);
            holds = status == TBS_ST_OK && is_version(mtype);
        }
        // The value listing answers only equal values; the others are compared here.
        if (status == TBS_ST_OK && holds && test.compare != 0 && test.compare != QUERY_OP_EQ) {
            status = attr_own(test, object, &holds);
        }
        if (status == TBS_ST_OK && holds) status = take(object, stop);
        return status;
    };
    // Equality uses the listing of objects holding that value; the others list every object that
    // carries the attribute type within scope.
    if (test.compare == QUERY_OP_EQ) {
        return walk<tbs_dbid_t>(
            batch,
            [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
                return attype_val_next_objs(vobh_, test.attr_type, test.value, scope, 0, cursor, batch, items, count);
            },
            visit);
    }
    return walk<tbs_dbid_t>(
        batch,
        [&](ob_cursor_t **cursor, tbs_dbid_t *items, int *count) -> tbs_status_t {
            return attype_next_objs(vobh_, test.attr_type, scope, cursor, batch, items, count);
        },
        visit);
}

// An element or branch matches when it carries the attribute, when an object within it does,
// or (an element) when one of its branches does.
tbs_status_t Evaluator::attr_within(const AttrTest &test, tbs_dbid_t object, int batch, bool *holds) {
    // The object's own attribute decides first; versions have nothing within them to search.
    if (const tbs_status_t status = attr_own(test, object, holds); status != TBS_ST_OK || *holds) return status;
    if (kind_ == kVersionQuery || kind_ == kSelection) return TBS_ST_OK;
    // Any matching object within the element or branch is enough, so the walk stops at the first
    // one.
    if (const tbs_status_t status = attr_listed(test, object, batch, false,
                                                [&](tbs_dbid_t, bool *stop) -> tbs_status_t {
                                                    *holds = *stop = true;
                                                    return TBS_ST_OK;
                                                });
        status != TBS_ST_OK || *holds || kind_ != kElementQuery) {
        return status;
    }
    const std::vector<tbs_dbid_t> *branches = nullptr;
    // These candidates follow the branch restriction, so only the restricting branch is checked
    // when one is set.
    if (const tbs_status_t status = branch_candidates(&branches); status != TBS_ST_OK) return status;
    for (const tbs_dbid_t branch : *branches) {
        if (const tbs_status_t status = attr_own(test, branch, holds); status != TBS_ST_OK || *holds) return status;
    }
    return TBS_ST_OK;
}

tbs_status_t Evaluator::attr_scanning(ResultSet &set, const AttrTest &test, int mode) {
    if (mode == kFilter) {
        // In filter mode each object in the set is tested by attr_within; equality reads one item
        // per batch, the other tests kAttrBatch.
        const int batch = test.compare == QUERY_OP_EQ ? 1 : kAttrBatch;
        return filter_each(set, [&](tbs_dbid_t object, bool *holds) -> tbs_status_t {
            return attr_within(test, object, batch, holds);
        });
    }
    const tbs_dbid_t scope = branch_ != 0 ? branch_ : element_;
    if (kind_ == kElementQuery) {
        // The element is tested with attr_within: its own attribute, then objects within it, then
        // its branches.
        const int batch = test.compare == 0 || test.compare == QUERY_OP_EQ ? 1 : kAttrBatch;
        bool holds = false;
        if (const tbs_status_t status = attr_within(test, element_, batch, &holds); status != TBS_ST_OK) return status;
        if (holds) set.add(element_);
        return TBS_ST_OK;
    }
    if (kind_ == kBranchQuery) {
        const std::vector<tbs_dbid_t> *branches = nullptr;
        if (const tbs_status_t status = branch_candidates(&branches); status != TBS_ST_OK) return status;
        // Branches that carry the attribute themselves are added first.
        for (const tbs_dbid_t branch : *branches) {
            bool holds = false;
            tbs_status_t status = restart();
            if (status == TBS_ST_OK) status = attr_own(test, branch, &holds);
            if (status != TBS_ST_OK) return status;
            if (holds) set.add(branch);
        }
        // Then the branch of each matching version within scope; a branch added twice is ignored
        // by set.add.
        return attr_listed(test, scope, kAttrBatch, true, [&](tbs_dbid_t version, bool *) -> tbs_status_t {
            tbs_dbid_t branch = 0;
            const tbs_status_t status = ver_get_branch(vobh_, version, &branch);
            set.add(branch);
            return status;
        });
    }
    // A version restriction needs only that version's own attribute.
    if (version_ != 0) {
        bool holds = false;
        if (const tbs_status_t status = attr_own(test, version_, &holds); status != TBS_ST_OK) return status;
        if (holds) set.add(version_);
        return TBS_ST_OK;
    }
    // Otherwise each matching version within the scope is added.
    return attr_listed(test, scope, kAttrBatch, true, [&](tbs_dbid_t version, bool *) -> tbs_status_t {
        set.add(version);
        return TBS_ST_OK;
    });
}

tbs_status_t Evaluator::op_attribute(ResultSet &set, const vob_query_node_t *node, int mode) {
    AttrTest test;
    const char *value_text = nullptr;
    switch (node->op) {
    // Both type forms test presence only: compare stays 0 and no value is read.
    case QUERY_OP_ATTYPE_SUB:
    case QUERY_OP_ATTYPE:
        break;
    case QUERY_OP_ATTR_SUB: {
        // The comparison word names one of the six comparisons of the operator table.
        const char *word = node->args[1].text;
        for (const int op : {QUERY_OP_EQ, QUERY_OP_NE, QUERY_OP_LT, QUERY_OP_LE, QUERY_OP_GT, QUERY_OP_GE}) {
            // The word is matched against the operator-table names of the six comparisons; no
            // match leaves compare 0, which is an error.
            if (std::strcmp(query_op_info(op)->name, word) == 0) test.compare = op;
        }
        if (test.compare == 0) return unrecognized(word);
        value_text = node->args[2].text;
        break;
    }
    default:
        // Here the node's own operator is the comparison and the value is its second argument.
        test.compare = node->op;
        value_text = node->args[1].text;
        break;
    }
    if (const tbs_status_t status = resolve(set, mode, VOB_MTYPE_ATTR_TYPE, node->args[0].text, &test.attr_type);
        status != TBS_ST_OK || test.attr_type == 0) {
        return status;
    }
    // value must outlive every use of test.value, so it lives until this function returns.
    Value value;
    if (value_text != nullptr) {
        if (const tbs_status_t status = value.read(vobh_, test.attr_type, value_text); status != TBS_ST_OK) {
            return status;
        }
        test.value = value.get();
    }
    // For element and branch queries, the forms without SUB check each object's own attribute;
    // version kinds and the SUB forms search within objects.
    const bool own_only = node->op != QUERY_OP_ATTYPE_SUB && node->op != QUERY_OP_ATTR_SUB &&
                          (kind_ == kElementQuery || kind_ == kBranchQuery);
    if (own_only) {
        return object_family(
            set, mode, [&](tbs_dbid_t object, bool *holds) -> tbs_status_t { return attr_own(test, object, holds); });
    }
    return attr_scanning(set, test, mode);
}

tbs_status_t Evaluator::select_one(ResultSet &set) {
    tbs_dbid_t chosen = 0;
    vob_ver_num_t highest = 0;
    // Slots are scanned in order; emptied slots and checked-out versions are skipped.
    for (const tbs_dbid_t version : set.slots()) {
        if (version == 0) continue;
        int checked_out = 0;
        if (const tbs_status_t status = ver_is_checked_out(vobh_, version, &checked_out); status != TBS_ST_OK) {
            return status;
        }
        if (checked_out) continue;
        // Without a branch restriction a second candidate makes the selection ambiguous, and the
        // query fails.
        if (branch_ == 0) {
            if (chosen != 0) {
                imsg_print(IMSG_ERROR, _query_vob_msg_table_adr(), QUERY_MSG_MANY_VERSIONS, query_->expr);
                return TBS_ST_FAILED;
            }
            chosen = version;
            continue;
        }
        vob_ver_num_t number = 0;
        if (const tbs_status_t status = ver_get_ver_num(vobh_, version, &number); status != TBS_ST_OK) return status;
        // With a branch restriction the highest version number wins; on a tie the later slot wins.
        // Example: numbers 1, 3, 2 choose 3.
        if (chosen == 0 || number >= highest) {
            chosen = version;
            highest = number;
        }
    }
    // When every version was skipped, chosen stays 0 and the set ends empty, since add ignores 0.
    set.clear();
    set.add(chosen);
    return TBS_ST_OK;
}

// The trace dump of the query and the context, at trace level 2.
void Evaluator::dump(const ResultSet &set) const {
    // Nothing is built unless the module's trace level reaches 2, so the dump costs little when
    // tracing is off.
    if (!imsg_should_trace(kModule.tag, 2)) return;
    const imsg_msg_table_t *catalog = _query_vob_msg_table_adr();
    const auto line = [](const std::string &text) {
        imsg_print_shared(IMSG_TRACE, kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, text.c_str());
    };
    // Formats one catalog entry with a name and a value into a fixed buffer, which limits each
    // pair's text.
    const auto pair = [catalog](int index, const char *name, auto value) {
        char buffer[1024] = "";
        imsg_snprintf(buffer, sizeof buffer, catalog, index, name, value);
        return std::string(buffer);
    };
    line("parse/query info:");
    line(pair(QUERY_MSG_DUMP_QUOTED, "expr", query_->expr) + ", " +
         pair(QUERY_MSG_DUMP_NUMBER, "expr_ix", query_->expr_ix) + ", " +
         pair(QUERY_MSG_DUMP_TEXT, "area", query_->area != STG_AREA_NULL ? "set" : "none") + ", " +
         pair(QUERY_MSG_DUMP_NUMBER, "error", query_->error));
    // The tree, one line per node, one blank of indentation per level (at most 64).
    std::vector<std::pair<const vob_query_node_t *, int>> pending{{query_->root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        const vob_query_op_info_t *info = query_op_info(node->op);
        // A depth past 64 is indented as 64.
        std::string text(static_cast<std::size_t>(std::min(depth, 64)), ' ');
        text += info != nullptr ? info->name : "?";
        if (info != nullptr && info->subqueries) {
            // Children are pushed in reverse, so they print left to right under their parent.
            for (int i = node->argc - 1; i >= 0; --i) pending.emplace_back(node->args[i].sub, depth + 1);
        } else {
            for (int i = 0; i < node->argc; ++i) text += std::string(" ") + node->args[i].text;
        }
        line(text);
    }
    std::string items;
    // Every slot is printed, emptied ones as 0, which is why num_ents and num_objs can differ.
    for (const tbs_dbid_t object : set.slots()) items += " " + std::to_string(object);
    line(pair(QUERY_MSG_DUMP_NUMBER, "qkind", kind_) + ", " +
         pair(QUERY_MSG_DUMP_TEXT, "vobh", vobh_ != nullptr ? "set" : "none") + ", " +
         pair(QUERY_MSG_DUMP_NUMBER, "elem", static_cast<int>(element_)) + ", " +
         pair(QUERY_MSG_DUMP_NUMBER, "branch", static_cast<int>(branch_)) + ", " +
         pair(QUERY_MSG_DUMP_NUMBER, "ver", static_cast<int>(version_)) + ", " +
         pair(QUERY_MSG_DUMP_NUMBER, "num_ents", static_cast<int>(set.slots().size())) + ", " +
         pair(QUERY_MSG_DUMP_NUMBER, "num_objs", set.size()) + "," + items);
}

// The depth of the tree, walked without recursion.
int tree_depth(const vob_query_node_t *root) {
    // A null root yields 0; otherwise the root counts as depth 1.
    int deepest = 0;
    std::vector<std::pair<const vob_query_node_t *, int>> pending{{root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        deepest = std::max(deepest, depth);
        // Only the AND, OR and NOT codes have subtrees; any other node is a leaf.
        if (node->op >= QUERY_OP_AND && node->op <= QUERY_OP_NOT) {
            for (int i = 0; i < node->argc; ++i) pending.emplace_back(node->args[i].sub, depth + 1);
        }
    }
    return deepest;
}

// The argument checks: an element, and a restricting object of the element that fits the
// kind (a branch for kinds 2 to 4, a version for 3 and 4); its branch or version out.
tbs_status_t check_arguments(vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t object, int kind, tbs_dbid_t *branch,
                             tbs_dbid_t *version) {
    // The element is required and must be a file or directory element.
    if (element == 0) return vob_read::invalid_arg(kModule, "query_eval", __LINE__, TBS_ST_FAILED);
    if (const tbs_status_t status = vob_read::check_mtype(vobh, kModule, "query_eval", __LINE__, element, kElemKinds);
        status != TBS_ST_OK) {
        return status;
    }
    // A zero object means no restriction, and branch and version stay 0.
    if (object == 0) return TBS_ST_OK;
    vob_mtype_t mtype = 0;
    if (const tbs_status_t status = map_obj_get_mtype(vobh, object, &mtype); status != TBS_ST_OK) return status;
    // A branch restricts every kind but element queries; a version restricts only version and
    // selection queries; anything else is refused.
    if (mtype == VOB_MTYPE_BRANCH && kind != kElementQuery) {
        *branch = object;
    } else if (is_version(mtype) && (kind == kVersionQuery || kind == kSelection)) {
        *version = object;
    } else {
        tbs_log_int_error(kModule.tag, _vob_vob_msg_table_adr(), VOB_MSG_OP_NOT_SUPPORTED, kModule.source, __LINE__, 0,
                          "query_eval", utl_mtype_to_str(mtype));
        return TBS_ST_FAILED;
    }
    tbs_dbid_t owner = 0;
    // The restricting object must belong to the element being queried.
    if (const tbs_status_t status = obj_get_elem(vobh, object, &owner); status != TBS_ST_OK) return status;
    return owner == element ? TBS_ST_OK : vob_read::internal_error(kModule, __LINE__);
}

}  // namespace

extern "C" tbs_status_t query_eval(const vob_query_t *query, vob_vob_h_t vobh, tbs_dbid_t element, tbs_dbid_t object,
                                   int qkind, int max, stg_area_t area, tbs_dbid_t **array, int *count) {
    constexpr const char *routine = "query_eval";
    vob_read::trace_called(kModule, routine);
    // The outputs are checked and cleared before any other test, so a failed call leaves a null
    // array and a zero count.
    if (const tbs_status_t status = vob_read::check_outputs(kModule, routine, __LINE__, array, count);
        status != TBS_ST_OK) {
        return status;
    }
    *array = nullptr;
    *count = 0;
    // The level frame provides the database handle for the evaluation; each later failure leaves
    // through frame.fail.
    vob_read::Level frame(vobh, kModule, routine);
    if (const tbs_status_t status = frame.start(); status != TBS_ST_OK) return status;
    if (query == nullptr || area == STG_AREA_NULL) {
        return frame.fail(vob_read::invalid_arg(kModule, "query_eval", __LINE__, TBS_ST_FAILED), __LINE__);
    }
    // Kinds must lie in the range from element query to selection.
    if (qkind < kElementQuery || qkind > kSelection) return frame.fail(vob_read::internal_error(kModule, __LINE__), __LINE__);
    tbs_dbid_t branch = 0;
    tbs_dbid_t version = 0;
    if (const tbs_status_t status = check_arguments(vobh, element, object, qkind, &branch, &version);
        status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // The depth is checked without recursion, before eval recurses once per level.
    if (tree_depth(query->root) > kMaxDepth) {
        imsg_print(IMSG_ERROR, _query_vob_msg_table_adr(), QUERY_MSG_INVALID, query->expr);
        return frame.fail(TBS_ST_FAILED, __LINE__);
    }
    utl_trans_restart_t *restart = nullptr;
    if (const tbs_status_t status = utl_setup_transaction_restart(0, 0, &restart); status != TBS_ST_OK) {
        return frame.fail(status, __LINE__);
    }
    // The restart object is freed on every return path from here on.
    const std::unique_ptr<utl_trans_restart_t, tbs_status_t (*)(utl_trans_restart_t *)> restart_owner(
        restart, utl_free_transaction_restart);
    Evaluator evaluator(query, vobh, element, qkind, branch, version, restart, frame.handle());
    ResultSet set;
    evaluator.dump(set);
    // The root is evaluated in add mode into an empty set, so the result is what the tree selects
    // from the candidates.
    tbs_status_t status = evaluator.eval(set, query->root, kAdd);
    if (status == TBS_ST_OK && qkind == kSelection) status = evaluator.select_one(set);
    if (status != TBS_ST_OK) return frame.fail(status, __LINE__);
    // A negative max means no limit. Example: seven objects with max 3 give the first three
    // occupied slots; max 0 gives no array.
    const int wanted = max < 0 ? set.size() : std::min(max, set.size());
    tbs_dbid_t *answer = nullptr;
    if (wanted > 0) {
        answer = static_cast<tbs_dbid_t *>(stg_alloc(area, sizeof(tbs_dbid_t) * static_cast<std::size_t>(wanted)));
        if (answer == nullptr) {
            tbs_log_int_error(kModule.tag, _tbs_cmsg_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY, kModule.source, __LINE__,
                              0);
            return frame.fail(TBS_ST_NO_MEMORY, __LINE__);
        }
        int filled = 0;
        for (const tbs_dbid_t object_found : set.slots()) {
            // Answers follow slot order, which differs from insertion order once holes have been
            // reused.
            if (object_found != 0 && filled < wanted) answer[filled++] = object_found;
        }
    }
    if (status = frame.end(); status != TBS_ST_OK) {
        // Only a heap allocation is freed here when the frame fails to close.
        if (area == STG_AREA_HEAP) stg_free(answer);
        return status;
    }
    *array = answer;
    *count = wanted;
    return TBS_ST_OK;
}
