// Shared by the generic type reads.
#ifndef VOBSTORLIB_TYPE_INTERNAL_H
#define VOBSTORLIB_TYPE_INTERNAL_H

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>

#include "../ob/ob_cursor_internal.h"
#include "../read_batch.h"
#include "../read_frame.h"

namespace type_read {

inline constexpr vob_read::Module kModule{"vob/type", "lib/vob/type"};
// The meta types of type objects.
inline constexpr std::initializer_list<vob_mtype_t> kTypeKinds = {
    VOB_MTYPE_ELEM_TYPE,      VOB_MTYPE_BRANCH_TYPE,  VOB_MTYPE_ATTR_TYPE,     VOB_MTYPE_HLINK_TYPE,
    VOB_MTYPE_TRIGGER_TYPE,   VOB_MTYPE_REPLICA_TYPE, VOB_MTYPE_LABEL_TYPE,    VOB_MTYPE_ACTIVITY_TYPE,
    VOB_MTYPE_STATE_TYPE,     VOB_MTYPE_POLICY,       VOB_MTYPE_ROLEMAP};

inline bool is_type_kind(vob_mtype_t mtype) {
    return std::find(kTypeKinds.begin(), kTypeKinds.end(), mtype) != kTypeKinds.end();
}

// Element, branch, attribute, hyperlink and label types may be local copies of global types.
inline bool has_global_definition(vob_mtype_t mtype) {
    return (mtype >= VOB_MTYPE_ELEM_TYPE && mtype <= VOB_MTYPE_HLINK_TYPE) || mtype == VOB_MTYPE_LABEL_TYPE;
}

// A null handle or a null object is the common catalog's invalid-argument error and 1072,
// whatever the tracing; while failure tracing of the module is on, an object of a meta type
// outside allowed is the "vob" catalog's unsupported-operation error and 1001.
inline tbs_status_t check_vob_object(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                                     tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed) {
    if (vobh == nullptr) return vob_read::invalid_arg(module, routine, line);
    return vob_read::check_object(vobh, module, routine, line, dbid, allowed);
}

// vob_read::next_batch with a null handle refused too (1072, count 0).
template <class Step>
tbs_status_t next_batch(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                        tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed, ob_cursor_t **cursor,
                        const void *items, int *count, Step &&step) {
    if (vobh == nullptr) {
        if (count != nullptr) *count = 0;
        return vob_read::invalid_arg(module, routine, line);
    }
    return vob_read::next_batch(vobh, module, routine, line, dbid, allowed, cursor, items, count,
                                std::forward<Step>(step));
}

// next_batch over one of the database's lists of an object: procedure(dbh, dbid, &server_cursor,
// max, items, &served).
template <class Procedure>
tbs_status_t next_list(vob_vob_h_t vobh, const vob_read::Module &module, const char *routine, int line,
                       tbs_dbid_t dbid, std::initializer_list<vob_mtype_t> allowed, ob_cursor_t **cursor, int max,
                       tbs_dbid_t *items, int *count, Procedure procedure) {
    return type_read::next_batch(vobh, module, routine, line, dbid, allowed, cursor, items, count,
                                 [&](db_db_h_t dbh, db_rcursor_h_t *server) {
                                     ObBatch batch;
                                     batch.db_status = procedure(dbh, dbid, server, max, items, &batch.served);
                                     batch.line = line;
                                     return batch;
                                 });
}

// A storage area deleted when it goes.
struct AreaDeleter {
    void operator()(stg_area_t area) const { stg_delete_area(area); }
};
using OwnedArea = std::unique_ptr<std::remove_pointer_t<stg_area_t>, AreaDeleter>;

// The most links one walk along a chain of supertypes follows. A database whose lists come
// round in a circle would otherwise hold the walk for ever.
inline constexpr std::size_t kMostLinks = 1000;

// The links of one walk along a chain of supertypes: a type met a second time, or a chain
// longer than kMostLinks, is the common catalog's internal error and 1001.
class ChainWalk {
public:
    ChainWalk(const vob_read::Module &module, tbs_dbid_t start) : module_(module), seen_{start} {}
    // Counts the link to next (not 0); 0, or 1001 after the internal error.
    tbs_status_t step(tbs_dbid_t next, int line) {
        if (seen_.size() > kMostLinks || !seen_.insert(next).second) {
            return vob_read::internal_error(module_, line);
        }
        return TBS_ST_OK;
    }

private:
    const vob_read::Module &module_;
    std::set<tbs_dbid_t> seen_;
};

// *flag 1 when the iteration next(&cursor, items, &count), asked for batches of one, hands out
// an item; an iteration left early is closed. The flag is written only on success.
template <class Next>
tbs_status_t any_item(vob_vob_h_t vobh, Next next, int *flag) {
    bool found = false;
    const tbs_status_t status = ob_cursor_search<tbs_dbid_t, 1>(
        vobh, next,
        [](tbs_dbid_t, bool *hit) -> tbs_status_t {
            *hit = true;
            return TBS_ST_OK;
        },
        &found);
    if (status == TBS_ST_OK) *flag = found ? 1 : 0;
    return status;
}

}  // namespace type_read

#endif
